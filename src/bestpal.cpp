// Best colour mode. The palette, palcount and index image are exactly those of the plain
// procedure (each pixel compared with all 256 entries, the scan started over from an empty
// table each time the tolerance widens by 5), reached by shortcuts that cannot change a result:
// - a colour met earlier in a pass was matched or stored then, and the table only grows within
//   a pass, so it matches again: only the colours in first-occurrence order are looked at (a few
//   of them twice, which changes nothing), and black, which entry 0 always matches, not at all;
// - entries from palcount on are black like entry 0, so they never decide a match and never
//   win a nearest-entry search, which entry 0 leads;
// - after a failed pass, tolerances that would fail the same way are skipped, and the next pass
//   resumes where its result first departs from the failed one (see Builder::next_pass);
// - a colour's nearest entry depends on the colour and the palette only, so it is found once
//   per listed colour, among the entries that Reach lists as near enough to matter, or, where
//   the processor has AVX-512, by measuring all entries at once.
#include "bestpal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "split.h"

namespace reelmint {

namespace {

constexpr int table_size = 256;
constexpr int tolerance_step = 5;
constexpr int far = 999;  // the nearest-entry search's starting distance, beyond every distance

using Colour = Split::Colour;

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

// Palette entries in separate component arrays, so that distances to all of them are computed
// side by side. The first `count` are in use.
class Entries {
 public:
  int count() const { return count_; }
  void resize(int count) { count_ = count; }

  void set(int e, int cr, int cg, int cb) {
    const auto i = static_cast<std::size_t>(e);
    r_[i] = cr;
    g_[i] = cg;
    b_[i] = cb;
  }
  void set(int e, Colour c) { set(e, red(c), green(c), blue(c)); }
  std::array<std::int32_t, 3> entry(int e) const {
    const auto i = static_cast<std::size_t>(e);
    return {r_[i], g_[i], b_[i]};
  }
  Projected projected(int e) const {
    const auto i = static_cast<std::size_t>(e);
    return project(r_[i], g_[i], b_[i]);
  }

  int distance(int e, int cr, int cg, int cb) const {
    const auto i = static_cast<std::size_t>(e);
    return std::abs(r_[i] - cr) + std::abs(g_[i] - cg) + std::abs(b_[i] - cb);
  }
  // Distance between entries e and k.
  int between(int e, int k) const {
    const auto i = static_cast<std::size_t>(k);
    return distance(e, r_[i], g_[i], b_[i]);
  }
  // Smallest distance from the colour to entries 0 to upto - 1.
  int nearest_distance(int cr, int cg, int cb, int upto) const {
    int best = far;
    for (int e = 0; e < upto; ++e) best = std::min(best, distance(e, cr, cg, cb));
    return best;
  }
  // Smallest distance from entry e to the entries before it.
  int gap(int e) const {
    const auto i = static_cast<std::size_t>(e);
    return nearest_distance(r_[i], g_[i], b_[i], e);
  }
  // The nearest of all entries, the lowest-numbered on a tie: distance and number packed in one
  // key, so that the smallest key decides both. A distance from far on never wins.
  int nearest(int cr, int cg, int cb) const {
    int best = far << 8;
    for (int e = 0; e < count_; ++e)
      best = std::min(best, std::min(distance(e, cr, cg, cb), far) << 8 | e);
    return best & 0xFF;
  }

 private:
  int count_ = 1;
  std::array<int, table_size> r_{}, g_{}, b_{};
};

#ifdef REELMINT_WIDE
// Entries' components as bytes, 64 entries to a vector, for the AVX-512 forms: with saturating
// sums, a distance of 255 or more reads 255, and smaller ones are exact.
class Lanes {
 public:
  void set(int e, int cr, int cg, int cb) {
    const auto i = static_cast<std::size_t>(e);
    r_[i] = static_cast<std::uint8_t>(cr);
    g_[i] = static_cast<std::uint8_t>(cg);
    b_[i] = static_cast<std::uint8_t>(cb);
  }
  // Makes entries from e on black.
  void clear(int e) {
    for (auto* a : {&r_, &g_, &b_}) std::fill(a->begin() + e, a->end(), std::uint8_t{0});
  }
  // Distances from a colour, its components broadcast, to entries 64w to 64w + 63.
  [[gnu::target(REELMINT_WIDE_TARGET)]] __m512i distances(std::size_t w, __m512i cr, __m512i cg,
                                                          __m512i cb) const {
    return _mm512_adds_epu8(_mm512_adds_epu8(diff(r_, w, cr), diff(g_, w, cg)), diff(b_, w, cb));
  }

