#!/usr/bin/env bash
# Makes small AVI files exactly as ffmpeg writes them (uncompressed with a handler code of
# four zero bytes and top-down rows, or Microsoft Video 1), with and without an interleaved
# 8-bit sound track whose chunks have odd sizes. Needs ffmpeg (Debian package ffmpeg).
set -euo pipefail
cd "$(dirname "$0")"

video="testsrc2=size=64x48:rate=10,noise=alls=20:allf=t"
sound="sine=frequency=440:sample_rate=11025:samples_per_frame=1103"
for kind in bgr24 bgra msvc; do
  if [ "$kind" = msvc ]; then codec=(-c:v msvideo1); else codec=(-c:v rawvideo -pix_fmt "$kind"); fi
  ffmpeg -v error -y -f lavfi -i "$video" -frames:v 8 "${codec[@]}" "ff_$kind.avi"
  # Sound chunks of 1103 one-byte samples: odd sizes, each followed by a pad byte.
  ffmpeg -v error -y -f lavfi -i "$video" -f lavfi -i "$sound" -frames:v 8 -t 0.8 \
    "${codec[@]}" -c:a pcm_u8 -ac 1 "ff_${kind}_sound.avi"
done
