// Microsoft Video 1 movies of 8 bits per pixel, built entry by entry: the video format with its
// colour table, and frames of skips, one-, two- and eight-colour blocks.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "riff.h"

namespace fixture {

// Entries of a frame. A skip passes over n blocks (1 to 1023).
inline std::string skip8(int n) {
  return {static_cast<char>(n & 0xFF), static_cast<char>(0x84 + (n >> 8))};
}
// One colour for the whole block; code is the second byte, 80 to 83 or 88 to 8F.
inline std::string fill8(std::uint8_t entry, std::uint8_t code = 0x80) {
  return {static_cast<char>(entry), static_cast<char>(code)};
}
// Two colours: flag bit i (under 0x8000) sets the block's pixel i, bottom row first, left to
// right; set pixels take `set`, the others `clear`.
inline std::string two8(std::uint16_t flags, std::uint8_t set, std::uint8_t clear) {
  return u16(flags) + static_cast<char>(set) + static_cast<char>(clear);
}
// Eight colours, a set and a clear one for each quarter of the block (bottom left, bottom right,
// top left, top right); the flags' top byte is 90 or more.
inline std::string eight8(std::uint16_t flags, const std::array<std::uint8_t, 8>& colours) {
  std::string e = u16(flags);
  for (const std::uint8_t c : colours) e += static_cast<char>(c);
  return e;
}

using Rgb8 = std::array<std::uint8_t, 3>;

// A colour table: 4 bytes an entry, blue, green, red and a zero.
inline std::string table8(const std::vector<Rgb8>& colours) {
  std::string t;
  for (const Rgb8& c : colours) {
    t += {static_cast<char>(c[2]), static_cast<char>(c[1]), static_cast<char>(c[0]), '\0'};
  }
  return t;
}

// n colours from a seed, all different.
inline std::vector<Rgb8> colours8(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Rgb8> out;
  while (static_cast<int>(out.size()) < n) {
    const Rgb8 c = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                    static_cast<std::uint8_t>(rng())};
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  return out;
}

struct Msvc8 {
  std::int32_t width = 8;
  std::int32_t height = 4;
  int bits = 8;
  std::string table;       // the bytes after the video format's 40-byte header
  std::uint32_t used = 0;  // the header's count of colours used
  std::vector<std::string> frames;
};

// The movie, its video stream labelled and compressed "MSVC" as ffmpeg writes Video 1.
inline std::string avi8(const Msvc8& m) {
  const std::string format = u32(40) + u32(static_cast<std::uint32_t>(m.width)) +
                             u32(static_cast<std::uint32_t>(m.height)) + u16(1) +
                             u16(static_cast<std::uint32_t>(m.bits)) + "MSVC" +
                             std::string(12, '\0') + u32(m.used) + u32(0) + m.table;
  const std::string strl = list("strl", strh("vids", "MSVC", 1, 15) + chunk("strf", format));
  const std::string hdrl = list("hdrl", avih(static_cast<std::int32_t>(m.frames.size())) + strl);
  std::vector<std::string> chunks;
  for (const std::string& f : m.frames) chunks.push_back(chunk("00dc", f));
  return riff(hdrl + movi(chunks));
}

// A frame of `blocks` blocks in entries of every kind, their colours entries below `entries`;
// without skips, every block is painted.
inline std::string frame8(std::mt19937& rng, int blocks, int entries, bool skips) {
  auto entry = [&] { return static_cast<std::uint8_t>(rng() % static_cast<unsigned>(entries)); };
  static constexpr std::uint8_t fills[] = {0x80, 0x81, 0x82, 0x83, 0x88, 0x8B, 0x8F};
  std::string f;
  for (int b = 0; b < blocks;) {
    const unsigned kind = rng() % (skips ? 4 : 3);
    if (kind == 3) {
      const int n = 1 + static_cast<int>(rng() % 3);
      f += skip8(n);
      b += n;
      continue;
    }
    if (kind == 0) {
      f += fill8(entry(), fills[rng() % std::size(fills)]);
    } else if (kind == 1) {
      f += two8(static_cast<std::uint16_t>(rng() % 0x8000), entry(), entry());
    } else {
      f += eight8(static_cast<std::uint16_t>(0x9000 + rng() % 0x7000),
                  {entry(), entry(), entry(), entry(), entry(), entry(), entry(), entry()});
    }
    ++b;
  }
  return f;
}

}  // namespace fixture
