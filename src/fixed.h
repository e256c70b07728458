// The fixed palette: 8 red levels, 8 green levels and 4 blue levels, an entry's number its
// levels side by side (red in the top three bits, green in the next three, blue in the last two).
#pragma once

#include <cstdint>

namespace reelmint::fixed {

constexpr int red_levels = 8;
constexpr int green_levels = 8;
constexpr int blue_levels = 4;
// What each level adds to its channel: levels run from 0 to 252 in red and green, to 255 in blue.
constexpr int red_step = 36;
constexpr int green_step = 36;
constexpr int blue_step = 85;

// The entry of the three levels.
constexpr std::uint8_t entry(int red, int green, int blue) {
  return static_cast<std::uint8_t>(red << 5 | green << 2 | blue);
}

// The entry a colour takes without dithering: each channel's top bits are its level.
constexpr std::uint8_t index(int red, int green, int blue) {
  return entry(red >> 5, green >> 5, blue >> 6);
}

}  // namespace reelmint::fixed