 private:
  [[gnu::target(REELMINT_WIDE_TARGET)]] static __m512i diff(
      const std::array<std::uint8_t, table_size>& a, std::size_t w, __m512i c) {
    const __m512i e = _mm512_load_si512(a.data() + 64 * w);
    return _mm512_sub_epi8(_mm512_max_epu8(e, c), _mm512_min_epu8(e, c));
  }

  alignas(64) std::array<std::uint8_t, table_size> r_{}, g_{}, b_{};
};
#endif

// For each projection and each projected value, the set of entries whose projection lies within
// a radius of that value. ANDing a colour's four sets gives exactly the entries within the
// radius of the colour.
class Reach {
 public:
  using Mask = std::array<std::uint64_t, table_size / 64>;

  // Lists entries 0 to count - 1, each for the radius that radius(e) gives; none for a
  // negative one.
  template <typename Radius>
  void fill(const Entries& table, Radius radius) {
    std::fill(cells_.begin(), cells_.end(), std::uint64_t{0});
    int runs = 0;
    for (int e = 0; e < table.count(); ++e) runs += 2 * radius(e) + 1;
    if (runs < static_cast<int>(4 * bins)) {
      for (int e = 0; e < table.count(); ++e) add(e, table.projected(e), radius(e));
      return;
    }
    // Each entry's run of values is marked at its two ends, then a running XOR spreads it.
    for (int e = 0; e < table.count(); ++e) {
      const int r = radius(e);
      if (r < 0) continue;
      const Projected p = table.projected(e);
      for (std::size_t k = 0; k < 4; ++k) {
        flip(k, low(p[k], r), e);
        flip(k, high(p[k], r) + 1, e);
      }
    }
    for (std::size_t k = 0; k < 4; ++k) {
      for (std::size_t w = 0; w < words; ++w) {
        std::uint64_t* const run = row(k, w);
        for (std::size_t v = 1; v < bins; ++v) run[v] ^= run[v - 1];
      }
    }
  }
  void fill(const Entries& table, int radius) {
    fill(table, [radius](int) { return radius; });
  }

  void add(int e, const Projected& p, int radius) {
    const auto w = static_cast<std::size_t>(e >> 6);
    for (std::size_t k = 0; k < 4 && radius >= 0; ++k) {
      std::uint64_t* const run = row(k, w);
      const std::size_t hi = high(p[k], radius);
      for (std::size_t v = low(p[k], radius); v <= hi; ++v) run[v] |= bit(e);
    }
  }

  Mask near(const Projected& p) const {
    Mask m;
    for (std::size_t w = 0; w < words; ++w) {
      m[w] = at(0, w, p) & at(1, w, p) & at(2, w, p) & at(3, w, p);
    }
    return m;
  }
  // Whether any entry is near, when none from count on is listed: the words above them, empty,
  // are not looked at.
  bool any_near(const Projected& p, int count) const {
    std::uint64_t any = 0;
    const auto used = static_cast<std::size_t>(count + 63) / 64;
    for (std::size_t w = 0; w < used; ++w) {
      any |= at(0, w, p) & at(1, w, p) & at(2, w, p) & at(3, w, p);
    }
    return any != 0;
  }

 private:
  static constexpr std::size_t words = table_size / 64;
  static constexpr std::size_t bins = projected_max + 2;  // one more for the end marks

