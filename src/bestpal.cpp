// Best colour mode. The palette, palcount and index image are exactly those of the plain
// procedure (each pixel compared with all 256 entries, the scan started over from an empty
// table each time the tolerance widens by 5), reached by shortcuts that cannot change a result:
// - a colour met earlier in a pass was matched or stored then, and the table only grows within
//   a pass, so it matches again: only distinct colours in first-occurrence order are looked at,
//   and black, which entry 0 always matches, not at all;
// - entries from palcount on are black like entry 0, so they never decide a match and never
//   win a nearest-entry search, which entry 0 leads;
// - after a failed pass, tolerances that would fail the same way are skipped, and the next pass
//   resumes where its result first departs from the failed one (see next_pass);
// - a colour's nearest entry depends on the colour and the palette only, so it is found once
//   per distinct colour, and only entries near enough to matter are measured (see Reach).
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "colour.h"

namespace reelmint {

namespace {

constexpr int table_size = 256;
constexpr int tolerance_step = 5;
constexpr int far = 999;  // the nearest-entry search's starting distance, beyond every distance

using Colour = std::uint32_t;  // red << 16 | green << 8 | blue

Colour colour_at(const std::uint8_t* p) {
  return static_cast<Colour>(p[2]) << 16 | static_cast<Colour>(p[1]) << 8 | p[0];
}
int red(Colour c) {
  return static_cast<int>(c >> 16);
}
int green(Colour c) {
  return static_cast<int>(c >> 8 & 0xFF);
}
int blue(Colour c) {
  return static_cast<int>(c & 0xFF);
}

// |dr| + |dg| + |db| is the largest |dp| over the four projections r + g + b, r + g - b,
// r - g + b and r - g - b (one per pair of opposite corners), so a colour lies within a distance
// of an entry exactly when all four projections do. Offsets bring each into 0..765.
using Projected = std::array<int, 4>;
constexpr int projected_max = 765;

Projected project(int r, int g, int b) {
  return {r + g + b, r + g - b + 255, r - g + b + 255, r - g - b + 510};
}

// For each projection and each bin of 8 projected values, the set of entries whose projection
// lies within a radius of some value in the bin. ANDing a colour's four sets gives every entry
// within the radius of it, and possibly some up to 7 further, so callers measure the candidates.
class Reach {
 public:
  using Mask = std::array<std::uint64_t, table_size / 64>;

  void clear() {
    for (auto& bins : cell_) bins.fill({});
  }

  void add(int e, const Projected& p, int radius) {
    const auto word = static_cast<std::size_t>(e >> 6);
    const std::uint64_t bit = std::uint64_t{1} << (e & 63);
    for (std::size_t k = 0; k < 4; ++k) {
      const int lo = std::max(p[k] - radius, 0) >> shift;
      const int hi = std::min(p[k] + radius, projected_max) >> shift;
      for (int v = lo; v <= hi; ++v) cell_[k][static_cast<std::size_t>(v)][word] |= bit;
    }
  }

  Mask candidates(const Projected& p) const {
    Mask m;
    for (std::size_t w = 0; w < m.size(); ++w) {
      m[w] = at(0, p)[w] & at(1, p)[w] & at(2, p)[w] & at(3, p)[w];
    }
    return m;
  }

 private:
  static constexpr int shift = 3;
  static constexpr std::size_t bins = (projected_max >> shift) + 1;

  const Mask& at(std::size_t k, const Projected& p) const {
    return cell_[k][static_cast<std::size_t>(p[k] >> shift)];
  }

  std::array<std::array<Mask, bins>, 4> cell_{};
};

// Calls f(e) for each entry of the mask in ascending order until f returns true; returns
// whether one did.
template <typename F>
bool any_of(const Reach::Mask& m, F f) {
  for (std::size_t w = 0; w < m.size(); ++w) {
    for (std::uint64_t bits = m[w]; bits != 0; bits &= bits - 1) {
      if (f(static_cast<int>(w * 64) + std::countr_zero(bits))) return true;
    }
  }
  return false;
}

// Palette entries in separate component arrays, so that a colour's distances to all of them
// are computed side by side.
struct Entries {
  int count = 1;
  std::array<int, table_size> r{}, g{}, b{};

