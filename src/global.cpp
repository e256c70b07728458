#include "global.h"

#include <algorithm>
#include <limits>

namespace reelmint {

namespace {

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

// The histogram's cells, and the cells the nearest-entry search keeps its lists for: coarser,
// so that fewer lists are built for a movie.
using Histogram = Grid<6>;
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

using Cell = ColourStats::Cell;
using Count = ColourStats::Count;

// A histogram cell's count and colour sums.
Cell cell_of(const Count* counts, std::uint32_t number) {
  const Count& c = counts[number];
  const Colour at = Histogram::at(number);
  Cell cell{c.n, {}};
  for (std::size_t k = 0; k < 3; ++k) {
    cell.sum[k] =
        std::uint64_t{c.n} * static_cast<std::uint64_t>(at[k] << Histogram::shift) + c.offset[k];
  }
  return cell;
}

// The numbers of the histogram's cells in use, in the order in which the median cut keeps them.
struct Used {
  const Count* counts;
  std::vector<std::uint32_t> order;

  std::size_t size() const { return order.size(); }
  Cell operator[](std::size_t i) const { return cell_of(counts, order[i]); }
  Colour at(std::size_t i) const { return Histogram::at(order[i]); }
};

double squared(const std::array<double, 3>& s) {
  return s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
}

std::array<double, 3> sums(const Cell& cell) {
  return {static_cast<double>(cell.sum[0]), static_cast<double>(cell.sum[1]),
          static_cast<double>(cell.sum[2])};
}

// The rounded mean of sums over n.
int rounded(std::uint64_t sum, std::uint64_t n) {
  return static_cast<int>(sum / n + (sum % n * 2 >= n ? 1 : 0));
}

Colour mean(const Cell& cell) {
  return {rounded(cell.sum[0], cell.n), rounded(cell.sum[1], cell.n), rounded(cell.sum[2], cell.n)};
}

// Cells [lo, hi) of the histogram's cells in use, and their squared error about their mean.
struct Box {
  std::size_t lo, hi;
  double error;
};

double box_error(const Used& used, std::size_t lo, std::size_t hi) {
  double n = 0, q = 0;  // q: the sum of squares of the cell means, each weighted by its count
  std::array<double, 3> s{};
  for (std::size_t i = lo; i < hi; ++i) {
    const Cell cell = used[i];
    const auto cs = sums(cell);
    n += static_cast<double>(cell.n);
    q += squared(cs) / static_cast<double>(cell.n);
    for (int c = 0; c < 3; ++c) s[c] += cs[c];
  }
  return q - squared(s) / n;
}

// Cuts a box in two along the channel and level where the two halves' squared error is least
// (the most of |S_left|^2 / N_left + |S_right|^2 / N_right), reordering its cells so that the
// first half comes first. Returns where the second half begins, or lo when it cannot be cut.
std::size_t cut(Used& used, const Box& box) {
  struct Slab {
    double n = 0;
    std::array<double, 3> s{};
  };
  std::array<std::array<Slab, Histogram::levels>, 3> slab{};
  for (std::size_t i = box.lo; i < box.hi; ++i) {
    const Cell cell = used[i];
    const Colour at = used.at(i);
    const auto cs = sums(cell);
    for (int c = 0; c < 3; ++c) {
      Slab& sl = slab[c][static_cast<std::size_t>(at[c])];
      sl.n += static_cast<double>(cell.n);
      for (int k = 0; k < 3; ++k) sl.s[k] += cs[k];
    }
  }
  Slab total;
  for (const Slab& sl : slab[0]) {
    total.n += sl.n;
    for (int k = 0; k < 3; ++k) total.s[k] += sl.s[k];
  }
  double best = -1;
  int axis = 0, level = 0;
  for (int c = 0; c < 3; ++c) {
    Slab left;
    for (int t = 1; t < Histogram::levels; ++t) {
      const Slab& sl = slab[c][static_cast<std::size_t>(t - 1)];
      left.n += sl.n;
      for (int k = 0; k < 3; ++k) left.s[k] += sl.s[k];
      const double right_n = total.n - left.n;
      if (left.n == 0 || right_n == 0) continue;
      const std::array<double, 3> right = {total.s[0] - left.s[0], total.s[1] - left.s[1],
                                           total.s[2] - left.s[2]};
      const double gain = squared(left.s) / left.n + squared(right) / right_n;
      if (gain > best) {
        best = gain;
        axis = c;
        level = t;
      }
    }
  }
  if (best < 0) return box.lo;
  const auto mid = std::partition(
      used.order.begin() + static_cast<std::ptrdiff_t>(box.lo),
      used.order.begin() + static_cast<std::ptrdiff_t>(box.hi),
      [&](std::uint32_t i) { return Histogram::at(i)[static_cast<std::size_t>(axis)] < level; });
  return static_cast<std::size_t>(mid - used.order.begin());
}

// Splits the histogram into at most 256 boxes, each time the box of the largest error.
std::vector<Box> median_cut(Used& used) {
  std::vector<Box> boxes = {{0, used.size(), box_error(used, 0, used.size())}};
  while (boxes.size() < 256) {
    std::size_t worst = 0;
    for (std::size_t b = 1; b < boxes.size(); ++b) {
      if (boxes[b].error > boxes[worst].error) worst = b;
    }
    const Box box = boxes[worst];
    if (box.error <= 0 || box.hi - box.lo < 2) break;
    const std::size_t mid = cut(used, box);
    if (mid == box.lo) {
      boxes[worst].error = 0;
      continue;
    }
    boxes[worst] = {box.lo, mid, box_error(used, box.lo, mid)};
    boxes.push_back({mid, box.hi, box_error(used, mid, box.hi)});
  }
  return boxes;
}

// Sums of the cells assigned to one entry.
struct Cluster {
  std::uint64_t n = 0;
  std::array<std::uint64_t, 3> sum{};
  void take(const Cell& cell) {
    n += cell.n;
    for (int c = 0; c < 3; ++c) sum[c] += cell.sum[c];
  }
};

constexpr int kmeans_rounds = 3;

Palette palette_of(const std::vector<Colour>& entries);

// Lloyd's rounds over the cells, each cell going whole to the entry nearest its mean; stops
// early once no cell moves.
std::vector<Colour> kmeans(const Used& used, std::vector<Colour> entry) {
  // As long as the histogram whatever the cells in use, so that memory does not depend on them.
  std::vector<std::uint8_t> owner(Histogram::cells);
  std::vector<Cluster> cluster;
  for (int round = 0; round < kmeans_rounds; ++round) {
    Nearest nearest(palette_of(entry));  // the entries may change each round
    cluster.assign(entry.size(), {});
    bool moved = round == 0;
    for (std::size_t i = 0; i < used.size(); ++i) {
      const Cell cell = used[i];
      const std::uint8_t k = nearest.find(mean(cell), owner[i]);
      moved = moved || owner[i] != k;
      owner[i] = k;
      cluster[k].take(cell);
    }
    if (!moved) break;
    for (std::size_t k = 0; k < entry.size(); ++k) {
      if (cluster[k].n > 0) entry[k] = mean({cluster[k].n, cluster[k].sum});
    }
  }
  return entry;
}

Palette palette_of(const std::vector<Colour>& entries) {
  Palette p;
  for (std::size_t i = 0; i < entries.size(); ++i) p.entry[i] = entries[i];
  p.palcount = std::max<int>(1, static_cast<int>(entries.size()));
  return p;
}

}  // namespace

ColourStats::ColourStats() : counts_(Histogram::cells) {}

bool ColourStats::note(std::uint32_t colour) {
  const std::uint32_t key = colour | 1u << 24;
  for (std::uint32_t h = (colour * 2654435761u) >> 22;; h = (h + 1) % seen_.size()) {
    if (seen_[h] == key) return true;
    if (seen_[h] == 0) {
      if (distinct_ == 256) return false;
      seen_[h] = key;
      ++distinct_;
      return true;
    }
  }
}

void ColourStats::add(const std::uint8_t* rgbbuf, const RawLayout& raw, std::uint64_t weight) {
  const std::uint64_t pixels = raw.pixels();
  // The picture's share of the weights so far, at the scale the cells were halved to.
  auto share = [&] { return ((weighed_ + weight) >> halved_) - (weighed_ >> halved_); };
  while (load_ + share() * pixels > most) halve();
  const std::uint64_t w = share();
  weighed_ += weight;
  count(rgbbuf, raw, static_cast<std::uint32_t>(w));  // fits: at most `most`
  load_ += w * pixels;
}

void ColourStats::halve() {
  for (Count& c : counts_) {
    if (c.n == 0) continue;
    const std::uint32_t n = c.n - c.n / 2;
    // Each mean offset stays within half a level over n.
    for (auto& o : c.offset) {
      o = static_cast<std::uint32_t>((std::uint64_t{o} * n + c.n / 2) / c.n);
    }
    c.n = n;
  }
  load_ -= load_ / 2;
  ++halved_;
}

void ColourStats::count(const std::uint8_t* rgbbuf, const RawLayout& raw, std::uint32_t weight) {
  constexpr std::uint32_t within = (1u << Histogram::shift) - 1;
  const std::size_t stride = raw.stride();
  std::uint32_t last = 1u << 24;  // no colour
  for (int y = 0; y < raw.height; ++y) {
    const std::uint8_t* px = rgbbuf + raw.row(y);
    for (int x = 0; x < raw.width; ++x, px += stride) {
      const std::uint32_t r = px[2], g = px[1], b = px[0];
      Count& cell = counts_[Histogram::cell(r, g, b)];
      cell.n += weight;
      cell.offset[0] += weight * (r & within);
      cell.offset[1] += weight * (g & within);
      cell.offset[2] += weight * (b & within);
      const std::uint32_t colour = r << 16 | g << 8 | b;
      if (!many_ && colour != last) {
        last = colour;
        many_ = !note(colour);
      }
    }
  }
}

Palette ColourStats::palette() const {
  if (many_) return from_cells();
  std::vector<std::uint32_t> colours;
  for (const std::uint32_t key : seen_) {
    if (key != 0) colours.push_back(key & 0xFFFFFF);
  }
  std::sort(colours.begin(), colours.end());
  std::vector<Colour> entries;
  entries.reserve(colours.size());
  for (const std::uint32_t c : colours) {
    entries.push_back(
        {static_cast<int>(c >> 16), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF)});
  }
  return palette_of(entries);
}

