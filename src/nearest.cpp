#include "nearest.h"

#include <algorithm>
#include <limits>

#include "bits.h"
#include "grid.h"

namespace reelmint {

namespace {

// The cells the nearest-entry search keeps its lists for: coarser than the histogram's, so that
// fewer lists are built for a movie.
using Lists = Grid<4>;

constexpr std::uint32_t no_list = ~std::uint32_t{0};

// Entries sorted along one channel, so that a search can stop once that channel alone is
// farther off than the best entry found.
struct Sorted {
  int axis = 0;
  std::vector<Colour> at;
  std::vector<int> number;  // each entry's own number
};

// Sorts along the channel of the widest range, keeping the numbering order among equals.
Sorted sort_entries(const std::vector<Colour>& entries) {
  Sorted s;
  int range = -1;
  for (std::size_t c = 0; c < 3; ++c) {
    int lo = 255, hi = 0;
    for (const auto& e : entries) {
      lo = std::min(lo, e[c]);
      hi = std::max(hi, e[c]);
    }
    if (hi - lo > range) {
      range = hi - lo;
      s.axis = static_cast<int>(c);
    }
  }
  for (std::size_t i = 0; i < entries.size(); ++i) s.number.push_back(static_cast<int>(i));
  const auto a = static_cast<std::size_t>(s.axis);
  std::stable_sort(s.number.begin(), s.number.end(), [&](int x, int y) {
    return entries[static_cast<std::size_t>(x)][a] < entries[static_cast<std::size_t>(y)][a];
  });
  for (const int n : s.number) s.at.push_back(entries[static_cast<std::size_t>(n)]);
  return s;
}

// Squared distance.
int distance(const Colour& a, const Colour& b) {
  const int dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
  return dr * dr + dg * dg + db * db;
}

// The least and the most squared distance from the colours of the cell starting at lo (4
// levels wide) to e.
std::array<int, 2> reach(const Colour& lo, const Colour& e) {
  int least = 0, most = 0;
  for (std::size_t c = 0; c < 3; ++c) {
    const int hi = lo[c] + Lists::top;
    const int gap = std::max(lo[c] - e[c], 0) + std::max(e[c] - hi, 0);
    const int far = std::max(e[c] - lo[c], hi - e[c]);
    least += gap * gap;
    most += far * far;
  }
  return {least, most};
}

}  // namespace

Nearest::Nearest(const Palette& palette, bool blended)
    : entry_(palette.entry.begin(), palette.entry.begin() + palette.palcount),
      list_at_(Lists::cells, no_list) {
  if (blended) blend_.emplace(palette);
  Sorted s = sort_entries(entry_);
  axis_ = s.axis;
  sorted_ = std::move(s.at);
  number_ = std::move(s.number);
  // An entry of the same colour as a lower-numbered one never wins. Such entries have the same
  // level on the axis, among whose entries the sort keeps the order of their numbers.
  const auto a = static_cast<std::size_t>(axis_);
  for (std::size_t i = 0; i < sorted_.size(); ++i) {
    bool repeat = false;
    for (std::size_t j = i; j-- > 0 && sorted_[j][a] == sorted_[i][a];) {
      repeat = repeat || sorted_[j] == sorted_[i];
    }
    repeat_.push_back(repeat);
  }
}

const std::uint32_t* Nearest::candidates(std::uint32_t cell) {
  if (list_at_[cell] != no_list) return pool_.data() + list_at_[cell];
  Colour lo = Lists::at(cell);
  for (int& c : lo) c <<= Lists::shift;
  const auto a = static_cast<std::size_t>(axis_);
  const std::size_t n = sorted_.size();
  const auto start =
      static_cast<std::size_t>(std::lower_bound(sorted_.begin(), sorted_.end(), lo[a],
                                                [a](const Colour& e, int v) { return e[a] < v; }) -
                               sorted_.begin());
  // bound: the least, over the entries met so far, of the most distance from the cell. Each
  // entry within it goes on the list as its least distance from the cell and its number, which
  // sorts the list by both in turn.
  int bound = std::numeric_limits<int>::max();
  std::vector<std::uint32_t>& list = scratch_;
  list.clear();
  auto visit = [&](std::size_t i) {
    const auto [least, most] = reach(lo, sorted_[i]);
    bound = std::min(bound, most);
    if (!repeat_[i] && least <= bound) {
      list.push_back(static_cast<std::uint32_t>(least) << 8 |
                     static_cast<std::uint32_t>(number_[i]));
    }
  };
  // Sorted entries outwards from the cell along the axis, both ways by turns, each way until
  // the axis distance alone exceeds the bound.
  std::size_t up = start, down = start;
  bool upward = up<n, downward = down> 0;
  while (upward || downward) {
    if (upward) {
      const int gap = std::max(sorted_[up][a] - (lo[a] + Lists::top), 0);
      upward = gap * gap <= bound;
      if (upward) visit(up);
      upward = upward && ++up < n;
    }
    if (downward) {
      const int gap = std::max(lo[a] - sorted_[down - 1][a], 0);
      downward = gap * gap <= bound;
      if (downward) visit(down - 1);
      downward = downward && --down > 0;
    }
  }
  // Entries taken before the bound fell to its final value may lie beyond it: after sorting,
  // those within it come first.
  std::sort(list.begin(), list.end());
  const auto end =
      std::upper_bound(list.begin(), list.end(), static_cast<std::uint32_t>(bound) << 8 | 0xFF);
  list_at_[cell] = static_cast<std::uint32_t>(pool_.size());
  pool_.push_back(static_cast<std::uint32_t>(end - list.begin()));
  pool_.insert(pool_.end(), list.begin(), end);
  return pool_.data() + list_at_[cell];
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
  const auto cell = Lists::cell(static_cast<std::uint32_t>(c[0]), static_cast<std::uint32_t>(c[1]),
                                static_cast<std::uint32_t>(c[2]));
  return pick(candidates(cell), c, guess);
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

void Nearest::map(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const RawLayout& raw,
                  const Keep* keep) {
  constexpr unsigned memo_bits = 14;
  if (blend_ && memo_.empty()) memo_.resize(std::size_t{1} << memo_bits);
  const Thresholds* thresholds = blend_ ? &Thresholds::map() : nullptr;
  const std::size_t stride = raw.stride();
  std::uint32_t cell = no_list;  // the cell of the last pixel, whose list is at hand
  const std::uint32_t* list = nullptr;
  std::uint8_t last = 0;  // the entry of the last pixel, most often near this one too
  auto nearest = [&](const std::uint8_t* px, const Colour& c) {
    if (const auto at = Lists::cell(px[2], px[1], px[0]); at != cell) {
      cell = at;
      list = candidates(cell);
    }
    last = pick(list, c, last);
    return last;
  };
  std::uint8_t* was = keep ? keep->was : nullptr;
  for (int y = 0; y < raw.height; ++y, idxbuf += raw.width) {
    const std::uint8_t* px = rgbbuf + raw.row(y);
    const std::uint8_t* before = keep ? keep->before + raw.row(y) : nullptr;
    for (int x = 0; x < raw.width; ++x, px += stride) {
      const Colour c{px[2], px[1], px[0]};
      Blend::Mix mix;
      if (blend_) {
        const std::uint32_t key =
            1u << 24 | std::uint32_t{px[2]} << 16 | std::uint32_t{px[1]} << 8 | px[0];
        Memo& memo = memo_[hashed(key, memo_bits)];
        if (memo.key != key) memo = {key, blend_->mix(c, nearest(px, c))};
        mix = memo.mix;
      } else {
        const std::uint8_t n = nearest(px, c);
        mix = {n, n, 0, 1};
      }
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
