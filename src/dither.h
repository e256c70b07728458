// Ordered dithering (-dither): each pixel's colour is shown as a blend of palette entries, the
// share of each decided against a threshold that depends on the pixel's position alone, so that
// a pixel whose colour stays the same keeps its entry from frame to frame.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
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
  int at(int x, int y) const { return row(y)[x & (side - 1)]; }
  // The ranks of row y's pixels 0 to side - 1, which repeat along the row.
  const std::uint16_t* row(int y) const {
    return rank_.data() + static_cast<std::size_t>(y & (side - 1)) * side;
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
  Mix mix(const std::array<int, 3>& c, std::uint8_t nearest) const {
    const std::array<int, 3> r = offset(c, nearest);
    return chosen(r, nearest, worth(r, near_[nearest]));
  }
  // mix in steps, inline and without branches on the colour, for the mapping of pictures, where
  // each new colour would otherwise have them guessed wrong half the time: c's offset from its
  // nearest entry, then the blend that the worth of the best neighbour at that offset chooses.
  std::array<int, 3> offset(const std::array<int, 3>& c, std::uint8_t nearest) const {
    const auto& e = entry_[nearest];
    return {c[0] - e[0], c[1] - e[1], c[2] - e[2]};
  }
  [[gnu::always_inline]] Mix chosen(const std::array<int, 3>& r, std::uint8_t nearest,
                                    std::int32_t most) const {
    const Near& near = near_[nearest];
    const std::size_t best = neighbours - 1 - static_cast<std::size_t>(most & 7);
    // All ones where a neighbour is taken, else none: the choices by masks, as a compiler may
    // make a branch of a condition.
    const std::int32_t taken = -static_cast<std::int32_t>(most != 0);
    const auto partner =
        static_cast<std::uint8_t>(nearest ^ ((nearest ^ near.entry[best]) & taken));
    const std::int32_t scale = 1 ^ ((1 ^ near.square[best]) & taken);
    const std::int32_t share =
        (r[0] * near.r[best] + r[1] * near.g[best] + r[2] * near.b[best]) & taken;
    // The pair's shares go to the higher-numbered entry of the two by the threshold, so that the
    // same pixels take it from either side of the border between their cells.
    const bool below = partner < nearest;
    return {below ? partner : nearest, below ? nearest : partner, below ? scale - share : share,
            scale};
  }

  static constexpr std::size_t neighbours = 8;

  // An entry's nearest other entries of another colour, nearest first: each one's difference
  // from the entry, that squared and its reciprocal, and its number. The places after the last
  // have no difference.
  struct Near {
    std::array<std::int32_t, neighbours> r{}, g{}, b{}, square{};
    std::array<float, neighbours> reciprocal{};
    std::array<std::uint8_t, neighbours> entry{};
  };

  // The neighbour, of the nearest entry's, whose blend with it does best for a colour at r from
  // that entry: its worth with its place, counted down, in the lowest 3 bits; 0 where no blend
  // beats the entry alone. A blend towards the entry at v from the nearest, at the share
  // a = r.v / |v|^2 (at most a half, as no entry is nearer to the colour than the nearest),
  // leaves a mean error of |r|^2 - (r.v)^2 / |v|^2, squared, and makes pixels differ from their
  // mean by a (1 - a) |v|^2, squared, on average: noise that the eye mostly smooths over from
  // viewing distance. Costed at a quarter of the mean error's weight, it keeps far entries,
  // which would come out as speckles, from being taken for a small gain. The cost,
  // 4 |r|^2 + r.v - 5 (r.v)^2 / |v|^2 against 4 |r|^2 with no blend, is least where
  // r.v (5 r.v - |v|^2) / |v|^2 is most, and it beats no blend where that is above 0. Its two
  // factors are whole numbers below 2^24, exact in single precision, and its two roundings, of
  // their product and by the reciprocal, are the same whether the neighbours are taken one or
  // many at a time: the same choice on every machine.
  [[gnu::always_inline]] static std::int32_t worth(const std::array<int, 3>& r, const Near& near) {
    // The most worth, the nearest neighbour of equals. Worths that count are above 0, so their
    // bits order as whole numbers do (a worth of -0, from a negative r.v, reads below 0); the
    // lowest three, the last of the rounding, make way for the neighbour's place, counted down,
    // so that one maximum of whole numbers finds both.
    static_assert(neighbours <= 8);
    std::int32_t most = 0;
    for (std::size_t i = 0; i < neighbours; ++i) {
      const std::int32_t along = r[0] * near.r[i] + r[1] * near.g[i] + r[2] * near.b[i];
      // 0 where it does not beat no blend (along is above 0 wherever over is).
      const std::int32_t over = std::max(5 * along - near.square[i], 0);
      const auto bits = std::bit_cast<std::int32_t>(static_cast<float>(over) *
                                                    static_cast<float>(along) * near.reciprocal[i]);
      const auto place = static_cast<std::int32_t>(neighbours - 1 - i);
      most = std::max(most, (bits & ~7) | (bits != 0 ? place : 0));
    }
    return most;
  }
  const Near& near(std::uint8_t entry) const { return near_[entry]; }

 private:
  std::vector<std::array<int, 3>> entry_;
  std::vector<Near> near_;
};

}  // namespace reelmint
