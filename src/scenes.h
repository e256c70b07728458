// -scenes: where a movie's colours change enough to take a palette of their own, and how each
// new palette takes the numbers of the one before it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "colour.h"

namespace reelmint {

// Cuts a movie into stretches of pictures whose colours belong together. Each picture's colours
// are counted in cubes of 16 levels a side; a picture starts a new stretch where the share of
// its pixels that the stretch so far does not account for (half the summed absolute differences
// of the two distributions over the cubes) passes `drift`, 60%: on pans, zooms, cuts and
// crossfades over photographs, a pan stays below 15% (grain included), a cut passes 75%, and a
// crossfade of ten frames passes 60% once from one photo to the next; 50% would take two or
// three palettes in each, for 0.3 dB more and half again the time. A hard
// cut between two shots passes it at once, a crossfade or a slow change of light once it has gone
// far enough; a pan over one scene, its grain included, stays well below. Pictures with more than
// about 65,000 pixels are counted on an even grid of that many.
class Cuts {
 public:
  Cuts();
  // Whether the picture, which counts `weight` times, starts a new stretch; either way it joins
  // the stretch.
  bool next(const std::uint8_t* rgbbuf, const RawLayout& raw, std::uint64_t weight);

  // The share, in hundredths, past which a picture starts a new stretch.
  static constexpr std::int64_t drift = 60;

 private:
  std::vector<std::uint32_t> picture_;  // the picture's count in each cube, then a second set
  std::vector<std::uint64_t> stretch_;  // the stretch's, each picture's times its weight
  std::uint64_t stretch_total_ = 0;
};

// A stretch's palette laid over the palette shown before it: each of its entries given a number
// (a slot) of the 256. Entries take the slots of the entries shown nearest to them, nearest pairs
// first, so that pixels whose colour stays keep their index; those with no entry shown within
// 32 levels take the lowest slots left. Slots it does not take keep what they showed.
struct Slotted {
  Palette palette;                       // what the 256 slots show, the stretch's entries in theirs
  std::array<std::uint8_t, 256> slot{};  // each entry's slot
  int used = 0;                          // the slots up to the last one the entries take
};

// shown: the palette shown, its first `used` slots in use; next: the stretch's palette.
Slotted slotted(const Palette& shown, int used, const Palette& next);

}  // namespace reelmint
