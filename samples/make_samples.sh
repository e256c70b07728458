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

# ---------------------------------------------------------------------------------------------
# Microsoft Video 1 samples, encoded by ffmpeg's msvideo1 encoder. Moving pictures with noise
# make the encoder use every kind of entry: skip codes for blocks that barely change, and one-,
# two- and eight-colour blocks. ffmpeg (5.1) writes handler and compression "MSVC", 16 bits per
# pixel and a positive height, which the tool takes as they are: no patching is needed. The
# encoder wants width and height divisible by 4. msvc_clip.avi is the bundled msvc sample.
ffmpeg -v error -y -f lavfi \
  -i "mandelbrot=size=160x100:rate=12:start_scale=1.5,hue=h=t*90,noise=alls=16:allf=t" \
  -frames:v 12 -c:v msvideo1 msvc_clip.avi
ffmpeg -v error -y -f lavfi -i "testsrc2=size=160x100:rate=12,noise=alls=30:allf=t+u" \
  -frames:v 12 -c:v msvideo1 msvc_bars.avi
ffmpeg -v error -y -f lavfi -i "testsrc=size=64x48:rate=10,noise=alls=25:allf=t" \
  -frames:v 20 -c:v msvideo1 msvc_small.avi