  static std::size_t low(int v, int radius) {
    return static_cast<std::size_t>(std::max(v - radius, 0));
  }
  static std::size_t high(int v, int radius) {
    return static_cast<std::size_t>(std::min(v + radius, projected_max));
  }
  static std::uint64_t bit(int e) { return std::uint64_t{1} << (e & 63); }

  // Each projection's values for one word of entries side by side, so that adding an entry
  // sets one contiguous run per projection.
  std::uint64_t* row(std::size_t k, std::size_t w) { return &cells_[(k * words + w) * bins]; }
  std::uint64_t at(std::size_t k, std::size_t w, const Projected& p) const {
    return cells_[(k * words + w) * bins + static_cast<std::size_t>(p[k])];
  }
  void flip(std::size_t k, std::size_t v, int e) {
    row(k, static_cast<std::size_t>(e >> 6))[v] ^= bit(e);
  }

  std::vector<std::uint64_t> cells_ = std::vector<std::uint64_t>(4 * words * bins);
};

// optpalette's working state, kept between frames so that it allocates nothing once warmed up.
class Builder {
 public:
  void build(std::span<const Colour> colours, bool avx512) {
    built_ = true;
    wide_ = avx512;
    table_.resize(1);
    tolerance_ = 0;
    relist();
    for (std::size_t i = scan(colours, 0); i < colours.size(); i = scan(colours, i)) {
      i = next_pass(colours, i);
    }
  }

  // The palette of the last build: entries 0 to count - 1 as in the table, black from there on.
  void fill(Palette& palette) const {
    palette.palcount = table_.count();
    for (int e = 0; e < table_size; ++e) palette.entry[static_cast<std::size_t>(e)] = built(e);
  }

  // The last build's final Reach, when it made this palette and kept one (its AVX-512 form keeps
  // lanes instead): it lists the entries within the final tolerance.
  const Reach* reach_for(const Palette& palette) const {
    return !wide_ && made(palette) ? &reach_ : nullptr;
  }
  int tolerance() const { return tolerance_; }

 private:
  std::array<std::int32_t, 3> built(int e) const {
    return e < table_.count() ? table_.entry(e) : std::array<std::int32_t, 3>{};
  }

  // Whether the palette is the one the last build made.
  bool made(const Palette& palette) const {
    if (!built_ || palette.palcount != table_.count()) return false;
    for (int e = 0; e < table_size; ++e) {
      if (palette.entry[static_cast<std::size_t>(e)] != built(e)) return false;
    }
    return true;
  }

  // Lists the table's entries afresh for the scan, at the current tolerance.
  void relist() {
#ifdef REELMINT_WIDE
    if (wide_) return lanes_.clear(table_.count());
#endif
    reach_.fill(table_, tolerance_);
  }

  // Adds colours[i] as the next entry.
  void take(std::span<const Colour> colours, std::size_t i) {
    from_[static_cast<std::size_t>(table_.count())] = i;
    table_.set(table_.count(), colours[i]);
    table_.resize(table_.count() + 1);
  }

  // Takes in colours[i], colours[i + 1], ... at the current tolerance. Returns the position of
  // the colour that found the table full, or colours.size() when every colour was taken in.
  std::size_t scan(std::span<const Colour> colours, std::size_t i) {
#ifdef REELMINT_WIDE
    if (wide_) return scan_wide(colours, i);
#endif
    for (; i < colours.size(); ++i) {
      const Colour c = colours[i];
      const Projected p = project(red(c), green(c), blue(c));
      if (c == 0 || reach_.any_near(p, table_.count())) continue;
      if (table_.count() == table_size) return i;
      reach_.add(table_.count(), p, tolerance_);
      take(colours, i);
    }
    return i;
  }

#ifdef REELMINT_WIDE
  // scan, comparing each colour with all entries side by side, while entries from count on are
  // black like entry 0, so that they do not change whether one is near. Distances that read 255
  // exceed the tolerance, which stays far below: a pass at t fails only with 256 entries more
  // than t apart, whose disjoint balls of radius t / 2 would need more room than the cube grown
  // by t / 2 has for t above 102, and next_pass widens a failed t by at most 5 or to the least
  // distance among 257 colours, which the same count bounds.
  std::size_t scan_wide(std::span<const Colour> colours, std::size_t i) {
    while (true) {
      const int blocks = std::min(table_.count() / 64 + 1, 4);
      i = by_blocks(blocks, [&](auto n) { return scan_blocks<n>(colours, i); });
      if (blocks == 4 || i == colours.size()) return i;
    }
  }

