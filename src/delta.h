// Delta coding of an index image against the picture before it, for frames that change little:
// DELTA_FLC (word-oriented line packets) and DELTA_FLI (byte-oriented line packets).
#pragma once

#include <cstdint>

#include "wide.h"

namespace reelmint {

// How far past its bound an encoder may write before it notices and gives up: the output
// buffer needs room for bound + delta_slack bytes.
constexpr int delta_slack = 512;

// Packs the change from prev to cur, both width x height index images, into DELTA_FLC (type 7)
// data in out. Returns the data's length when it is below bound, else -1: the caller has a
// smaller choice already. Any width works; an odd one uses the last-byte opcode. wide picks
// AVX-512 comparisons to find where literals end, which give the same data.
int encode_delta_flc(const std::uint8_t* prev, const std::uint8_t* cur, std::uint8_t* out,
                     int width, int height, int bound, bool wide = wide_available());

// The same as DELTA_FLI (type 12) data. Also -1 when a line would need more than 255 packets,
// which only pictures over a thousand pixels wide can ask for.
int encode_delta_fli(const std::uint8_t* prev, const std::uint8_t* cur, std::uint8_t* out,
                     int width, int height, int bound, bool wide = wide_available());

// The same, giving up as soon as the data so far and rest[y], what the lines from y on take at
// least (as delta_fli_floor gives it), reach bound.
int encode_delta_fli(const std::uint8_t* prev, const std::uint8_t* cur, std::uint8_t* out,
                     int width, int height, int bound, const long* rest,
                     bool wide = wide_available());

}  // namespace reelmint