Palette ColourStats::from_cells() const {
  // The list is made as long as the histogram, whatever the cells in use, then cut to them: its
  // memory, once touched, stays the same however many colours the movie has.
  Used used{counts_.data(), std::vector<std::uint32_t>(Histogram::cells)};
  std::size_t n = 0;
  for (std::size_t i = 0; i < Histogram::cells; ++i) {
    if (counts_[i].n > 0) used.order[n++] = static_cast<std::uint32_t>(i);
  }
  used.order.resize(n);
  std::vector<Colour> centre;
  for (const Box& box : median_cut(used)) {
    Cluster cl;
    for (std::size_t i = box.lo; i < box.hi; ++i) cl.take(used[i]);
    centre.push_back(mean({cl.n, cl.sum}));
  }
  return palette_of(kmeans(used, centre));
}

Nearest::Nearest(const Palette& palette, bool blended)
    : entry_(palette.entry.begin(), palette.entry.begin() + palette.palcount),
      list_at_(Lists::cells, no_list) {
  if (blended) blend_.emplace(palette);
  Sorted s = sort_entries(entry_);
  axis_ = s.axis;
  sorted_ = std::move(s.at);
  number_ = std::move(s.number);
  // An entry of the same colour as a lower-numbered one never wins.
  for (std::size_t i = 0; i < sorted_.size(); ++i) {
    const auto k = static_cast<std::size_t>(number_[i]);
    repeat_.push_back(std::find(entry_.begin(), entry_.begin() + static_cast<std::ptrdiff_t>(k),
                                entry_[k]) != entry_.begin() + static_cast<std::ptrdiff_t>(k));
  }
}

