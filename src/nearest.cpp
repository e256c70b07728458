#include "nearest.h"

#include <algorithm>
#include <limits>

#include "bits.h"
#include "grid.h"

namespace reelmint {

namespace {

// The cubes the nearest-entry search keeps its lists for (see Nearest).
using Coarse = Grid<4>;
using Fine = Grid<5>;

constexpr std::uint32_t no_list = ~std::uint32_t{0};

// Squared distance.
int distance(const Colour& a, const Colour& b) {
  const int dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
  return dr * dr + dg * dg + db * db;
}

// The least and the most squared distance from the colours of the cube of Cube starting at lo
// to e.
template <typename Cube>
std::array<int, 2> reach(const Colour& lo, const Colour& e) {
  int least = 0, most = 0;
  for (std::size_t c = 0; c < 3; ++c) {
    const int hi = lo[c] + Cube::top;
    const int gap = std::max(lo[c] - e[c], 0) + std::max(e[c] - hi, 0);
    const int far = std::max(e[c] - lo[c], hi - e[c]);
    least += gap * gap;
    most += far * far;
  }
  return {least, most};
}

// reach for a coarse cube and every entry of levels, their least distances into least; returns
// the least of their most distances. Without branches, so that the compiler can take many
// entries at a time.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
int reach_all(const Colour& lo, const Levels& levels, int* least) {
  int bound = std::numeric_limits<int>::max();
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const auto [near, far] =
        reach<Coarse>(lo, {levels.channel[0][i], levels.channel[1][i], levels.channel[2][i]});
    least[i] = near;
    bound = std::min(bound, far);
  }
  return bound;
}

// The first level of a cube in each channel.
template <typename Cube>
Colour first_levels(std::uint32_t cell) {
  Colour lo = Cube::at(cell);
  for (int& c : lo) c <<= Cube::shift;
  return lo;
}

}  // namespace

Nearest::Nearest(const Palette& palette, bool blended)
    : entry_(palette.entry.begin(), palette.entry.begin() + palette.palcount),
      coarse_at_(Coarse::cells, no_list) {
  if (blended) blend_.emplace(palette);
  // An entry of the same colour as a lower-numbered one never wins: in the order of colour,
  // then number, it comes after the first of its colour.
  std::vector<std::uint32_t> keys;
  for (std::size_t k = 0; k < entry_.size(); ++k) {
    const auto& e = entry_[k];
    keys.push_back(static_cast<std::uint32_t>(e[0] << 24 | e[1] << 16 | e[2] << 8) |
                   static_cast<std::uint32_t>(k));
  }
  std::sort(keys.begin(), keys.end());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0 && keys[i] >> 8 == keys[i - 1] >> 8) continue;
    const auto k = static_cast<std::uint8_t>(keys[i]);
    levels_.push(entry_[k]);
    number_.push_back(k);
  }
  least_.resize(number_.size());
  wide_.resize(number_.size());
}

std::uint32_t Nearest::keep(const std::uint8_t* numbers, std::size_t n, int bound) {
  // Every entry is written and those within counted, without a branch that would be guessed
  // wrong as often as not; then only those are sorted.
  scratch_.resize(n);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    scratch_[kept] = static_cast<std::uint32_t>(least_[i]) << 8 | numbers[i];
    kept += least_[i] <= bound ? 1 : 0;
  }
  const auto end = scratch_.begin() + static_cast<std::ptrdiff_t>(kept);
  std::sort(scratch_.begin(), end);
  const auto at = static_cast<std::uint32_t>(pool_.size());
  pool_.push_back(static_cast<std::uint32_t>(kept));
  pool_.insert(pool_.end(), scratch_.begin(), end);
  return at;
}

const std::uint32_t* Nearest::coarse(std::uint32_t cell) {
  if (coarse_at_[cell] == no_list) {
    const int bound = reach_all(first_levels<Coarse>(cell), levels_, least_.data());
    coarse_at_[cell] = keep(number_.data(), number_.size(), bound);
  }
  return pool_.data() + coarse_at_[cell];
}

const std::uint32_t* Nearest::fine(std::uint32_t cell) {
  if (fine_at_[cell] == no_list) {
    const Colour lo = first_levels<Fine>(cell);
    const std::uint32_t* wide =
        coarse(Coarse::cell(static_cast<std::uint32_t>(lo[0]), static_cast<std::uint32_t>(lo[1]),
                            static_cast<std::uint32_t>(lo[2])));
    int bound = std::numeric_limits<int>::max();
    for (std::uint32_t i = 0; i < wide[0]; ++i) {
      wide_[i] = static_cast<std::uint8_t>(wide[i + 1]);
      const auto [least, most] = reach<Fine>(lo, entry_[wide_[i]]);
      least_[i] = least;
      bound = std::min(bound, most);
    }
    fine_at_[cell] = keep(wide_.data(), wide[0], bound);
  }
  return pool_.data() + fine_at_[cell];
}

