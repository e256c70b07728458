// Microsoft Video 1 (16-bit CRAM) decoding, into fixed-palette indices or into full colour.
#pragma once

#include <cstddef>
#include <cstdint>

namespace reelmint {

// Palette index of a 15-bit colour word: top 3 bits of red and green, top 2 of blue.
std::uint8_t gbyte(std::uint16_t colour);

// A pixel in full colour, in the byte order of uncompressed rows: blue, green, red.
struct Bgr {
  std::uint8_t b, g, r;
};

// Full colour of a 15-bit colour word: each 5-bit channel v widened to (v << 3) | (v >> 2).
Bgr widen(std::uint16_t colour);

// Decodes one frame over the picture idxbuf already holds (width * height bytes, top row
// first). Skipped blocks, and blocks after the payload's end, keep their pixels; an entry cut
// short by the payload's end is not painted. When the height is no multiple of 4, the top
// block row is painted only where it lies inside the picture.
void decode_msvc(const std::uint8_t* payload, std::size_t size, std::uint8_t* idxbuf, int width,
                 int height);

// The same decoding into a full-colour picture of width * height pixels, top row first.
void decode_msvc(const std::uint8_t* payload, std::size_t size, Bgr* picture, int width,
                 int height);

}  // namespace reelmint