  // scan_wide while the entries fit in `blocks` vectors: returns when they fill them, unless
  // they are all.
  template <std::size_t blocks>
  [[gnu::target(REELMINT_WIDE_TARGET)]] std::size_t scan_blocks(std::span<const Colour> colours,
                                                                std::size_t i) {
    const __m512i t = _mm512_set1_epi8(static_cast<char>(tolerance_));
    for (; i < colours.size(); ++i) {
      const Colour c = colours[i];
      if (c == 0) continue;
      const __m512i cr = _mm512_set1_epi8(static_cast<char>(red(c)));
      const __m512i cg = _mm512_set1_epi8(static_cast<char>(green(c)));
      const __m512i cb = _mm512_set1_epi8(static_cast<char>(blue(c)));
      __mmask64 near = 0;
      for (std::size_t w = 0; w < blocks; ++w) {
        near |= _mm512_cmple_epu8_mask(lanes_.distances(w, cr, cg, cb), t);
      }
      if (near != 0) continue;
      if (table_.count() == table_size) return i;
      lanes_.set(table_.count(), red(c), green(c), blue(c));
      take(colours, i);
      if (blocks < 4 && table_.count() == 64 * blocks) return i + 1;
    }
    return i;
  }
#endif

  // After a pass failed at position `failed`, with the table full. A pass at a wider tolerance
  // t makes the same choices as the failed one until the first colour that was stored (or found
  // the table full) at a distance of at most t from the entries before it: colours matched before
  // still match. So every tolerance below the smallest such distance fails the same way, and the
  // first that does not resumes at that colour with the entries before it. Returns the position
  // to resume at.
  std::size_t next_pass(std::span<const Colour> colours, std::size_t failed) {
    // All such distances exceed the tolerance, so one within the next step decides it, and
    // that is usually found among the first few entries.
    const int step = tolerance_ + tolerance_step;
    std::array<int, table_size> gap{};
    int least = far;
    int resume = 0;
    for (int e = 1; e < table_size && resume == 0; ++e) {
      const auto i = static_cast<std::size_t>(e);
      gap[i] = table_.gap(e);
      least = std::min(least, gap[i]);
      if (gap[i] <= step) resume = e;
    }
    if (resume == 0) {
      const Colour c = colours[failed];
      least = std::min(least, table_.nearest_distance(red(c), green(c), blue(c), table_size));
    }
    tolerance_ = (least + tolerance_step - 1) / tolerance_step * tolerance_step;
    for (int e = 1; e < table_size && resume == 0; ++e) {
      if (gap[static_cast<std::size_t>(e)] <= tolerance_) resume = e;
    }
    if (resume > 0) table_.resize(resume);
    relist();
    return resume > 0 ? from_[static_cast<std::size_t>(resume)] : failed;
  }

  Entries table_;
  std::array<std::size_t, table_size> from_{};  // where each entry's colour stands in the list
  Reach reach_;
  int tolerance_ = 0;
  bool built_ = false;  // whether build has run
  bool wide_ = false;   // whether it ran the AVX-512 form, which keeps lanes instead of reach
#ifdef REELMINT_WIDE
  Lanes lanes_;
#endif
};

// convert2's working state.
class Mapper {
 public:
  Mapper() = default;
  Mapper(const Mapper&) = delete;  // candidates_ may point at the mapper's own reach_
  Mapper& operator=(const Mapper&) = delete;

