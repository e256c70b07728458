// Microsoft Video 1 (CRAM) decoding: 16-bit frames into fixed-palette indices or into full
// colour, 8-bit frames (palette entries) into full colour.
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

// Decodes one frame of 16 bits per pixel over the picture idxbuf already holds (width * height
// bytes, top row first). Skipped blocks, and blocks after the payload's end, keep their pixels; an
// entry cut short by the payload's end is not painted. When the height is no multiple of 4, the top
// block row is painted only where it lies inside the picture.
void decode_msvc(const std::uint8_t* payload, std::size_t size, std::uint8_t* idxbuf, int width,
                 int height);

// The same decoding into a full-colour picture of width * height pixels, top row first.
void decode_msvc(const std::uint8_t* payload, std::size_t size, Bgr* picture, int width,
                 int height);

// The same for a frame of 8 bits per pixel, whose colour codes are entries of table: 256
// entries of 4 bytes each (blue, green, red, and one unused), as the video format gives them.
void decode_msvc8(const std::uint8_t* payload, std::size_t size, const std::uint8_t* table,
                  Bgr* picture, int width, int height);

}  // namespace reelmint
