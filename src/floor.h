// Lower bounds on the length of delta data, far cheaper to find than the data: a frame whose
// bound is no smaller than the best choice so far cannot get a smaller delta, and the encoder
// need not run.
#pragma once

#include <cstdint>

#include "wide.h"

namespace reelmint {

// A length that no DELTA_FLI data for prev to cur reaches, however its packets are chosen, and
// so neither does what encode_delta_fli gives: the least that each line's changes cost as bit
// masks show them, 64 pixels at a time, up to enough. wide picks AVX-512 comparisons, which give
// the same bound.
long delta_fli_floor(const std::uint8_t* prev, const std::uint8_t* cur, int width, int height,
                     long enough, bool wide = wide_available());

// The same, also putting in rest[y], for each line y and for y = height, a length that the data's
// lines from y on (their packet count bytes and packets) do not come below; given only where
// the bound is below enough. rest has room for height + 1 lengths.
long delta_fli_floor(const std::uint8_t* prev, const std::uint8_t* cur, int width, int height,
                     long enough, bool wide, long* rest);

// A length that no DELTA_FLC data for prev to cur reaches, and so neither does what
// encode_delta_flc gives. The bound is worked out more closely only as long as it is below
// enough; below enough, it is the closest one, the cheapest packets of every line.
long delta_flc_floor(const std::uint8_t* prev, const std::uint8_t* cur, int width, int height,
                     long enough, bool wide = wide_available());

}  // namespace reelmint
