#!/usr/bin/env bash
# Makes the bundled sample movies with ffmpeg (Debian package ffmpeg).
# ffmpeg writes uncompressed AVI with a handler code of four zero bytes and a negative
# (top-down) height; the classic layout this sample shows is handler "DIB " with bottom-up
# rows, so the picture is flipped on encoding and the two header fields are patched.
set -euo pipefail
cd "$(dirname "$0")"

ffmpeg -v error -y -f lavfi -i "mandelbrot=size=160x100:rate=12:start_scale=1.5,hue=h=t*90" \
  -frames:v 12 -vf vflip -c:v rawvideo -pix_fmt bgr24 clip.avi
python3 patch_dib.py clip.avi
