// Lower bounds on the length of delta data, far cheaper to find than the data: a frame whose
// bound is no smaller than the best choice so far cannot get a smaller delta, and the encoder
// need not run.
#pragma once

#include <cstdint>

#include "wide.h"

namespace reelmint {

// A length that no DELTA_FLI data for prev to cur reaches, however its packets are chosen, and
// so neither does what encode_delta_fli gives. The bound is worked out more closely only as long
// as it is below enough; below enough, it is the closest one. wide picks AVX-512 comparisons,
// which give the same bound.
long delta_fli_floor(const std::uint8_t* prev, const std::uint8_t* cur, int width, int height,
                     long enough, bool wide = wide_available());

// The same for DELTA_FLC data and encode_delta_flc.
long delta_flc_floor(const std::uint8_t* prev, const std::uint8_t* cur, int width, int height,
                     long enough, bool wide = wide_available());

}  // namespace reelmint
