// Colour reduction: uncompressed pixels to palette indices, through the fixed 3-3-2 palette
// or through a palette built for each frame (best colour mode).
#pragma once

#include <array>
#include <cstdint>

namespace reelmint {

// Each entry is red, green, blue, 0 to 255.
struct Palette {
  std::array<std::array<std::int32_t, 3>, 256> entry{};
  int palcount = 1;  // entries in use in best colour mode, entry 0 included
};

// How a raw frame lies in memory: rows of width pixels of `bits / 8` bytes (blue, green,
// red first), bottom row first unless topdown.
struct RawLayout {
  int width = 0;
  int height = 0;
  int bits = 24;
  bool topdown = false;
};

// Fills the fixed palette: 8 red levels, 8 green levels, 4 blue levels.
void palette_set(Palette& palette);

// Fixed-palette conversion of rgbbuf into the top-row-first index image idxbuf.
void convert(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const RawLayout& raw);

// Best colour mode: builds the frame's own palette from rgbbuf.
void optpalette(const std::uint8_t* rgbbuf, const RawLayout& raw, Palette& palette);
// Best colour mode: maps every pixel to its nearest palette entry.
void convert2(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const RawLayout& raw,
              const Palette& palette);

}  // namespace reelmint
