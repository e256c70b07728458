// Colour reduction: palettes, how uncompressed frames lie in memory, and their pixels to
// palette indices through the fixed 3-3-2 palette. Best colour mode has bestpal.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "wide.h"

namespace reelmint {

// Each entry is red, green, blue, 0 to 255.
struct Palette {
  std::array<std::array<std::int32_t, 3>, 256> entry{};
  int palcount = 1;  // entries in use in best colour mode, entry 0 included
};

// How a raw frame lies in memory: rows of width pixels of `bits / 8` bytes (blue, green,
// red first), bottom row first unless topdown, each row `pitch` bytes on from the one before
// (0: right after it). The routines below read three bytes per pixel, so bits must be 24 or
// more.
struct RawLayout {
  int width = 0;
  int height = 0;
  int bits = 24;
  bool topdown = false;
  std::size_t pitch = 0;

  std::size_t stride() const { return static_cast<std::size_t>(bits >> 3); }
  // Pixels in the frame; none when either side is 0 or less.
  std::size_t pixels() const {
    return width > 0 && height > 0
               ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height)
               : 0;
  }
  std::size_t row_bytes() const {
    return pitch != 0 ? pitch : static_cast<std::size_t>(width) * stride();
  }
  // Bytes of the whole frame, pad bytes included.
  std::size_t size() const {
    return pixels() > 0 ? row_bytes() * static_cast<std::size_t>(height) : 0;
  }
  // The stored row that shows as picture row y (0 is the top row), and its byte offset.
  std::size_t stored(int y) const { return static_cast<std::size_t>(topdown ? y : height - 1 - y); }
  std::size_t row(int y) const { return stored(y) * row_bytes(); }
};

// Fills the fixed palette: 8 red levels, 8 green levels, 4 blue levels.
void palette_set(Palette& palette);

// Fixed-palette conversion of rgbbuf into the top-row-first index image idxbuf. wide picks
// the AVX-512 form for 24-bit pixels, which gives the same indices.
void convert(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const RawLayout& raw,
             bool wide = wide_available());

}  // namespace reelmint