  // Readies the search for the palette's nearest entries; `builder` made it if its last build
  // did.
  void prepare(const Palette& palette, const Builder& builder, bool wide) {
    const bool in_range = take(palette);
#ifdef REELMINT_WIDE
    // Measuring against all entries needs nothing more; entries from count on are copies of
    // entry 0, which never win.
    by_lanes_ = wide && in_range;
    if (by_lanes_) return fill_lanes();
#else
    (void)wide;
#endif
    measure_isolation();
    radius_ = -1;
    if (!in_range) return;
    pick_candidates(palette, builder);
    // Within d of entry e, another entry lies at least isolation - d away, so for 2d below the
    // isolation e is nearer than all others. These balls do not overlap.
    own_.fill(table_, [&](int e) {
      const int i = isolation_[static_cast<std::size_t>(e)];
      return i > 0 ? (i - 1) / 2 : -1;
    });
  }

  // The nearest entry of each colour, the list shared out in parts among the workers.
  void find_all(std::span<const Colour> colours, Workers* workers) {
    nearest_.resize(colours.size());
    rest_.resize(colours.size());
    const std::size_t size = colours.size();
    const int most = static_cast<int>(std::min<std::size_t>(256, size / least_part));
    const int parts = workers ? std::clamp(most, 1, workers->count()) : 1;
    const auto part = [&](int k) {
      const auto n = static_cast<std::size_t>(k);
      const auto all = static_cast<std::size_t>(parts);
      find_part(colours, size * n / all, size * (n + 1) / all);
    };
    if (parts > 1) {
      workers->run(parts, part);
    } else {
      part(0);
    }
  }

  // The nearest entry of each listed colour, as find_all found them.
  const std::uint8_t* nearest() const {
    return nearest_.data();
  }

 private:
  // Parts of fewer colours would cost more in waking threads than they save.
  static constexpr std::size_t least_part = std::size_t{1} << 14;

  // find_all for colours first to end - 1. Colours in an entry's own ball are settled first,
  // without branching on the colours, so that their look-ups overlap; the others are left in
  // `rest` for find to measure.
  void find_part(std::span<const Colour> colours, std::size_t first, std::size_t end) {
#ifdef REELMINT_WIDE
    if (by_lanes_) {
      return by_blocks((table_.count() + 63) / 64,
                       [&](auto n) { find_all_wide<n>(colours, first, end); });
    }
#endif
    std::size_t left = first;
    for (std::size_t i = first; i < end; ++i) {
      const Colour c = colours[i];
      Reach::Mask mine{};
      if (radius_ >= 0) mine = own_.near(project(red(c), green(c), blue(c)));
      // Own balls do not overlap, so at most one bit is set.
      int e = 0;
      for (std::size_t w = 0; w < mine.size(); ++w) {
        e += mine[w] != 0 ? static_cast<int>(w * 64) + std::countr_zero(mine[w]) : 0;
      }
      nearest_[i] = static_cast<std::uint8_t>(e);
      rest_[left] = i;
      left += (mine[0] | mine[1] | mine[2] | mine[3]) == 0 ? 1 : 0;
    }
    for (std::size_t k = first; k < left; ++k) nearest_[rest_[k]] = find(colours[rest_[k]]);
  }

  // Takes the palette's entries. Trailing copies of entry 0 never win: entry 0 comes first at
  // the same distance. False when a component lies outside 0 to 255.
  bool take(const Palette& palette) {
    const auto& entry = palette.entry;
    int count = table_size;
    while (count > 1 && entry[static_cast<std::size_t>(count - 1)] == entry[0]) --count;
    table_.resize(count);
    bool in_range = true;
    for (int e = 0; e < table_size; ++e) {
      const auto& c = entry[static_cast<std::size_t>(e)];
      table_.set(e, c[0], c[1], c[2]);
      for (const int v : c) in_range = in_range && v >= 0 && v <= 255;
    }
    return in_range;
  }

