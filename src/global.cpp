#include "global.h"

#include <algorithm>
#include <limits>

namespace reelmint {

namespace {

constexpr int cell_bits = 6;  // histogram levels per channel: 64
constexpr int levels = 1 << cell_bits;

using Colour = std::array<int, 3>;  // red, green, blue
using Point = std::array<double, 3>;

// Entries sorted along one channel, so that a search can stop once that channel alone is
// farther off than the best entry found.
template <class T>
struct Sorted {
  int axis = 0;
  std::vector<std::array<T, 3>> at;
  std::vector<int> number;  // each entry's own number
};

// Sorts along the channel of the widest range, keeping the numbering order among equals.
template <class T>
Sorted<T> sort_entries(const std::vector<std::array<T, 3>>& entries) {
  Sorted<T> s;
  T range = -1;
  for (int c = 0; c < 3; ++c) {
    T lo = std::numeric_limits<T>::max(), hi = std::numeric_limits<T>::lowest();
    for (const auto& e : entries) {
      lo = std::min(lo, e[c]);
      hi = std::max(hi, e[c]);
    }
    if (hi - lo > range) {
      range = hi - lo;
      s.axis = c;
    }
  }
  for (std::size_t i = 0; i < entries.size(); ++i) s.number.push_back(static_cast<int>(i));
  std::stable_sort(s.number.begin(), s.number.end(), [&](int a, int b) {
    return entries[static_cast<std::size_t>(a)][s.axis] <
           entries[static_cast<std::size_t>(b)][s.axis];
  });
  for (const int n : s.number) s.at.push_back(entries[static_cast<std::size_t>(n)]);
  return s;
}

// The number of the entry nearest c among n sorted entries, the lowest on a tie. The search
// starts at sorted entry `start` (the first at or above c along the axis) and walks both ways
// while the axis distance alone can still tie the best.
template <class T>
int closest(const std::array<T, 3>* at, const int* number, std::size_t n, int axis,
            std::size_t start, const std::array<T, 3>& c) {
  T best = std::numeric_limits<T>::max();
  int found = std::numeric_limits<int>::max();
  auto consider = [&](std::size_t i) {
    const auto& e = at[i];
    const T dr = e[0] - c[0], dg = e[1] - c[1], db = e[2] - c[2];
    const T d = dr * dr + dg * dg + db * db;
    if (d < best || (d == best && number[i] < found)) {
      best = d;
      found = number[i];
    }
  };
  const auto a = static_cast<std::size_t>(axis);
  std::size_t up = start, down = start;
  bool upward = up<n, downward = down> 0;
  while (upward || downward) {
    if (upward) {
      const T d = at[up][a] - c[a];
      if (d * d > best) {
        upward = false;
      } else {
        consider(up);
        upward = ++up < n;
      }
    }
    if (downward) {
      const T d = c[a] - at[down - 1][a];
      if (d * d > best) {
        downward = false;
      } else {
        consider(down - 1);
        downward = --down > 0;
      }
    }
  }
  return found;
}

// A histogram cell in use: its count, colour sums and place in the histogram.
struct Item {
  std::uint64_t n;
  std::array<std::uint64_t, 3> sum;
  Colour at;   // cell coordinates, 0 to 63
  double q;    // |sum|^2 / n, the cell's share of the sum of squares of the cell means
  Point mean;  // sum / n
};

// The rounded mean of sums over n.
int rounded(std::uint64_t sum, std::uint64_t n) {
  return static_cast<int>(sum / n + (sum % n * 2 >= n ? 1 : 0));
}

double squared(const std::array<double, 3>& s) {
  return s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
}

// Items [lo, hi) of the histogram, and their squared error about their mean.
struct Box {
  std::size_t lo, hi;
  double error;
};

double box_error(const std::vector<Item>& items, std::size_t lo, std::size_t hi) {
  double n = 0, q = 0;
  std::array<double, 3> s{};
  for (std::size_t i = lo; i < hi; ++i) {
    n += static_cast<double>(items[i].n);
    q += items[i].q;
    for (int c = 0; c < 3; ++c) s[c] += static_cast<double>(items[i].sum[c]);
  }
  return q - squared(s) / n;
}

// Cuts a box in two along the channel and level where the two halves' squared error is least
// (the most of |S_left|^2 / N_left + |S_right|^2 / N_right), reordering its items so that the
// first half comes first. Returns where the second half begins, or lo when it cannot be cut.
std::size_t cut(std::vector<Item>& items, const Box& box) {
  struct Slab {
    double n = 0;
    std::array<double, 3> s{};
  };
  std::array<std::array<Slab, levels>, 3> slab{};
  for (std::size_t i = box.lo; i < box.hi; ++i) {
    const Item& it = items[i];
    for (int c = 0; c < 3; ++c) {
      Slab& sl = slab[c][static_cast<std::size_t>(it.at[c])];
      sl.n += static_cast<double>(it.n);
      for (int k = 0; k < 3; ++k) sl.s[k] += static_cast<double>(it.sum[k]);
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
    for (int t = 1; t < levels; ++t) {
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
  const auto mid = std::partition(items.begin() + static_cast<std::ptrdiff_t>(box.lo),
                                  items.begin() + static_cast<std::ptrdiff_t>(box.hi),
                                  [&](const Item& it) { return it.at[axis] < level; });
  return static_cast<std::size_t>(mid - items.begin());
}

// Splits the histogram into at most 256 boxes, each time the box of the largest error.
std::vector<Box> median_cut(std::vector<Item>& items) {
  std::vector<Box> boxes = {{0, items.size(), box_error(items, 0, items.size())}};
  while (boxes.size() < 256) {
    std::size_t worst = 0;
    for (std::size_t b = 1; b < boxes.size(); ++b) {
      if (boxes[b].error > boxes[worst].error) worst = b;
    }
    const Box box = boxes[worst];
    if (box.error <= 0 || box.hi - box.lo < 2) break;
    const std::size_t mid = cut(items, box);
    if (mid == box.lo) {
      boxes[worst].error = 0;
      continue;
    }
    boxes[worst] = {box.lo, mid, box_error(items, box.lo, mid)};
    boxes.push_back({mid, box.hi, box_error(items, mid, box.hi)});
  }
  return boxes;
}

// Sums of the items assigned to one entry.
struct Cluster {
  std::uint64_t n = 0;
  std::array<std::uint64_t, 3> sum{};
  void take(const Item& it) {
    n += it.n;
    for (int c = 0; c < 3; ++c) sum[c] += it.sum[c];
  }
};

constexpr int kmeans_rounds = 8;

// Lloyd's rounds over the cells, each cell going whole to the centre nearest its mean; stops
// early once no cell moves. The entries are the rounded means of the final clusters.
std::vector<Colour> kmeans(const std::vector<Item>& items, std::vector<Point> centre) {
  std::vector<int> owner(items.size(), -1);
  std::vector<Cluster> cluster;
  for (int round = 0; round < kmeans_rounds; ++round) {
    const Sorted<double> sorted = sort_entries(centre);
    cluster.assign(centre.size(), {});
    bool moved = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const Point& m = items[i].mean;
      const auto a = static_cast<std::size_t>(sorted.axis);
      const auto start = std::lower_bound(sorted.at.begin(), sorted.at.end(), m[a],
                                          [a](const Point& e, double v) { return e[a] < v; });
      const int k = closest(sorted.at.data(), sorted.number.data(), sorted.at.size(), sorted.axis,
                            static_cast<std::size_t>(start - sorted.at.begin()), m);
      moved = moved || owner[i] != k;
      owner[i] = k;
      cluster[static_cast<std::size_t>(k)].take(items[i]);
    }
    if (!moved) break;
    for (std::size_t k = 0; k < centre.size(); ++k) {
      const Cluster& cl = cluster[k];
      if (cl.n == 0) continue;
      for (int c = 0; c < 3; ++c) {
        centre[k][c] = static_cast<double>(cl.sum[c]) / static_cast<double>(cl.n);
      }
    }
  }
  std::vector<Colour> entries;
  for (std::size_t k = 0; k < centre.size(); ++k) {
    const Cluster& cl = cluster[k];
    Colour e;
    for (int c = 0; c < 3; ++c) {
      e[c] = cl.n > 0 ? rounded(cl.sum[c], cl.n)
                      : std::clamp(static_cast<int>(centre[k][c] + 0.5), 0, 255);
    }
    entries.push_back(e);
  }
  return entries;
}

Palette palette_of(const std::vector<Colour>& entries) {
  Palette p;
  for (std::size_t i = 0; i < entries.size(); ++i) p.entry[i] = entries[i];
  p.palcount = std::max<int>(1, static_cast<int>(entries.size()));
  return p;
}

}  // namespace

ColourStats::ColourStats() : cells_(std::size_t{1} << (3 * cell_bits)) {}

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
  const std::size_t stride = raw.stride();
  Cell* cells = cells_.data();
  std::uint32_t last = 1u << 24;  // no colour
  for (int y = 0; y < raw.height; ++y) {
    const std::uint8_t* px = rgbbuf + raw.row(y);
    for (int x = 0; x < raw.width; ++x, px += stride) {
      const std::uint32_t r = px[2], g = px[1], b = px[0];
      Cell& cell = cells[(r >> 2) << 12 | (g >> 2) << 6 | b >> 2];
      cell.n += weight;
      cell.sum[0] += weight * r;
      cell.sum[1] += weight * g;
      cell.sum[2] += weight * b;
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
  for (const std::uint32_t c : colours) {
    entries.push_back(
        {static_cast<int>(c >> 16), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF)});
  }
  return palette_of(entries);
}

Palette ColourStats::from_cells() const {
  std::vector<Item> items;
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    const Cell& cell = cells_[i];
    if (cell.n == 0) continue;
    Item it{cell.n, cell.sum, {}, 0, {}};
    const double n = static_cast<double>(cell.n);
    for (int c = 0; c < 3; ++c) {
      it.at[c] = static_cast<int>(i >> (cell_bits * (2 - c))) & (levels - 1);
      it.mean[c] = static_cast<double>(cell.sum[c]) / n;
    }
    it.q = squared({static_cast<double>(cell.sum[0]), static_cast<double>(cell.sum[1]),
                    static_cast<double>(cell.sum[2])}) /
           n;
    items.push_back(it);
  }
  std::vector<Point> centre;
  for (const Box& box : median_cut(items)) {
    Cluster cl;
    for (std::size_t i = box.lo; i < box.hi; ++i) cl.take(items[i]);
    Point p;
    for (int c = 0; c < 3; ++c) p[c] = static_cast<double>(cl.sum[c]) / static_cast<double>(cl.n);
    centre.push_back(p);
  }
  return palette_of(kmeans(items, centre));
}

Nearest::Nearest(const Palette& palette) {
  std::vector<Colour> entries(palette.entry.begin(), palette.entry.begin() + palette.palcount);
  Sorted<int> s = sort_entries(entries);
  axis_ = s.axis;
  sorted_ = std::move(s.at);
  number_ = std::move(s.number);
  std::size_t i = 0;
  for (int v = 0; v <= 256; ++v) {
    while (i < sorted_.size() && sorted_[i][static_cast<std::size_t>(axis_)] < v) ++i;
    from_[static_cast<std::size_t>(v)] = static_cast<std::uint16_t>(i);
  }
}

std::uint8_t Nearest::find(int r, int g, int b) const {
  const Colour c = {r, g, b};
  const std::size_t start = from_[static_cast<std::size_t>(c[static_cast<std::size_t>(axis_)])];
  return static_cast<std::uint8_t>(
      closest(sorted_.data(), number_.data(), sorted_.size(), axis_, start, c));
}

void Nearest::map(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const RawLayout& raw) {
  const std::size_t stride = raw.stride();
  for (int y = 0; y < raw.height; ++y, idxbuf += raw.width) {
    const std::uint8_t* px = rgbbuf + raw.row(y);
    for (int x = 0; x < raw.width; ++x, px += stride) {
      const std::uint32_t colour = std::uint32_t{px[2]} << 16 | std::uint32_t{px[1]} << 8 | px[0];
      std::uint64_t& slot = cache_[(colour * 2654435761u) >> 20];
      if (slot >> 8 != (std::uint64_t{1} << 24 | colour)) {
        slot = (std::uint64_t{1} << 32) | std::uint64_t{colour} << 8 | find(px[2], px[1], px[0]);
      }
      idxbuf[x] = static_cast<std::uint8_t>(slot);
    }
  }
}

Global::Global(const Stream& s)
    : frames_(s.frames),
      width_(s.width),
      height_(rows(s)),
      dib_(s.format == "dib "),
      raw_{s.width, rows(s), dib_ ? s.bits : 24, dib_ ? s.height < 0 : true},
      decoded_(dib_ ? 0 : raw_.pixels()) {}

const std::uint8_t* Global::picture(const std::uint8_t* payload, std::size_t size) {
  if (dib_) return payload;
  decode_msvc(payload, size, decoded_.data(), width_, height_);
  return reinterpret_cast<const std::uint8_t*>(decoded_.data());
}

void Global::gather(Movie& movie, const Reader& in, std::size_t rawsize) {
  std::vector<std::uint8_t> framebuf(rawsize + Movie::lookahead);
  std::vector<std::uint8_t> firstbuf(rawsize);
  std::size_t firstsize = rawsize;
  ColourStats stats;
  // Passes 0 to frames - 1 are the movie's frames; the last pass is the loop frame.
  for (std::int64_t pass = 0; pass <= frames_; ++pass) {
    std::size_t size;
    std::uint64_t weight = 1;
    if (pass == frames_) {
      std::copy_n(firstbuf.begin(), firstsize, framebuf.begin());
      size = firstsize;
    } else {
      size = movie.next(framebuf.data());
      if (pass == 0) {
        std::copy_n(framebuf.begin(), size, firstbuf.begin());
        firstsize = size;
      }
      // From here on each frame brings the same payload again, which paints the same picture.
      if (in.ended()) {
        weight = static_cast<std::uint64_t>(frames_ - pass);
        pass = frames_ - 1;
      }
    }
    stats.add(picture(framebuf.data(), size), raw_, weight);
  }
  palette_ = stats.palette();
  nearest_ = std::make_unique<Nearest>(palette_);
  // The second pass decodes from a black picture again.
  std::fill(decoded_.begin(), decoded_.end(), Bgr{});
}

void Global::convert(const std::uint8_t* payload, std::size_t size, std::uint8_t* idxbuf) {
  nearest_->map(picture(payload, size), idxbuf, raw_);
}

bool reread(const std::string& name, const Stream& s, Reread& again) {
  again.file = open_file(name.c_str(), "rb");
  if (!again.file) return false;
  again.in = std::make_unique<Reader>(again.file.get());
  std::ostream quiet(nullptr);  // the walk's lines were shown the first time
  Stream t;
  if (walk_header(*again.in, t, quiet) == Walk::not_avi) return false;
  return t.atmovi && t.frames == s.frames && t.width == s.width && t.height == s.height &&
         t.bits == s.bits && t.compression == s.compression && t.vidstream == s.vidstream;
}

}  // namespace reelmint
