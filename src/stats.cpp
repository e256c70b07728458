#include "stats.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "bits.h"
#include "grid.h"
#include "nearest.h"

namespace reelmint {

namespace {

// The histogram's cells.
using Histogram = Grid<6>;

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
  std::uint32_t* order;
  std::size_t n;

  std::size_t size() const { return n; }
  Cell operator[](std::size_t i) const { return cell_of(counts, order[i]); }
  Colour at(std::size_t i) const { return Histogram::at(order[i]); }
};

double squared(const std::array<double, 3>& s) {
  return s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
}

// Counts and sums of cells are whole numbers far below 2^53: as doubles they are exact, whatever
// order they are added in, and added as whole numbers they give the same values. Below 2^63
// too, they convert as signed numbers, in one step.
using Sums = std::array<std::int64_t, 3>;

double real(std::int64_t v) {
  return static_cast<double>(v);
}

std::array<double, 3> real(const Sums& s) {
  return {real(s[0]), real(s[1]), real(s[2])};
}

Sums sums(const Cell& cell) {
  return {static_cast<std::int64_t>(cell.sum[0]), static_cast<std::int64_t>(cell.sum[1]),
          static_cast<std::int64_t>(cell.sum[2])};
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
  double q = 0;  // the sum of squares of the cell means, each weighted by its count
  std::int64_t n = 0;
  Sums s{};
  for (std::size_t i = lo; i < hi; ++i) {
    const Cell cell = used[i];
    const Sums cs = sums(cell);
    n += static_cast<std::int64_t>(cell.n);
    q += squared(real(cs)) / real(static_cast<std::int64_t>(cell.n));
    for (std::size_t c = 0; c < 3; ++c) s[c] += cs[c];
  }
  return q - squared(real(s)) / real(n);
}

// Cuts a box in two along the channel and level where the two halves' squared error is least
// (the most of |S_left|^2 / N_left + |S_right|^2 / N_right), reordering its cells so that the
// first half comes first. Returns where the second half begins, or lo when it cannot be cut.
std::size_t cut(Used& used, const Box& box) {
  struct Slab {
    std::int64_t n = 0;
    Sums s{};
    void take(const Slab& o) {
      n += o.n;
      for (std::size_t k = 0; k < 3; ++k) s[k] += o.s[k];
    }
  };
  std::array<std::array<Slab, Histogram::levels>, 3> slab{};
  Colour first = {Histogram::levels, Histogram::levels, Histogram::levels}, last{};
  for (std::size_t i = box.lo; i < box.hi; ++i) {
    const Cell cell = used[i];
    const Slab one{static_cast<std::int64_t>(cell.n), sums(cell)};
    const Colour at = used.at(i);
    for (std::size_t c = 0; c < 3; ++c) {
      slab[c][static_cast<std::size_t>(at[c])].take(one);
      first[c] = std::min(first[c], at[c]);
      last[c] = std::max(last[c], at[c]);
    }
  }
  Slab total;
  for (const Slab& sl : slab[0]) total.take(sl);
  double best = -1;
  int axis = 0, level = 0;
  for (int c = 0; c < 3; ++c) {
    // Cuts below the box's first level and past its last would leave one side empty.
    const auto& levels = slab[static_cast<std::size_t>(c)];
    Slab left;
    for (int t = first[static_cast<std::size_t>(c)] + 1; t <= last[static_cast<std::size_t>(c)];
         ++t) {
      left.take(levels[static_cast<std::size_t>(t - 1)]);
      const Sums right = {total.s[0] - left.s[0], total.s[1] - left.s[1], total.s[2] - left.s[2]};
      const double gain =
          squared(real(left.s)) / real(left.n) + squared(real(right)) / real(total.n - left.n);
      if (gain > best) {
        best = gain;
        axis = c;
        level = t;
      }
    }
  }
  if (best < 0) return box.lo;
  const std::uint32_t* mid = std::partition(
      used.order + box.lo, used.order + box.hi,
      [&](std::uint32_t i) { return Histogram::at(i)[static_cast<std::size_t>(axis)] < level; });
  return static_cast<std::size_t>(mid - used.order);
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
// early once no cell moves. owner: by cell number, the entry each cell goes to, at first one
// likely to be its nearest, which the search starts from (it finds the nearest from any).
std::vector<Colour> kmeans(const Used& used, std::vector<Colour> entry, std::uint8_t* owner) {
  std::vector<Cluster> cluster;
  for (int round = 0; round < kmeans_rounds; ++round) {
    Nearest nearest(palette_of(entry));  // the entries may change each round
    cluster.assign(entry.size(), {});
    bool moved = round == 0;
    for (std::size_t i = 0; i < used.size(); ++i) {
      const Cell cell = used[i];
      std::uint8_t& own = owner[used.order[i]];
      const std::uint8_t k = nearest.find(mean(cell), own);
      moved = moved || own != k;
      own = k;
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

// The histogram's cells in groups of this many, a quarter of a row of blue levels, each of which
// notes whether a picture counted in it.
constexpr std::size_t group = 16;

// Calls f with the first cell of each group that a picture counted in.
template <typename F>
void each_touched(const std::vector<std::uint8_t>& touched, F f) {
  for (std::size_t g = 0; g < touched.size(); ++g) {
    if (touched[g] != 0) f(g * group);
  }
}

}  // namespace

ColourStats::Cells ColourStats::cells() {
  auto* cells = static_cast<Count*>(std::calloc(Histogram::cells, sizeof(Count)));
  if (cells == nullptr) throw std::bad_alloc();
  return Cells(cells);
}

ColourStats::ColourStats() : counts_(cells()), touched_(Histogram::cells / group) {}

void ColourStats::clear() {
  merge();
  each_touched(touched_,
               [&](std::size_t first) { std::fill_n(counts_.get() + first, group, Count{}); });
  std::fill(touched_.begin(), touched_.end(), 0);
  load_ = weighed_ = 0;
  halved_ = 0;
  seen_.fill(0);
  distinct_ = 0;
  many_ = false;
}

bool ColourStats::note(std::uint32_t colour) {
  const std::uint32_t key = colour | 1u << 24;
  for (std::uint32_t h = hashed(colour, 10);; h = (h + 1) % seen_.size()) {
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
  merge();
  each_touched(touched_, [&](std::size_t first) {
    for (std::size_t i = first; i < first + group; ++i) {
      Count& c = counts_[i];
      if (c.n == 0) continue;
      const std::uint32_t n = c.n - c.n / 2;
      // Each mean offset stays within half a level over n.
      for (auto& o : c.offset) {
        o = static_cast<std::uint32_t>((std::uint64_t{o} * n + c.n / 2) / c.n);
      }
      c.n = n;
    }
  });
  load_ -= load_ / 2;
  ++halved_;
}

namespace {

constexpr std::uint32_t within = (1u << Histogram::shift) - 1;

struct Rows {
  int first, end;
};

// Counts picture rows [first, end) weight times into counts. Pixels of one cell in a row are
// summed in registers, and their cell updated once: still picture areas then wait on no store
// to the cell before. The run is counted once a pixel and weighed as it is added: the same
// sums, modulo 2^32 as the cells are, with no multiplication a pixel. met(colour) sees each
// colour that differs from the pixel's before; mark(cell) each cell a run is added to.
template <class Met, class Mark>
void count_rows(Count* counts, const std::uint8_t* rgbbuf, const RawLayout& raw, Rows rows,
                std::uint32_t weight, Met met, Mark mark) {
  const std::size_t stride = raw.stride();
  std::uint32_t last = 1u << 24;  // no colour
  std::uint32_t at = 0;
  Count run;
  auto flush = [&] {
    mark(at);
    Count& cell = counts[at];
    cell.n += weight * run.n;
    for (std::size_t k = 0; k < 3; ++k) cell.offset[k] += weight * run.offset[k];
    run = {};
  };
  for (int y = rows.first; y < rows.end; ++y) {
    const std::uint8_t* px = rgbbuf + raw.row(y);
    for (int x = 0; x < raw.width; ++x, px += stride) {
      const std::uint32_t r = px[2], g = px[1], b = px[0];
      const std::uint32_t colour = r << 16 | g << 8 | b;
      if (colour != last) {
        last = colour;
        met(colour);
        const std::uint32_t cell = Histogram::cell(r, g, b);
        if (cell != at) {
          flush();
          at = cell;
        }
      }
      run.n += 1;
      run.offset[0] += r & within;
      run.offset[1] += g & within;
      run.offset[2] += b & within;
    }
  }
  flush();
}

// The same pixel by pixel, each straight into its cell, for the many-coloured pictures that
// count_cells takes: in grainy ones nearly every pixel lies in another cell than the one before,
// so that runs only add their bookkeeping (-global at 1280 x 720 took 0.85 of the time on a
// grainy fractal, 0.9 to 1.05 on clean clips).
template <class Mark>
void count_pixels(Count* counts, const std::uint8_t* rgbbuf, const RawLayout& raw, Rows rows,
                  std::uint32_t weight, Mark mark) {
  const std::size_t stride = raw.stride();
  for (int y = rows.first; y < rows.end; ++y) {
    const std::uint8_t* px = rgbbuf + raw.row(y);
    for (int x = 0; x < raw.width; ++x, px += stride) {
      const std::uint32_t r = px[2], g = px[1], b = px[0];
      const std::uint32_t cell = Histogram::cell(r, g, b);
      mark(cell);
      Count& c = counts[cell];
      c.n += weight;
      c.offset[0] += weight * (r & within);
      c.offset[1] += weight * (g & within);
      c.offset[2] += weight * (b & within);
    }
  }
}

// The most bands a picture is counted in: each band past the first adds a histogram's memory,
// and merging it costs a pass over its cells.
constexpr int most_bands = 3;

// The rows a band's thread takes at a time.
constexpr int strip_rows = 16;

}  // namespace

void ColourStats::count(const std::uint8_t* rgbbuf, const RawLayout& raw, std::uint32_t weight) {
  if (many_) {
    count_cells(rgbbuf, raw, weight);
    return;
  }
  count_rows(
      counts_.get(), rgbbuf, raw, {0, raw.height}, weight,
      [&](std::uint32_t colour) {
        if (!many_) many_ = !note(colour);
      },
      [&](std::uint32_t cell) { touched_[cell / group] = 1; });
}

// Once there are more than 256 colours, the colours themselves no longer count: the cells alone,
// which bands of rows can count apart into cells of their own, their sums being the same in any
// order. A band counts at least as many pixels as there are cells: its cells cost memory and a
// pass to merge.
void ColourStats::count_cells(const std::uint8_t* rgbbuf, const RawLayout& raw,
                              std::uint32_t weight) {
  const auto fill = static_cast<int>(std::min<std::size_t>(raw.pixels() / Histogram::cells, 8));
  const int bands =
      workers_ ? band_count(raw.height, std::min({most_bands, workers_->count(), fill})) : 1;
  while (bands_.size() < static_cast<std::size_t>(bands - 1)) {
    bands_.push_back(cells());
  }
  // Each band's thread takes strips of rows as it comes free, so that the bands even out where
  // parts of the picture differ in cost. Copies in the lambda: the cells' stores could otherwise
  // change what a reference reads.
  std::atomic<int> taken{0};
  auto rows = [&, rgbbuf, raw, weight](int band) {
    Count* counts = band == 0 ? counts_.get() : bands_[static_cast<std::size_t>(band - 1)].get();
    for (int first = 0; (first = taken.fetch_add(strip_rows)) < raw.height;) {
      count_pixels(counts, rgbbuf, raw, {first, std::min(first + strip_rows, raw.height)}, weight,
                   [&](std::uint32_t cell) {
                     if (band == 0) touched_[cell / group] = 1;
                   });
    }
  };
  if (bands == 1) {
    rows(0);
    return;
  }
  workers_->run(bands, rows);
  unmerged_ = true;
}

// The bands' cells into counts_, each thread a share of whole groups of cells, so that no two
// note the same group. Once for many pictures: a pass over every band's cells costs about as
// much as counting a large picture.
void ColourStats::merge() {
  if (!unmerged_) return;
  unmerged_ = false;
  const int shares = static_cast<int>(bands_.size()) + 1;
  workers_->run(shares, [&](int share) {
    const std::size_t groups = touched_.size();
    const std::size_t from =
        group * (groups * static_cast<std::size_t>(share) / static_cast<std::size_t>(shares));
    const std::size_t to =
        group * (groups * static_cast<std::size_t>(share + 1) / static_cast<std::size_t>(shares));
    for (const Cells& band : bands_) {
      Count* counts = band.get();
      for (std::size_t i = from; i < to; ++i) {
        if (counts[i].n == 0) continue;
        touched_[i / group] = 1;
        Count& c = counts_[i];
        c.n += counts[i].n;
        for (std::size_t k = 0; k < 3; ++k) c.offset[k] += counts[i].offset[k];
        counts[i] = {};
      }
    }
  });
}

Palette ColourStats::palette() {
  if (many_) {
    merge();
    return from_cells();
  }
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

// Lists the cells in use in order_, in ascending order of their numbers; returns how many.
std::size_t ColourStats::in_use() {
  std::size_t n = 0;
  // Every cell written and those in use counted, without a branch that would often be guessed
  // wrong.
  each_touched(touched_, [&](std::size_t first) {
    for (std::size_t i = first; i < first + group; ++i) {
      order_[n] = static_cast<std::uint32_t>(i);
      n += counts_[i].n > 0 ? 1 : 0;
    }
  });
  return n;
}

Palette ColourStats::from_cells() {
  // The lists are as long as the histogram, whatever the cells in use: their memory, once
  // touched, stays the same however many colours the movie has.
  if (order_.empty()) {
    order_.resize(Histogram::cells);
    owner_.resize(Histogram::cells);
  }
  Used used{counts_.get(), order_.data(), in_use()};
  // Each box's cells go first to its centre.
  std::vector<Colour> centre;
  for (const Box& box : median_cut(used)) {
    Cluster cl;
    for (std::size_t i = box.lo; i < box.hi; ++i) {
      cl.take(used[i]);
      owner_[used.order[i]] = static_cast<std::uint8_t>(centre.size());
    }
    centre.push_back(mean({cl.n, cl.sum}));
  }
  // k-means takes the cells in the order of their numbers, reading the histogram in the order
  // of its memory; its sums are whole numbers, the same in any order.
  in_use();
  return palette_of(kmeans(used, centre, owner_.data()));
}

}  // namespace reelmint
