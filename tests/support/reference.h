// Plain forms of routines the tool runs in faster forms, for checking that both agree.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace reference {

// BYTE_RUN encoding pixel by pixel, with the give-up test after every comparison.
inline int encode_rle(const std::uint8_t* idxbuf, std::uint8_t* out, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const long threshold = static_cast<long>(width) * height - 100;
  long pos = 0;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* line = idxbuf + static_cast<std::size_t>(y) * width;
    const long countpos = pos++;
    // Every line is tested as it starts as well: a line of one pixel has no comparison, and a
    // picture of under 100 pixels, which gives up at once, has no room for a first packet.
    if (pos > threshold) return -1;
    int packets = 0;
    std::uint8_t value = line[0];
    int run = 1;
    for (int x = 1; x < width; ++x) {
      if (line[x] == value && run < 126) {
        ++run;
      } else {
        out[pos++] = static_cast<std::uint8_t>(run);
        out[pos++] = value;
        ++packets;
        value = line[x];
        run = 1;
      }
      if (pos > threshold) return -1;
    }
    out[pos++] = static_cast<std::uint8_t>(run);
    out[pos++] = value;
    ++packets;
    out[countpos] = static_cast<std::uint8_t>(packets > 255 ? 0 : packets);
  }
  return static_cast<int>(pos);
}

// BYTE_RUN encoding that never gives up, pixel by pixel: runs of three or more as replicate
// packets of at most 127, the pixels between them in literal packets.
inline int encode_rle_literal(const std::uint8_t* idxbuf, std::uint8_t* out, int width,
                              int height) {
  if (width <= 0 || height <= 0) return 0;
  constexpr int most = 127;
  std::uint8_t* o = out;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* line = idxbuf + static_cast<std::size_t>(y) * width;
    std::uint8_t* count = o++;
    int packets = 0;
    auto run_at = [&](int x) {
      int n = 1;
      while (x + n < width && n < most && line[x + n] == line[x]) ++n;
      return n;
    };
    for (int x = 0; x < width; ++packets) {
      if (const int n = run_at(x); n >= 3) {
        *o++ = static_cast<std::uint8_t>(n);
        *o++ = line[x];
        x += n;
        continue;
      }
      int n = 0;
      while (x + n < width && n < most && (n == 0 || run_at(x + n) < 3)) ++n;
      *o++ = static_cast<std::uint8_t>(-n);
      o = std::copy_n(line + x, n, o);
      x += n;
    }
    *count = static_cast<std::uint8_t>(packets > 255 ? 0 : packets);
  }
  return static_cast<int>(o - out);
}

// Fixed-palette conversion pixel by pixel: stored rows bottom-up unless topdown, each pitch
// bytes long (0: width x bits / 8).
inline void convert(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, int width, int height,
                    int bits, bool topdown, std::size_t pitch = 0) {
  const std::size_t s = static_cast<std::size_t>(bits >> 3);
  if (pitch == 0) pitch = static_cast<std::size_t>(width) * s;
  for (int y = 0; y < height; ++y) {
    const int row = topdown ? y : height - 1 - y;
    const std::uint8_t* p = rgbbuf + static_cast<std::size_t>(row) * pitch;
    for (int x = 0; x < width; ++x, p += s) {
      *idxbuf++ = static_cast<std::uint8_t>((p[2] & 0xE0) | ((p[1] >> 3) & 0x1C) | (p[0] >> 6));
    }
  }
}

// The cheapest packets for one line of n units (pixels of size 1, pixel pairs of size 2) by a
// search unit by unit: a packet costs 2 header bytes and at least one unit; a literal goes on to
// any later unit for the units up to it; a run packet to a later changed unit within cur's run
// for nothing. lit and run are the cheapest costs with the last changed unit in a literal or a
// run packet. -1 for a line without changes.
inline long delta_line_floor(const std::uint8_t* prev, const std::uint8_t* cur, int n, int size) {
  const auto unit = [size](const std::uint8_t* p, int i) {
    return size == 1 ? p[i] : p[2 * i] | p[2 * i + 1] << 8;
  };
  const long fresh = 2 + size;
  long lit = 0, run = 0;
  int last = -1;
  bool broken = true;
  for (int i = 0; i < n; ++i) {
    if (i > 0 && unit(cur, i) != unit(cur, i - 1)) broken = true;
    if (unit(prev, i) == unit(cur, i)) continue;
    const long start = std::min(lit, run) + fresh;
    lit = last < 0 ? start : std::min(lit + size * (i - last), start);
    run = broken ? start : std::min(run, start);
    last = i;
    broken = false;
  }
  return last < 0 ? -1 : std::min(lit, run);
}

// Any DELTA_FLI data's least length: its header, a count byte per line from the first changed
// to the last, and the lines' cheapest packets.
inline long delta_fli_floor(const std::uint8_t* prev, const std::uint8_t* cur, int width,
                            int height) {
  long total = 4;
  int first = -1, last = -1;
  for (int y = 0; y < height; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * width;
    const long line = delta_line_floor(prev + at, cur + at, width, 1);
    if (line < 0) continue;
    if (first < 0) first = y;
    last = y;
    total += line;
  }
  return first < 0 ? total : total + last - first + 1;
}

// Any DELTA_FLC data's least length: its line count, and for each changed line a packet count,
// the last-byte opcode where an odd width's last pixel changed, and the cheapest packets.
inline long delta_flc_floor(const std::uint8_t* prev, const std::uint8_t* cur, int width,
                            int height) {
  long total = 2;
  for (int y = 0; y < height; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * width;
    const long line = delta_line_floor(prev + at, cur + at, width / 2, 2);
    const bool odd = width % 2 != 0 && prev[at + width - 1] != cur[at + width - 1];
    if (line >= 0 || odd) total += 2 + std::max(line, 0L) + (odd ? 2 : 0);
  }
  return total;
}

}  // namespace reference
