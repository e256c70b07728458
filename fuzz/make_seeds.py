"""Builds the fuzzers' seed corpora from the committed sample movies and test files.

usage: make_seeds.py OUTDIR
Writes OUTDIR/walk, OUTDIR/msvc, OUTDIR/rle, OUTDIR/delta and OUTDIR/convert.
"""
import glob
import os
import struct
import sys

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
out = sys.argv[1]
movies = sorted(glob.glob(os.path.join(root, "samples", "*.avi")) +
                glob.glob(os.path.join(root, "tests", "data", "*.avi")))


def save(target, name, data):
    os.makedirs(os.path.join(out, target), exist_ok=True)
    with open(os.path.join(out, target, name), "wb") as f:
        f.write(data)


def video_frames(data):
    """Payloads of the first video stream's chunks, with the picture size and handler code."""
    strh = data.find(b"strh")
    handler = data[strh + 12:strh + 16].lower()
    strf = data.find(b"strf", strh)
    width, height = struct.unpack_from("<ii", data, strf + 12)
    frames = []
    at = data.find(b"movi") + 4
    while at + 8 <= len(data) and len(frames) < 4:
        ident, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        if ident == b"LIST":
            at += 12
            continue
        if ident in (b"00db", b"00dc"):
            frames.append(data[at + 8:at + 8 + size])
        at += 8 + size + (size & 1)
    return handler, width, abs(height), frames


def chunk(ident, body):
    return ident + struct.pack("<I", len(body)) + body + b"\0" * (len(body) & 1)


def riff_list(kind, body):
    return b"LIST" + struct.pack("<I", len(body) + 4) + kind + body


def tiny_movie(handler, width, height, bits, frames, extra=b"", table=b""):
    """A small movie whose conversions are quick, so that mutations of it are too. The colour
    table follows the video format's header."""
    avih = chunk(b"avih", b"\0" * 16 + struct.pack("<I", len(frames)) + b"\0" * 36)
    strh = chunk(b"strh", b"vids" + handler + b"\0" * 12 + struct.pack("<II", 1, 15) + b"\0" * 28)
    strf = chunk(b"strf",
                 struct.pack("<IiiHHI", 40, width, height, 1, bits, 0) + b"\0" * 20 + table)
    movi = b"".join(chunk(b"00dc", f) for f in frames) + extra
    body = riff_list(b"hdrl", avih + riff_list(b"strl", strh + strf)) + riff_list(b"movi", movi)
    return b"RIFF" + struct.pack("<I", len(body) + 4) + b"AVI " + body


# Video 1 of 8 bits per pixel: a one-colour block, skips, a two-colour and an eight-colour block.
msvc8_frames = [b"\x05\x80\x01\x84\x34\x12\x07\x09", b"\x48\x92" + bytes(range(8)) + b"\x02\x84"]
msvc8_table = bytes(v for i in range(256) for v in (i, 255 - i, i // 2, 0))
for i, frame in enumerate(msvc8_frames):
    save("msvc", "tiny_msvc8-%d" % i, bytes([0x80 | 2, 8]) + frame)

tiny = {
    "tiny_msvc8.avi": tiny_movie(b"MSVC", 8, 8, 8, msvc8_frames, table=msvc8_table),
    "tiny_dib.avi": tiny_movie(b"DIB ", 8, 4, 24, [bytes(range(96)), bytes(96), b"\xff" * 96]),
    "tiny_topdown.avi": tiny_movie(b"\0\0\0\0", 8, -4, 32, [bytes(range(128))] * 2,
                                   chunk(b"01wb", b"abc")),
    "tiny_msvc.avi": tiny_movie(b"MSVC", 8, 8, 16, [b"\xff\xff\x00\x80\x01\x84" +
                                                    b"\x01\x00\x00\x80\xff\x7f"]),
}
# -dither (option bit 32) alone, with -delta, with -global and -delta, and with -best; -scenes
# (option bit 128) alone, with -delta, and with -dither and -delta.
for name, data in tiny.items():
    for flags in list(range(16)) + [32, 36, 44, 33, 128, 132, 164]:
        save("convert", "%d-%s" % (flags, name), bytes([flags]) + data)

# For -large (option bit 16): rows of odd byte counts, packed and padded, and wide lines.
large = {
    "large_packed.avi": tiny_movie(b"DIB ", 330, 3, 24, [bytes(range(256)) * 11 + bytes(154)] * 2),
    "large_padded.avi": tiny_movie(b"DIB ", 5, -3, 24, [bytes(range(48)), b"\x80" * 48]),
    "large_wide.avi": tiny_movie(b"DIB ", 4096, 2, 32, [bytes(i % 7 for i in range(32768))]),
    "large_msvc.avi": tiny_movie(b"MSVC", 320, 4, 16, [b"\x50\x84"]),
}
for name, data in large.items():
    for flags in (16, 17, 20, 21, 48, 56, 148):
        save("convert", "%d-%s" % (flags, name), bytes([flags]) + data)

for path in movies:
    name = os.path.basename(path)
    data = open(path, "rb").read()
    save("walk", name, data[:16384])
    if len(data) < 40000:
        for flags in range(16):
            save("convert", "%d-%s" % (flags, name), bytes([flags]) + data)
    handler, width, height, frames = video_frames(data)
    size = bytes([width // 4, height])
    for i, frame in enumerate(frames):
        if handler == b"msvc":
            save("msvc", "%s-%d" % (name, i), size + frame)
        else:
            # Fixed-palette-like indices from the frame's bytes: smooth areas give runs.
            indices = bytes(b & 0xE0 for b in frame[:width * height])
            save("rle", "%s-%d" % (name, i), size + indices)
            # Two pictures in a row, the second a little changed, for the delta encoders.
            changed = bytearray(indices)
            changed[len(changed) // 3:len(changed) // 2] = bytes(len(changed) // 2 - len(changed) // 3)
            # Every pixel from the bytes after the header (change 255), no noise.
            header = struct.pack("<HBBBB", width - 1, height, 255, 255, 0)
            save("delta", "%s-%d" % (name, i), header + indices + changed)

# Wide pictures: noise that changes everywhere, in part, or nowhere, under bounds near the
# picture's size and none.
for width, height in ((4096, 4), (320, 51), (257, 3), (4096, 1), (1, 100)):
    for change in (0, 40, 255):
        for bound in (128, 132, 255):
            header = struct.pack("<HBBBB", width - 1, height, bound, change, 1)
            save("delta", "wide-%dx%d-%d-%d" % (width, height, change, bound), header + bytes(range(256)))

# Made movies (option bit 64) with -large and -delta, small so that fuzzing starts quickly: every
# mode on 4096 x 2 pixels of noise of each kind (24-bit, 32-bit, top-down, Microsoft Video 1)
# changing in part; noise changing everywhere 320 x 20 and 1 x 300; and the largest picture,
# 4096 x 16, in the fixed palette.
def made(mode, width, height, kind, change):
    recipe = struct.pack("<HHBBB", width - 1, height - 1, 3 | kind << 3, change, 1) + bytes(range(64))
    name = "made-%d-%dx%d-%d-%d" % (mode, width, height, kind, change)
    save("convert", name, bytes([64 | 16 | 4 | mode]) + recipe)


for mode in (0, 1, 8, 32, 40, 33):
    for kind in range(4):
        made(mode, 4096, 2, kind, 40)
    made(mode, 320, 20, 0, 255)
made(0, 1, 300, 0, 255)
made(0, 4096, 16, 0, 255)