  void set(int e, int cr, int cg, int cb) {
    const auto i = static_cast<std::size_t>(e);
    r[i] = cr;
    g[i] = cg;
    b[i] = cb;
  }
  int distance(int e, int cr, int cg, int cb) const {
    const auto i = static_cast<std::size_t>(e);
    return std::abs(r[i] - cr) + std::abs(g[i] - cg) + std::abs(b[i] - cb);
  }
  // Smallest distance from the colour to entries 0 to upto - 1.
  int nearest_distance(int cr, int cg, int cb, int upto) const {
    int best = far;
    for (std::size_t i = 0; i < static_cast<std::size_t>(upto); ++i) {
      best = std::min(best, std::abs(r[i] - cr) + std::abs(g[i] - cg) + std::abs(b[i] - cb));
    }
    return best;
  }
  // The nearest entry, the lowest-numbered on a tie, measuring them all.
  int nearest(int cr, int cg, int cb) const {
    int best = far;
    int result = 0;
    for (int e = 0; e < count; ++e) {
      const int d = distance(e, cr, cg, cb);
      if (d < best) {
        best = d;
        result = e;
      }
    }
    return result;
  }
};

// Open-addressing hash table of colours, each with a byte of payload. The top byte of a slot
// tags the frame that filled it, so a new frame starts without clearing the table.
class ColourTable {
 public:
  // Makes room for `count` colours and forgets the previous frame's.
  void start(std::size_t count) {
    unsigned bits = 10;
    while ((std::size_t{1} << bits) < 2 * count) ++bits;
    if (bits > bits_) {
      bits_ = bits;
      slots_.assign(std::size_t{1} << bits, 0);
      values_.assign(std::size_t{1} << bits, 0);
      tag_ = 0;
    }
    if (++tag_ > 0xFF) {
      std::fill(slots_.begin(), slots_.end(), 0);
      tag_ = 1;
    }
  }

  // Finds the colour's slot; true when the colour was not there before.
  bool insert(Colour c, std::size_t& slot) {
    const Colour tagged = c | tag_ << 24;
    const std::size_t mask = slots_.size() - 1;
    for (slot = (c * 0x9E3779B1u) >> (32 - bits_);; slot = (slot + 1) & mask) {
      if (slots_[slot] == tagged) return false;
      if (slots_[slot] >> 24 != tag_) {
        slots_[slot] = tagged;
        return true;
      }
    }
  }

  std::uint8_t& value(std::size_t slot) { return values_[slot]; }

 private:
  unsigned bits_ = 0;
  Colour tag_ = 0;
  std::vector<Colour> slots_;
  std::vector<std::uint8_t> values_;
};

// What optpalette keeps between frames so that it allocates nothing once warmed up.
struct Builder {
  ColourTable seen;
  std::vector<Colour> order;  // distinct colours other than black, first occurrence first
  Entries table;
  std::array<std::size_t, table_size> from{};  // where each entry's colour stands in order
  std::array<int, table_size> gap{};           // each entry's distance to the entries before it
  Reach reach;
  int tolerance = 0;

  void collect(const std::uint8_t* rgbbuf, const RawLayout& raw) {
    const std::size_t s = raw.stride();
    const std::size_t pixels = raw.pixels();
    order.clear();
    seen.start(pixels);
    std::size_t slot;
    Colour last = 0;  // a repeat of the previous pixel, or black, needs no look-up
    for (std::size_t k = 0; k < pixels; ++k) {
      const Colour c = colour_at(rgbbuf + k * s);
      if (c != last && seen.insert(c, slot)) order.push_back(c);
      last = c;
    }
    // Black may have been recorded after some other colour; entry 0 always matches it.
    order.erase(std::remove(order.begin(), order.end(), Colour{0}), order.end());
  }

  void paint() {
    reach.clear();
    for (int e = 0; e < table.count; ++e) {
      const auto i = static_cast<std::size_t>(e);
      reach.add(e, project(table.r[i], table.g[i], table.b[i]), tolerance);
    }
  }

  // Takes in order[i], order[i + 1], ... at the current tolerance. Returns the position of the
  // colour that found the table full, with its distance to the entries in `miss`, or
  // order.size() when every colour was taken in.
  std::size_t scan(std::size_t i, int& miss) {
    for (; i < order.size(); ++i) {
      const Colour c = order[i];
      const int cr = red(c), cg = green(c), cb = blue(c);
      const Projected p = project(cr, cg, cb);
      const bool matched = any_of(
          reach.candidates(p), [&](int e) { return table.distance(e, cr, cg, cb) <= tolerance; });
      if (matched) continue;
      const int d = table.nearest_distance(cr, cg, cb, table.count);
      if (table.count == table_size) {
        miss = d;
        return i;
      }
      const auto e = static_cast<std::size_t>(table.count);
      table.set(table.count, cr, cg, cb);
      from[e] = i;
      gap[e] = d;
      reach.add(table.count++, p, tolerance);
    }
    return i;
  }