  // Each entry's distance to the nearest other one in use.
  void measure_isolation() {
    isolation_.fill(far);
    for (int e = 1; e < table_.count(); ++e) {
      int least = far;
      for (int j = 0; j < e; ++j) {
        const int d = table_.between(j, e);
        auto& other = isolation_[static_cast<std::size_t>(j)];
        other = std::min(other, d);
        least = std::min(least, d);
      }
      isolation_[static_cast<std::size_t>(e)] = least;
    }
  }

  // Entries of optpalette's palette lie further apart than its final tolerance, and every
  // colour of its frame lies within that tolerance of one, so one less than the smallest
  // spacing is a radius that finds every such colour's nearest entry. Any radius gives the
  // same result: a colour with no entry within it is measured against all entries.
  // The builder's final Reach lists its entries within its final tolerance, which is such a
  // radius, so it serves as it is.
  void pick_candidates(const Palette& palette, const Builder& builder) {
    if (const Reach* built = builder.reach_for(palette)) {
      candidates_ = built;
      radius_ = builder.tolerance();
      return;
    }
    candidates_ = &reach_;
    const auto end = isolation_.begin() + table_.count();
    radius_ = std::max(*std::min_element(isolation_.begin(), end) - 1, 0);
    reach_.fill(table_, radius_);
  }

  // The nearest entry, the lowest-numbered on a tie, of a colour in no own ball.
  std::uint8_t find(Colour c) const {
    const int cr = red(c), cg = green(c), cb = blue(c);
    if (radius_ >= 0) {
      const Projected p = project(cr, cg, cb);
      // Distance and number packed in one key, so that the smallest key decides both.
      const Reach::Mask m = candidates_->near(p);
      int best = far << 8;
      for (std::size_t w = 0; w < m.size(); ++w) {
        for (std::uint64_t bits = m[w]; bits != 0; bits &= bits - 1) {
          const int e = static_cast<int>(w * 64) + std::countr_zero(bits);
          best = std::min(best, table_.distance(e, cr, cg, cb) << 8 | e);
        }
      }
      if (best != far << 8) return static_cast<std::uint8_t>(best & 0xFF);
    }
    return static_cast<std::uint8_t>(table_.nearest(cr, cg, cb));
  }

#ifdef REELMINT_WIDE
  void fill_lanes() {
    for (int e = 0; e < table_size; ++e) {
      const auto c = table_.entry(e);
      lanes_.set(e, c[0], c[1], c[2]);
    }
  }

  // find_part's AVX-512 form, for `blocks` vectors of entries: every colour is measured against
  // all entries at once. Each distance goes into the high byte of a 16-bit key with the entry's
  // number in the low one, so that the least key gives the lowest entry at the least distance,
  // unless that distance reads 255 and may be larger.
  template <std::size_t blocks>
  [[gnu::target(REELMINT_WIDE_TARGET)]] void find_all_wide(std::span<const Colour> colours,
                                                           std::size_t first, std::size_t end) {
    alignas(64) static constexpr auto numbers = [] {
      std::array<std::uint8_t, table_size> n{};
      for (std::size_t e = 0; e < n.size(); ++e) n[e] = static_cast<std::uint8_t>(e);
      return n;
    }();
    for (std::size_t i = first; i < end; ++i) {
      const Colour c = colours[i];
      const __m512i cr = _mm512_set1_epi8(static_cast<char>(red(c)));
      const __m512i cg = _mm512_set1_epi8(static_cast<char>(green(c)));
      const __m512i cb = _mm512_set1_epi8(static_cast<char>(blue(c)));
      __m512i least = _mm512_set1_epi16(-1);
      for (std::size_t w = 0; w < blocks; ++w) {
        const __m512i d = lanes_.distances(w, cr, cg, cb);
        const __m512i n = _mm512_load_si512(numbers.data() + 64 * w);
        least = _mm512_min_epu16(least, _mm512_unpacklo_epi8(n, d));
        least = _mm512_min_epu16(least, _mm512_unpackhi_epi8(n, d));
      }
      // 128-bit quarters folded onto each other, then the least of eight keys. The zero-masking
      // forms, with no lane masked, keep GCC 12 from warning about the plain forms' undefined
      // pass-through operand.
      least = _mm512_min_epu16(least, _mm512_maskz_shuffle_i64x2(0xFF, least, least, 0x4E));
      least = _mm512_min_epu16(least, _mm512_maskz_shuffle_i64x2(0xFF, least, least, 0xB1));
      const int key =
          _mm_cvtsi128_si32(_mm_minpos_epu16(_mm512_maskz_extracti32x4_epi32(0xF, least, 0)));
      nearest_[i] = static_cast<std::uint8_t>(
          (key & 0xFF00) != 0xFF00 ? key & 0xFF : table_.nearest(red(c), green(c), blue(c)));
    }
  }
#endif

