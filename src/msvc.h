// Microsoft Video 1 (16-bit CRAM) decoding straight into fixed-palette indices.
#pragma once

#include <cstddef>
#include <cstdint>

namespace reelmint {

// Palette index of a 15-bit colour word: top 3 bits of red and green, top 2 of blue.
std::uint8_t gbyte(std::uint16_t colour);

// Decodes one frame over the picture idxbuf already holds (width * height bytes, top row
// first). Skipped blocks, and blocks after the payload's end, keep their pixels; an entry cut
// short by the payload's end is not painted. When the height is no multiple of 4, the top
// block row is painted only where it lies inside the picture.
void decode_msvc(const std::uint8_t* payload, std::size_t size, std::uint8_t* idxbuf, int width,
                 int height);

}  // namespace reelmint