  // After a pass failed at position `failed` with distance `miss`. A pass at a wider
  // tolerance t makes the same choices as the failed one until the first colour that was stored
  // (or found the table full) at a distance of at most t from the entries before it: colours
  // matched before still match. So every tolerance below the smallest such distance fails the
  // same way, and the first that does not resumes at that colour with the entries before it.
  // Returns the position to resume at.
  std::size_t next_pass(std::size_t failed, int miss) {
    int least = miss;
    // A pass fails only with the table full, so gap holds this pass's values throughout.
    for (std::size_t e = 1; e < table_size; ++e) least = std::min(least, gap[e]);
    tolerance = (least + tolerance_step - 1) / tolerance_step * tolerance_step;
    std::size_t resume = failed;
    for (std::size_t e = 1; e < table_size; ++e) {
      if (gap[e] <= tolerance) {
        table.count = static_cast<int>(e);
        resume = from[e];
        break;
      }
    }
    paint();
    return resume;
  }

  void build(const std::uint8_t* rgbbuf, const RawLayout& raw) {
    collect(rgbbuf, raw);
    table.count = 1;
    tolerance = 0;
    paint();
    int miss = 0;
    for (std::size_t i = scan(0, miss); i < order.size(); i = scan(i, miss)) {
      i = next_pass(i, miss);
    }
  }
};

// What convert2 keeps between frames.
struct Mapper {
  ColourTable seen;
  Entries table;
  Reach reach;
  int radius = -1;  // every colour with an entry within it has its nearest one among the
                    // Reach candidates; -1 when Reach is not used

  void prepare(const Palette& palette) {
    const auto& entry = palette.entry;
    int count = table_size;
    while (count > 1 && entry[static_cast<std::size_t>(count - 1)] == entry[0]) --count;
    table.count = count;
    bool in_range = true;
    for (int e = 0; e < count; ++e) {
      const auto& c = entry[static_cast<std::size_t>(e)];
      table.set(e, c[0], c[1], c[2]);
      in_range =
          in_range && std::all_of(c.begin(), c.end(), [](int v) { return v >= 0 && v <= 255; });
    }
    radius = -1;
    if (!in_range) return;
    // Entries closer together than this leave no colour of the frame that built the palette
    // further from its nearest entry (see optpalette's final tolerance); any radius is exact.
    int spacing = far;
    for (int e = 1; e < count; ++e) {
      const auto i = static_cast<std::size_t>(e);
      spacing = std::min(spacing, table.nearest_distance(table.r[i], table.g[i], table.b[i], e));
    }
    radius = spacing - 1;
    reach.clear();
    for (int e = 0; e < count; ++e) {
      const auto i = static_cast<std::size_t>(e);
      reach.add(e, project(table.r[i], table.g[i], table.b[i]), radius);
    }
  }

  std::uint8_t nearest(Colour c) const {
    const int cr = red(c), cg = green(c), cb = blue(c);
    if (radius >= 0) {
      int best = far;
      int result = 0;
      any_of(reach.candidates(project(cr, cg, cb)), [&](int e) {
        const int d = table.distance(e, cr, cg, cb);
        if (d < best) {
          best = d;
          result = e;
        }
        return false;
      });
      if (best <= radius) return static_cast<std::uint8_t>(result);
    }
    return static_cast<std::uint8_t>(table.nearest(cr, cg, cb));
  }
};

Builder& builder() {
  thread_local Builder b;
  return b;
}

Mapper& mapper() {
  thread_local Mapper m;
  return m;
}

}  // namespace

void optpalette(const std::uint8_t* rgbbuf, const RawLayout& raw, Palette& palette) {
  Builder& b = builder();
  b.build(rgbbuf, raw);
  palette.palcount = b.table.count;
  for (std::size_t e = 0; e < table_size; ++e) {
    palette.entry[e] = e < static_cast<std::size_t>(b.table.count)
                           ? std::array<std::int32_t, 3>{b.table.r[e], b.table.g[e], b.table.b[e]}
                           : std::array<std::int32_t, 3>{0, 0, 0};
  }
}

void convert2(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const RawLayout& raw,
              const Palette& palette) {
  Mapper& m = mapper();
  m.prepare(palette);
  m.seen.start(raw.pixels());
  const std::size_t s = raw.stride();
  std::size_t slot;
  for (int y = 0; y < raw.height; ++y) {
    const std::uint8_t* p = rgbbuf + raw.row(y);
    for (int x = 0; x < raw.width; ++x, p += s) {
      const Colour c = colour_at(p);
      if (m.seen.insert(c, slot)) m.seen.value(slot) = m.nearest(c);
      *idxbuf++ = m.seen.value(slot);
    }
  }
}

}  // namespace reelmint
