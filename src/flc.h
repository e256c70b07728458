// FLC output: the 128-byte file header and the frame chunks.
#pragma once

#include <array>
#include <cstdint>

#include "avi.h"
#include "colour.h"
#include "fileio.h"

namespace reelmint {

constexpr int flc_header_size = 128;

// Data sub-chunk types. no_data stands for none at all: the frame shows the picture before it.
enum : std::uint16_t {
  no_data = 0,
  color_256 = 4,
  delta_flc = 7,
  delta_fli = 12,
  byte_run = 15,
  fli_copy = 16
};

std::array<std::uint8_t, flc_header_size> build_header(const Stream& s);

// Writes one frame chunk: the palette's first `colours` entries (0 standing for 256) when
// with_palette, then a data sub-chunk of the given type holding d bytes of data, unless the
// type is no_data.
void write_frame(Writer& out, const Palette& palette, const std::uint8_t* data, std::uint32_t d,
                 std::uint16_t type, bool with_palette, std::uint8_t colours);

}  // namespace reelmint