  Entries table_;
  std::array<int, table_size> isolation_{};  // each entry's distance to the nearest other one
  Reach own_;  // each entry within half its isolation: no other entry can be as near
  Reach reach_;
  const Reach* candidates_ = &reach_;  // reach_, or the builder's when it made the palette
  int radius_ = -1;  // every entry within it of a colour is among the candidates; -1: unused
  std::vector<std::uint8_t> nearest_;  // per listed colour of the frame
  std::vector<std::size_t> rest_;      // colours that find_all leaves to find
#ifdef REELMINT_WIDE
  Lanes lanes_;
  bool by_lanes_ = false;  // whether find_all measures with lanes
#endif
};

}  // namespace

// The split of the frame at hand, the palette builder and the mapper, kept from frame to frame.
struct Best::State {
  Split split;
  Builder builder;
  Mapper mapper;
  Workers* workers = nullptr;

  // Every pixel of the split frame as its nearest entry of the palette, in the split's bands.
  void indices(std::uint8_t* idxbuf, const RawLayout& raw, const Palette& palette, bool wide) {
    mapper.prepare(palette, builder, wide);
    mapper.find_all(split.colours(), workers);
    const std::uint8_t* nearest = mapper.nearest();
    const auto width = static_cast<std::size_t>(raw.width);
    const int bands = picture_bands(raw.height, raw.pixels(), workers);
    const auto band = [&](int b) {
      for (int y = raw.height * b / bands; y < raw.height * (b + 1) / bands; ++y) {
        split.gather(raw.stored(y), width, nearest, idxbuf + width * static_cast<std::size_t>(y));
      }
    };
    if (bands > 1) {
      workers->run(bands, band);
    } else {
      band(0);
    }
  }
};

Best::Best() : state_(std::make_unique<State>()) {}
Best::~Best() = default;

void Best::share(Workers& workers) {
  state_->workers = &workers;
}

void Best::palette(const std::uint8_t* rgbbuf, const RawLayout& raw, Palette& palette, bool wide) {
  state_->split.make(rgbbuf, raw, state_->workers);
  state_->builder.build(state_->split.colours(), wide);
  state_->builder.fill(palette);
}

void Best::map(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const RawLayout& raw,
               Palette& palette, bool wide) {
  this->palette(rgbbuf, raw, palette, wide);
  state_->indices(idxbuf, raw, palette, wide);
}

void Best::convert(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const RawLayout& raw,
                   const Palette& palette, bool wide) {
  state_->split.make(rgbbuf, raw, state_->workers);
  state_->indices(idxbuf, raw, palette, wide);
}

void optpalette(const std::uint8_t* rgbbuf, const RawLayout& raw, Palette& palette, bool wide) {
  Best().palette(rgbbuf, raw, palette, wide);
}

void convert2(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const RawLayout& raw,
              const Palette& palette, bool wide) {
  Best().convert(rgbbuf, idxbuf, raw, palette, wide);
}

std::size_t best_memory(const RawLayout& raw) {
  // The mapper's nearest entry and place in `rest` for each colour, up to one per pixel.
  return Split::memory(raw) + raw.pixels() * (sizeof(std::uint8_t) + sizeof(std::size_t));
}

}  // namespace reelmint
