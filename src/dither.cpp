#include "dither.h"

#include <algorithm>

#include "fixed.h"
#include "levels.h"

namespace reelmint {

namespace {

constexpr int side = Thresholds::side;
constexpr int area = Thresholds::ranks;
constexpr int reach = 6;  // the kernel's radius; its weights beyond round to 0

// Weights of a Gaussian of sigma 1.5 by squared distance d: 2^12 q^d with q = exp(-1 / 4.5),
// taken as 52477 / 2^16 and applied step by step in whole numbers. A pixel's energy stays below
// 2^16: the weights of the whole kernel sum to about 14 times the centre's.
std::array<std::int32_t, 2 * reach * reach + 1> gaussian() {
  std::array<std::int32_t, 2 * reach * reach + 1> w{};
  std::int64_t v = 1 << 12;
  for (auto& x : w) {
    x = static_cast<std::int32_t>(v);
    v = (v * 52477 + (1 << 15)) >> 16;
  }
  return w;
}

// A binary pattern on the torus, with each pixel's energy: the kernel's weights summed over the
// set pixels around it. Set pixels of high energy stand in clusters, clear pixels of low energy
// in voids. Each row keeps the key of its tightest set pixel and of its emptiest clear one, so
// that a search looks again only at the rows a flip touched, then at one key per row. A key
// holds the energy above the pixel's number, so that the least or most key also decides ties.
class Pattern {
 public:
  Pattern() : energy_(area), set_(area), top_(side), bottom_(side) {
    for (int y = 0; y < side; ++y) survey(y);
  }

  bool set(int p) const { return set_[static_cast<std::size_t>(p)] != 0; }
  void flip(int p) {
    static const auto weight = gaussian();
    const bool on = !set(p);
    set_[static_cast<std::size_t>(p)] = on;
    const int px = p % side, py = p / side;
    // Coordinates wrap around: side is a power of two.
    for (int dy = -reach; dy <= reach; ++dy) {
      const int row = (py + dy) & (side - 1);
      for (int dx = -reach; dx <= reach; ++dx) {
        const std::int32_t w = weight[static_cast<std::size_t>(dx * dx + dy * dy)];
        energy_[static_cast<std::size_t>(row * side + ((px + dx) & (side - 1)))] += on ? w : -w;
      }
      survey(row);
    }
  }
  // The set pixel of most energy (the tightest cluster), or the clear one of least (the largest
  // void); the lowest-numbered of equals.
  int tightest() const {
    return area - 1 - (*std::max_element(top_.begin(), top_.end()) & (area - 1));
  }
  int emptiest() const { return *std::min_element(bottom_.begin(), bottom_.end()) & (area - 1); }

 private:
  static constexpr std::int32_t none_set = -1, none_clear = 0x7FFFFFFF;

  // Without branches, so that the compiler can take many pixels at a time.
  void survey(int y) {
    std::int32_t top = none_set, bottom = none_clear;
    for (int p = y * side; p < (y + 1) * side; ++p) {
      const std::int32_t on = -std::int32_t{set_[static_cast<std::size_t>(p)]};  // all ones if set
      const std::int32_t e = energy_[static_cast<std::size_t>(p)] << 12;
      const std::int32_t t = ((e | (area - 1 - p)) & on) | (none_set & ~on);
      const std::int32_t b = ((e | p) & ~on) | (none_clear & on);
      top = top > t ? top : t;
      bottom = bottom < b ? bottom : b;
    }
    top_[static_cast<std::size_t>(y)] = top;
    bottom_[static_cast<std::size_t>(y)] = bottom;
  }

  std::vector<std::int32_t> energy_;
  std::vector<std::uint8_t> set_;
  std::vector<std::int32_t> top_, bottom_;  // per row
};

// The void-and-cluster method: every pixel's rank, by the order in which a pattern's tightest
// clusters are taken out of it and its largest voids filled. Built for each processor variant,
// as the compiler takes a row of the pattern many pixels at a time where it can; whole numbers
// give the same map everywhere.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void void_and_cluster(std::array<std::uint16_t, Thresholds::ranks>& ranks) {
  // A first pattern of a tenth of the pixels, placed by a fixed sequence of pseudo-random
  // numbers, then evened out: its tightest cluster moves to its largest void until that is
  // where it came from.
  Pattern start;
  std::uint32_t seed = 1;
  for (int placed = 0; placed < area / 10;) {
    seed = seed * 1664525u + 1013904223u;
    const int p = static_cast<int>(seed >> 20);  // 12 bits: 0 to 4095
    if (!start.set(p)) {
      start.flip(p);
      ++placed;
    }
  }
  const int ones = area / 10;
  while (true) {
    const int cluster = start.tightest();
    start.flip(cluster);
    const int done = start.emptiest();
    start.flip(done);
    if (done == cluster) break;
  }
  // Its pixels take the ranks below its size, the tightest cluster the highest, as they are
  // taken out one by one; then the clear pixels take the ranks above, the largest void first,
  // as they are filled one by one.
  Pattern fewer = start;
  for (int rank = ones - 1; rank >= 0; --rank) {
    const int p = fewer.tightest();
    fewer.flip(p);
    ranks[static_cast<std::size_t>(p)] = static_cast<std::uint16_t>(rank);
  }
  for (int rank = ones; rank < area; ++rank) {
    const int p = start.emptiest();
    start.flip(p);
    ranks[static_cast<std::size_t>(p)] = static_cast<std::uint16_t>(rank);
  }
}

}  // namespace