namespace {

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
        Memo& memo = memo_[(key * 0x9E3779B1u) >> (32 - memo_bits)];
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

Global::Global(const Stream& s, bool dither)
    : frames_(s.frames),
      width_(s.width),
      height_(rows(s)),
      dib_(s.codec == Codec::dib),
      raw_{s.width, rows(s), dib_ ? s.bits : 24, dib_ ? s.height < 0 : true},
      decoded_(dib_ ? 0 : raw_.pixels()),
      dither_(dither) {}

const std::uint8_t* Global::picture(const std::uint8_t* payload, std::size_t size) {
  if (dib_) return payload;
  decode_msvc(payload, size, decoded_.data(), width_, height_);
  return reinterpret_cast<const std::uint8_t*>(decoded_.data());
}

void Global::gather(Source& source) {
  ColourStats stats;
  // Passes 0 to frames - 1 are the movie's frames; the last pass is the loop frame.
  for (std::int64_t pass = 0; pass <= frames_; ++pass) {
    const Frame frame = source.fetch(pass);
    std::uint64_t weight = 1;
    // From here on each frame brings the same payload again, which paints the same picture.
    if (pass < frames_ && source.ended()) {
      weight = static_cast<std::uint64_t>(frames_ - pass);
      pass = frames_ - 1;
    }
    // As the first frame chunk tells how the rows lie; the second reading finds the same.
    if (dib_) raw_.pitch = frame.raw.pitch;
    stats.add(picture(frame.payload, frame.size), raw_, weight);
  }
  palette_ = stats.palette();
  nearest_ = std::make_unique<Nearest>(palette_, dither_);
  // The second pass decodes from a black picture again.
  std::fill(decoded_.begin(), decoded_.end(), Bgr{});
}

void Global::convert(const Frame& frame, std::uint8_t* idxbuf) {
  // A frame that brings the payload of the frame before shows the same picture again (a Video 1
  // payload paints the same blocks over what it painted before), as every frame does once a
  // movie that declares more frames than it holds has ended: idxbuf holds it already.
  if (dib_) raw_.pitch = frame.raw.pitch;
  const std::size_t bytes = dib_ ? raw_.size() : frame.size;
  if (last_size_ == frame.size && last_pitch_ == raw_.pitch && last_.size() == bytes &&
      std::equal(frame.payload, frame.payload + bytes, last_.begin())) {
    return;
  }
  // Each pixel may keep its entry of the frame before, against whose picture it is weighed: the
  // payload converted last, or the Video 1 picture it painted. The first frame has none before
  // it, nor has a frame whose rows lie otherwise than those of the payload before.
  const bool first = first_.empty();
  const bool weighed = !first && (!dib_ || (last_pitch_ == raw_.pitch && last_.size() == bytes));
  if (!dib_ && !first) before_ = decoded_;
  const Nearest::Keep keep{
      dib_ ? last_.data() : reinterpret_cast<const std::uint8_t*>(before_.data()), was_.data()};
  nearest_->map(picture(frame.payload, frame.size), idxbuf, raw_, weighed ? &keep : nullptr);
  last_.assign(frame.payload, frame.payload + bytes);
  last_size_ = frame.size;
  last_pitch_ = raw_.pitch;
  if (first) {
    first_.assign(idxbuf, idxbuf + raw_.pixels());
    was_ = first_;
  }
}

void Global::replay(const Frame& frame, std::uint8_t* idxbuf) {
  if (first_.empty()) {
    convert(frame, idxbuf);
  } else {
    std::copy(first_.begin(), first_.end(), idxbuf);
  }
}

}  // namespace reelmint
