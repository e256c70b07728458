"""Rewrites an uncompressed ffmpeg AVI in place: video handler "DIB " and a positive height.

Used on files encoded with -vf vflip, so that the stored rows, now bottom-up, show the
picture the right way up.
"""
import struct
import sys

path = sys.argv[1]
data = bytearray(open(path, "rb").read())
strh = data.find(b"strh")
while strh >= 0 and data[strh + 8:strh + 12] != b"vids":
    strh = data.find(b"strh", strh + 4)
data[strh + 12:strh + 16] = b"DIB "
strf = data.find(b"strf", strh)
(height,) = struct.unpack_from("<i", data, strf + 16)
struct.pack_into("<i", data, strf + 16, abs(height))
open(path, "wb").write(data)