const Thresholds& Thresholds::map() {
  static const Thresholds made;
  return made;
}

Thresholds::Thresholds() {
  void_and_cluster(rank_);
}

void convert_dithered(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const RawLayout& raw) {
  const Thresholds& map = Thresholds::map();
  const std::size_t stride = raw.stride();
  // Each channel reads the map half a tile away from the others', where its thresholds are
  // unrelated: the channels' errors then partly cancel in a pixel's brightness, instead of adding
  // up.
  constexpr int half = Thresholds::side / 2;
  // A channel's level: its value v over the step, rounded up for the pixels of the lowest ranks,
  // as many as the remainder's share of the step, and down for the others.
  auto level = [](int v, int step, int top, int rank) {
    const int below = v / step;
    return std::min(top, below + (takes(rank, v - below * step, step) ? 1 : 0));
  };
  for (int y = 0; y < raw.height; ++y, idxbuf += raw.width) {
    const std::uint8_t* px = rgbbuf + raw.row(y);
    for (int x = 0; x < raw.width; ++x, px += stride) {
      idxbuf[x] = fixed::entry(
          level(px[2], fixed::red_step, fixed::red_levels - 1, map.at(x, y)),
          level(px[1], fixed::green_step, fixed::green_levels - 1, map.at(x + half, y)),
          level(px[0], fixed::blue_step, fixed::blue_levels - 1, map.at(x, y + half)));
    }
  }
}

namespace {

using Colour = std::array<int, 3>;

Colour minus(const Colour& a, const Colour& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

}  // namespace

namespace {

constexpr std::uint32_t no_key = ~std::uint32_t{0};

using Keys = std::array<std::uint32_t, Blend::neighbours>;

// Puts the key of entry k for each entry e, its squared distance square[e] << 8 | k, among the
// least keys kept for e, in ascending order, unless e has k's colour. Each place takes the
// lesser of its key and the greater of the new one and the key before it: no branches, so that
// the compiler takes the places of an entry at once.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void keep_nearer(const int* square, std::size_t n, std::uint32_t k, Keys* kept) {
  for (std::size_t e = 0; e < n; ++e) {
    const std::uint32_t key =
        square[e] == 0 ? no_key : static_cast<std::uint32_t>(square[e]) << 8 | k;
    Keys& p = kept[e];
    for (std::size_t i = p.size() - 1; i > 0; --i) p[i] = std::min(p[i], std::max(p[i - 1], key));
    p[0] = std::min(p[0], key);
  }
}

}  // namespace

Blend::Blend(const Palette& palette)
    : entry_(palette.entry.begin(), palette.entry.begin() + palette.palcount),
      near_(entry_.size()) {
  // Every entry's nearest entries of another colour, by squared distance, then number: each
  // entry in turn offered to all of them.
  const std::size_t n = entry_.size();
  Levels levels;
  for (const Colour& e : entry_) levels.push(e);
  std::vector<int> square(n);
  Keys none;
  none.fill(no_key);
  std::vector<Keys> kept(n, none);
  for (std::size_t k = 0; k < n; ++k) {
    squared_distances(levels, entry_[k], square.data());
    keep_nearer(square.data(), n, static_cast<std::uint32_t>(k), kept.data());
  }
  for (std::size_t e = 0; e < n; ++e) {
    Near& near = near_[e];
    for (std::size_t i = 0; i < neighbours && kept[e][i] != no_key; ++i) {
      const std::uint32_t key = kept[e][i];
      const auto k = static_cast<std::size_t>(key & 0xFF);
      const Colour d = minus(entry_[k], entry_[e]);
      near.r[i] = d[0];
      near.g[i] = d[1];
      near.b[i] = d[2];
      near.square[i] = static_cast<std::int32_t>(key >> 8);
      near.reciprocal[i] = 1.0f / static_cast<float>(key >> 8);
      near.entry[i] = static_cast<std::uint8_t>(k);
    }
  }
}

}  // namespace reelmint
