// Colour space cut into cubes, for colour statistics and for the nearest-entry search.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace reelmint {

using Colour = std::array<int, 3>;  // red, green, blue

// Colour space cut into cubes of 2^(8 - bits) levels a side.
template <int bits>
struct Grid {
  static constexpr int levels = 1 << bits;
  static constexpr int shift = 8 - bits;
  static constexpr int top = (1 << shift) - 1;  // a cell's last level, from its first
  static constexpr std::size_t cells = std::size_t{1} << (3 * bits);

  static std::uint32_t cell(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (r >> shift) << (2 * bits) | (g >> shift) << bits | b >> shift;
  }
  // A cell's coordinates, 0 to levels - 1.
  static Colour at(std::uint32_t cell) {
    return {static_cast<int>(cell >> (2 * bits)), static_cast<int>(cell >> bits) & (levels - 1),
            static_cast<int>(cell) & (levels - 1)};
  }
};

}  // namespace reelmint