// The nearest entry, from the guess (any entry) and the cell's list: entries come in order of
// their least distance from the cell, so the scan ends at the first that cannot come as near.
std::uint8_t Nearest::pick(const std::uint32_t* list, const Colour& c, std::uint8_t guess) const {
  // Distance << 8 | number: the least of these is the nearest entry, the lowest-numbered of
  // equals.
  std::uint32_t best = static_cast<std::uint32_t>(distance(entry_[guess], c)) << 8 | guess;
  for (std::uint32_t i = 1; i <= list[0] && list[i] >> 8 <= best >> 8; ++i) {
    const std::uint32_t k = list[i] & 0xFF;
    best = std::min(best, static_cast<std::uint32_t>(distance(entry_[k], c)) << 8 | k);
  }
  return static_cast<std::uint8_t>(best);
}

std::uint8_t Nearest::find(const Colour& c, std::uint8_t guess) {
  const auto cell = Coarse::cell(static_cast<std::uint32_t>(c[0]), static_cast<std::uint32_t>(c[1]),
                                 static_cast<std::uint32_t>(c[2]));
  return pick(coarse(cell), c, guess);
}

bool Nearest::stays(const Colour& c, const Colour& before, std::uint8_t now, std::uint8_t next,
                    std::uint8_t was, const Blend::Mix& mix, int rank) const {
  if (next != was || distance(c, before) > grain) return false;
  // The distance from c to the border where the pixel's choice turns from one entry to the
  // other, squared, at most a half. Blended, that is where the share of the pair's higher entry
  // meets the pixel's threshold t, along the pair: (share / scale - t)^2 scale, as scale is
  // the pair's squared distance; here times (2 ranks)^2 scale.
  if (mix.low != mix.high) {
    if (now != mix.low && now != mix.high) return false;
    constexpr std::int64_t whole = 2 * Thresholds::ranks;
    const std::int64_t d = whole * mix.share - (2 * std::int64_t{rank} + 1) * mix.scale;
    return 2 * d * d <= whole * whole * mix.scale;
  }
  // Else it is the plane halfway between the entries, at a distance of the difference of the
  // squared distances to them over twice the distance between them; here times 4 times the
  // latter squared.
  const std::int64_t gap = distance(entry_[now], c) - distance(entry_[next], c);
  return gap * gap <= 2 * std::int64_t{distance(entry_[now], entry_[next])};
}

void Nearest::map_rows(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const RawLayout& raw,
                       const Keep* keep, int first, int end) {
  constexpr unsigned memo_bits = 14;
  if (memo_.empty()) memo_.resize(std::size_t{1} << memo_bits);
  if (fine_at_.empty()) fine_at_.assign(Fine::cells, no_list);
  const Thresholds* thresholds = blend_ ? &Thresholds::map() : nullptr;
  const std::size_t stride = raw.stride();
  std::uint32_t cell = no_list;  // the cell of the last pixel, whose list is at hand
  const std::uint32_t* list = nullptr;
  std::uint8_t last = 0;  // the entry of the last pixel, most often near this one too
  auto nearest = [&](const std::uint8_t* px, const Colour& c) {
    if (const auto at = Fine::cell(px[2], px[1], px[0]); at != cell) {
      cell = at;
      list = fine(cell);
    }
    last = pick(list, c, last);
    return last;
  };
  const std::size_t skipped = static_cast<std::size_t>(first) * static_cast<std::size_t>(raw.width);
  idxbuf += skipped;
  std::uint8_t* was = keep ? keep->was + skipped : nullptr;
  for (int y = first; y < end; ++y, idxbuf += raw.width) {
    const std::uint8_t* px = rgbbuf + raw.row(y);
    const std::uint8_t* before = keep ? keep->before + raw.row(y) : nullptr;
    for (int x = 0; x < raw.width; ++x, px += stride) {
      const Colour c{px[2], px[1], px[0]};
      const std::uint32_t key =
          1u << 24 | std::uint32_t{px[2]} << 16 | std::uint32_t{px[1]} << 8 | px[0];
      Memo& memo = memo_[hashed(key, memo_bits)];
      if (memo.key != key) {
        const std::uint8_t n = nearest(px, c);
        memo = {key, blend_ ? blend_->mix(c, n) : Blend::Mix{n, n, 0, 1}};
      }
      const Blend::Mix mix = memo.mix;
      const int rank = thresholds ? thresholds->at(x, y) : 0;
      std::uint8_t next = mix.at(rank);
      if (keep && next != idxbuf[x]) {
        const std::uint8_t* b = before + stride * static_cast<std::size_t>(x);
        if (stays(c, {b[2], b[1], b[0]}, idxbuf[x], next, was[x], mix, rank)) {
          next = idxbuf[x];
        } else {
          was[x] = idxbuf[x];
        }
      }
      idxbuf[x] = next;
    }
    if (was) was += raw.width;
  }
}

}  // namespace reelmint
