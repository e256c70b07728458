// Ordered dithering (-dither): each pixel's colour is shown as a blend of palette entries, the
// share of each decided against a threshold that depends on the pixel's position alone, so that
// a pixel whose colour stays the same keeps its entry from frame to frame.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "colour.h"

namespace reelmint {

// Thresholds: a 64 x 64 blue-noise map of the ranks 0 to 4095, tiled over the picture. Ranks
// that lie close together in value lie far apart in the map, so every share of the pixels, the
// lowest-ranked ones, is spread evenly without a regular texture. Made once, by the
// void-and-cluster method, in whole numbers: the same map on every machine.
class Thresholds {
 public:
  static constexpr int side = 64;
  static constexpr int ranks = side * side;

  static const Thresholds& map();
  int at(int x, int y) const {
    return rank_[static_cast<std::size_t>((y & (side - 1)) * side + (x & (side - 1)))];
  }

 private:
  Thresholds();
  std::array<std::uint16_t, ranks> rank_{};
};

// Whether a pixel of the given rank is among the pixels that take a share of share / whole: those
// of the lowest ranks.
inline bool takes(int rank, std::int64_t share, std::int64_t whole) {
  return (2 * std::int64_t{rank} + 1) * whole < 2 * Thresholds::ranks * share;
}

// The fixed palette dithered: each channel of each pixel goes to the level above or below it,
// the upper one for a share of the pixels as large as the colour's way from the lower level to
// it, so that an area of one colour shows that colour on average.
void convert_dithered(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const RawLayout& raw);

// Any palette: a colour becomes a blend of its nearest entry and the neighbouring entry towards
// which it lies best, where such a blend, its noise counted in, comes nearer to it than the
// nearest entry alone; each pixel takes one of the two by its threshold. The shares follow the
// colour's way between the two, also across the border where the nearest entry changes, so a
// slow change of colour changes few pixels.
class Blend {
 public:
  explicit Blend(const Palette& palette);

  // A blend of two entries: pixels take `high` where their threshold lies below its share,
  // share / scale, and `low` elsewhere. One entry alone has both the same.
  struct Mix {
    std::uint8_t low, high;
    std::int32_t share, scale;
    std::uint8_t at(int rank) const { return takes(rank, share, scale) ? high : low; }
  };
  // The blend for colour c (red, green, blue), given its nearest entry.
  Mix mix(const std::array<int, 3>& c, std::uint8_t nearest) const;

  static constexpr std::size_t neighbours = 8;

  // An entry's nearest other entries of another colour, nearest first: each one's difference
  // from the entry, that squared and its reciprocal, and its number. The places after the last
  // have no difference.
  struct Near {
    std::array<std::int32_t, neighbours> r{}, g{}, b{}, square{};
    std::array<float, neighbours> reciprocal{};
    std::array<std::uint8_t, neighbours> entry{};
  };

 private:
  std::vector<std::array<int, 3>> entry_;
  std::vector<Near> near_;
};

}  // namespace reelmint
