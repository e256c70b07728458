// BYTE_RUN encoding of an index image.
#pragma once

#include <cstdint>

#include "wide.h"

namespace reelmint {

// Packs the width x height index image into BYTE_RUN data in out (room for width x height
// bytes; width a multiple of 4). Returns the data's length, or -1 once it grows past
// width x height - 100, where a plain copy is about as small.
// wide picks the AVX-512 line encoder, which gives the same bytes, for the lines it can take.
int encode_rle(const std::uint8_t* idxbuf, std::uint8_t* out, int width, int height,
               bool wide = wide_available());

}  // namespace reelmint
