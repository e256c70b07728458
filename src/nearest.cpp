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

// The entries of a small cube's list searched at a time.
constexpr std::uint32_t group = 4;

constexpr unsigned memo_bits = 14;  // the colours map remembers: 2^14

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

Nearest::Nearest(const Palette& palette, bool blended) {
  if (blended) blend_.emplace(palette);
  index(palette);
}

void Nearest::take(const Palette& palette) {
  if (blend_) blend_.emplace(palette);
  std::fill(fine_at_.begin(), fine_at_.end(), no_list);
  std::fill(memo_.begin(), memo_.end(), Memo{});
  pool_.clear();
  for (auto& channel : levels_.channel) channel.clear();
  number_.clear();
  index(palette);
}

void Nearest::index(const Palette& palette) {
  entry_.assign(palette.entry.begin(), palette.entry.begin() + palette.palcount);
  for (std::size_t k = 0; k < entry_.size(); ++k) {
    packed_[k] = static_cast<std::uint32_t>(entry_[k][0] << 16 | entry_[k][1] << 8 | entry_[k][2]);
  }
  coarse_at_.assign(Coarse::cells, no_list);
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
    const std::uint32_t at = keep(wide_.data(), wide[0], bound);
    spread(at);
    fine_at_[cell] = at;
  }
  return pool_.data() + fine_at_[cell];
}

void Nearest::spread(std::uint32_t at) {
  // keep left the list's keys in scratch_ too.
  const std::uint32_t n = pool_[at];
  const std::uint32_t size = (n + group - 1) / group * group;
  pool_.resize(at + 1);
  pool_[at] = size;
  for (std::uint32_t i = 0; i < size; ++i) {
    const std::uint32_t k = scratch_[i < n ? i : 0] & 0xFF;
    const Colour& e = entry_[k];
    pool_.push_back(static_cast<std::uint32_t>(e[0]) << 24 |
                    static_cast<std::uint32_t>(e[1]) << 16 | static_cast<std::uint32_t>(e[2]) << 8 |
                    k);
  }
  for (std::uint32_t i = 0; i < size; i += group) pool_.push_back(scratch_[i] >> 8);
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

[[gnu::always_inline]] inline bool Nearest::stays(const Colour& c, const Colour& before,
                                                  std::uint8_t now, std::uint8_t next,
                                                  std::uint8_t was, const Blend::Mix& mix,
                                                  int rank) const {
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

namespace {

// The plain forms of the searches in a small cube's list and among an entry's neighbours.
struct Plain {
  static constexpr bool wide = false;
  // The nearest entry by a small cube's list, as distance << 8 | number, from best, that of some
  // entry: a group at a time, every entry of it weighed, up to the first group whose entries
  // cannot come as near.
  [[gnu::always_inline]] static std::uint32_t scan(const std::uint32_t* list, const Colour& c,
                                                   std::uint32_t best) {
    const std::uint32_t size = list[0];
    const std::uint32_t* entry = list + 1;
    const std::uint32_t* least = entry + size;
    for (std::uint32_t i = 0; i < size && least[i / group] <= best >> 8; i += group) {
      for (std::uint32_t j = i; j < i + group; ++j) {
        const int dr = static_cast<int>(entry[j] >> 24) - c[0];
        const int dg = static_cast<int>(entry[j] >> 16 & 0xFF) - c[1];
        const int db = static_cast<int>(entry[j] >> 8 & 0xFF) - c[2];
        best = std::min(
            best, static_cast<std::uint32_t>(dr * dr + dg * dg + db * db) << 8 | (entry[j] & 0xFF));
      }
    }
    return best;
  }
  [[gnu::always_inline]] static std::int32_t worth(const Colour& r, const Blend::Near& near) {
    return Blend::worth(r, near);
  }
};

#ifdef REELMINT_WIDE
// GCC 12 takes the unset vector that its unmasked AVX-512 forms pass on as their unused source
// for a value that may be used unset.
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The same, many entries or all neighbours in one vector.
struct Wide {
  static constexpr bool wide = true;
  // Four groups at a time: the groups past the first whose entries cannot come as near hold
  // none as near as the nearest, so the search finds it all the same; and most lists take one
  // step, so that the count of steps, which differs from colour to colour, is guessed right.
  [[gnu::target(REELMINT_WIDE_TARGET)]] static std::uint32_t scan(const std::uint32_t* list,
                                                                  const Colour& c,
                                                                  std::uint32_t best) {
    static_assert(16 % group == 0);
    const std::uint32_t size = list[0];
    const std::uint32_t* entry = list + 1;
    const std::uint32_t* least = entry + size;
    const __m512i low = _mm512_set1_epi32(0xFF);
    const __m512i r = _mm512_set1_epi32(c[0]), g = _mm512_set1_epi32(c[1]),
                  b = _mm512_set1_epi32(c[2]);
    for (std::uint32_t i = 0; i < size && least[i / group] <= best >> 8; i += 16) {
      const auto in = static_cast<__mmask16>(_bzhi_u32(0xFFFF, size - i));
      const __m512i p = _mm512_maskz_loadu_epi32(in, entry + i);
      const __m512i dr = _mm512_sub_epi32(_mm512_srli_epi32(p, 24), r);
      const __m512i dg = _mm512_sub_epi32(_mm512_and_si512(_mm512_srli_epi32(p, 16), low), g);
      const __m512i db = _mm512_sub_epi32(_mm512_and_si512(_mm512_srli_epi32(p, 8), low), b);
      const __m512i d =
          _mm512_add_epi32(_mm512_add_epi32(_mm512_mullo_epi32(dr, dr), _mm512_mullo_epi32(dg, dg)),
                           _mm512_mullo_epi32(db, db));
      const __m512i m = _mm512_or_si512(_mm512_slli_epi32(d, 8), _mm512_and_si512(p, low));
      best = std::min(best, _mm512_mask_reduce_min_epu32(in, m));
    }
    return best;
  }
  // Blend::worth's operations on all neighbours at once, in the same order.
  [[gnu::target(REELMINT_WIDE_TARGET)]] static std::int32_t worth(const Colour& r,
                                                                  const Blend::Near& near) {
    static_assert(Blend::neighbours == 8);
    const __m256i along = _mm256_add_epi32(
        _mm256_add_epi32(
            _mm256_mullo_epi32(_mm256_set1_epi32(r[0]),
                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(near.r.data()))),
            _mm256_mullo_epi32(
                _mm256_set1_epi32(r[1]),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(near.g.data())))),
        _mm256_mullo_epi32(_mm256_set1_epi32(r[2]),
                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(near.b.data()))));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i over = _mm256_max_epi32(
        _mm256_sub_epi32(_mm256_mullo_epi32(along, _mm256_set1_epi32(5)),
                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(near.square.data()))),
        zero);
    const __m256i bits = _mm256_castps_si256(
        _mm256_mul_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(over), _mm256_cvtepi32_ps(along)),
                      _mm256_loadu_ps(near.reciprocal.data())));
    const __m256i place = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    __m256i m = _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(~7)),
                                _mm256_andnot_si256(_mm256_cmpeq_epi32(bits, zero), place));
    m = _mm256_max_epi32(m, _mm256_permute2x128_si256(m, m, 1));
    m = _mm256_max_epi32(m, _mm256_shuffle_epi32(m, 0x4E));
    m = _mm256_max_epi32(m, _mm256_shuffle_epi32(m, 0xB1));
    return std::max(0, _mm256_cvtsi256_si32(m));
  }
};

#ifndef __clang__
#pragma GCC diagnostic pop
#endif
#endif

// The memo's key of a stored pixel's colour: red, green, blue, plus 1 << 24.
std::uint32_t key_of(const std::uint8_t* px) {
  return 1u << 24 | std::uint32_t{px[2]} << 16 | std::uint32_t{px[1]} << 8 | px[0];
}

}  // namespace

template <typename Forms>
[[gnu::always_inline]] inline void Nearest::rows(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf,
                                                 const RawLayout& raw, const Keep* keep, int first,
                                                 int end) {
  const Thresholds* thresholds = blend_ ? &Thresholds::map() : nullptr;
  const std::size_t stride = raw.stride();
  const auto width = static_cast<std::size_t>(raw.width);
  mixes_.resize(width);
  misses_.resize(width);
  found_.resize(width);
  if (blend_) worths_.resize(width);
  const std::size_t skipped = static_cast<std::size_t>(first) * width;
  idxbuf += skipped;
  std::uint8_t* was = keep ? keep->was + skipped : nullptr;
  for (int y = first; y < end; ++y, idxbuf += width) {
    const std::uint8_t* row = rgbbuf + raw.row(y);
    // Each row in three passes, so that no pass has a branch on each pixel that is guessed
    // wrong often: the colours the memo holds, then the others, then the entries.
    std::size_t missed = 0;
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t* px = row + stride * x;
      const Memo& memo = memo_[hashed(key_of(px), memo_bits)];
      mixes_[x] = memo.mix;
      misses_[missed] = static_cast<std::uint32_t>(x);
      missed += memo.key != key_of(px) ? 1 : 0;
    }
    // The misses in steps of few dependent operations each, which the processor overlaps from
    // colour to colour: their lists, made where new, then their nearest entries, then blends.
    for (std::size_t i = 0; i < missed; ++i) {
      const std::uint8_t* px = row + stride * misses_[i];
      const std::uint32_t cell = Fine::cell(px[2], px[1], px[0]);
      if (fine_at_[cell] == no_list) fine(cell);
      found_[i] = fine_at_[cell];
    }
    for (std::size_t i = 0; i < missed; ++i) {
      const std::uint8_t* px = row + stride * misses_[i];
      found_[i] = Forms::scan(pool_.data() + found_[i], {px[2], px[1], px[0]}, ~std::uint32_t{0});
    }
    if (blend_) {
      // Blends in two steps as well: the worth of each one's best neighbour, then the blend it
      // chooses, whose loads then wait on no worth being worked out.
      for (std::size_t i = 0; i < missed; ++i) {
        const std::uint8_t* px = row + stride * misses_[i];
        const auto n = static_cast<std::uint8_t>(found_[i]);
        worths_[i] = Forms::worth(blend_->offset({px[2], px[1], px[0]}, n), blend_->near(n));
      }
    }
    for (std::size_t i = 0; i < missed; ++i) {
      const std::uint8_t* px = row + stride * misses_[i];
      const Colour c{px[2], px[1], px[0]};
      const auto n = static_cast<std::uint8_t>(found_[i]);
      Blend::Mix mix{n, n, 0, 1};
      if (blend_) mix = blend_->chosen(blend_->offset(c, n), n, worths_[i]);
      memo_[hashed(key_of(px), memo_bits)] = {key_of(px), mix};
      mixes_[misses_[i]] = mix;
    }
    const std::uint8_t* before = keep ? keep->before + raw.row(y) : nullptr;
    std::size_t x = 0;
#ifdef REELMINT_WIDE
    if constexpr (Forms::wide) {
      x = settle_wide(row, before, stride, thresholds ? thresholds->row(y) : nullptr, idxbuf, was,
                      width);
    }
#endif
    for (; x < width; ++x) {
      const Blend::Mix& mix = mixes_[x];
      const int rank = thresholds ? thresholds->at(static_cast<int>(x), y) : 0;
      std::uint8_t next = thresholds ? mix.at(rank) : mix.low;
      if (keep && next != idxbuf[x]) {
        const std::uint8_t* px = row + stride * x;
        const std::uint8_t* b = before + stride * x;
        if (stays({px[2], px[1], px[0]}, {b[2], b[1], b[0]}, idxbuf[x], next, was[x], mix, rank)) {
          next = idxbuf[x];
        } else {
          was[x] = idxbuf[x];
        }
      }
      idxbuf[x] = next;
    }
    if (was) was += width;
  }
}

void Nearest::map_rows(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const RawLayout& raw,
                       const Keep* keep, int first, int end) {
  if (memo_.empty()) memo_.resize(std::size_t{1} << memo_bits);
  if (fine_at_.empty()) fine_at_.assign(Fine::cells, no_list);
#ifdef REELMINT_WIDE
  if (wide_available()) return rows_wide(rgbbuf, idxbuf, raw, keep, first, end);
#endif
  rows<Plain>(rgbbuf, idxbuf, raw, keep, first, end);
}

#ifdef REELMINT_WIDE
namespace {

// (See Wide.)
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Squared distances between colours packed as red << 16 | green << 8 | blue, 16 at a time.
[[gnu::target(REELMINT_WIDE_TARGET)]] __m512i distances(__m512i a, __m512i b) {
  const __m512i outer = _mm512_set1_epi32(0x00FF00FF);
  const __m512i red_blue = _mm512_sub_epi16(_mm512_and_si512(a, outer), _mm512_and_si512(b, outer));
  const __m512i green = _mm512_sub_epi16(_mm512_and_si512(_mm512_srli_epi32(a, 8), outer),
                                         _mm512_and_si512(_mm512_srli_epi32(b, 8), outer));
  return _mm512_add_epi32(_mm512_madd_epi16(red_blue, red_blue), _mm512_madd_epi16(green, green));
}

// Where pixels16 takes each byte of its 16 lanes from: a pixel's three bytes, the fourth
// cleared by its mask.
[[gnu::target(REELMINT_WIDE_TARGET)]] __m512i byte_sources(std::size_t stride) {
  std::array<std::uint8_t, 64> from{};
  for (std::size_t k = 0; k < from.size(); ++k) {
    from[k] = k % 4 < 3 ? static_cast<std::uint8_t>(k / 4 * stride + k % 4) : 0;
  }
  return _mm512_loadu_si512(from.data());
}

// 16 stored pixels of stride 3 or 4 bytes (blue, green, red, ...) packed as above.
[[gnu::target(REELMINT_WIDE_TARGET)]] __m512i pixels16(const std::uint8_t* px, std::size_t stride,
                                                       __m512i sources) {
  const __m512i bytes = _mm512_maskz_loadu_epi8(first(static_cast<int>(16 * stride)), px);
  return _mm512_maskz_permutexvar_epi8(0x7777777777777777, sources, bytes);
}

// Lanes at of the 48 lanes of a, b and c, those marked late from c.
[[gnu::target(REELMINT_WIDE_TARGET)]] __m512i lanes_of(__m512i a, __m512i b, __m512i c, __m512i at,
                                                       __mmask16 late) {
  return _mm512_mask_permutexvar_epi32(_mm512_permutex2var_epi32(a, at, b), late, at, c);
}

// Whether each 64-bit lane of a is at most b's, as signed numbers, for the 32-bit lanes: the
// even lanes' results from even, the odd ones' from odd.
[[gnu::target(REELMINT_WIDE_TARGET)]] __mmask16 interleaved(__mmask8 even, __mmask8 odd) {
  return static_cast<__mmask16>(_pdep_u32(even, 0x5555) | _pdep_u32(odd, 0xAAAA));
}

}  // namespace

std::size_t Nearest::settle_wide(const std::uint8_t* row, const std::uint8_t* before,
                                 std::size_t stride, const std::uint16_t* ranks, std::uint8_t* idx,
                                 std::uint8_t* was, std::size_t width) const {
  static_assert(sizeof(Blend::Mix) == 12 && Thresholds::side % 16 == 0);
  const __m512i field =
      _mm512_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39, 42, 45);
  const __m512i byte = _mm512_set1_epi32(0xFF);
  const __m512i one = _mm512_set1_epi32(1);
  constexpr std::int32_t whole = 2 * Thresholds::ranks;
  const __m512i sources = byte_sources(stride);
  const std::size_t done = width / 16 * 16;
  for (std::size_t x = 0; x < done; x += 16) {
    // The blends' fields, a Mix being 3 lanes: those of lanes 32 and on from the third vector.
    const auto* m = reinterpret_cast<const std::int32_t*>(mixes_.data() + x);
    const __m512i a = _mm512_loadu_si512(m), b = _mm512_loadu_si512(m + 16),
                  c = _mm512_loadu_si512(m + 32);
    const __m512i pair = lanes_of(a, b, c, field, 0xF800);
    const __m512i share = lanes_of(a, b, c, _mm512_add_epi32(field, one), 0xF800);
    const __m512i scale = lanes_of(a, b, c, _mm512_add_epi32(field, _mm512_set1_epi32(2)), 0xFC00);
    const __m512i low = _mm512_and_si512(pair, byte);
    const __m512i high = _mm512_and_si512(_mm512_srli_epi32(pair, 8), byte);
    __m512i next = low;
    // The rank's side of the share, (2 rank + 1) scale against 2 ranks share: both below 2^31, as
    // share is at most scale, and scale at most 3 * 255^2.
    __m512i odd = one, d = _mm512_setzero_si512();
    if (ranks != nullptr) {
      odd = _mm512_add_epi32(
          _mm512_slli_epi32(_mm512_cvtepu16_epi32(_mm256_loadu_si256(
                                reinterpret_cast<const __m256i*>(ranks + x % Thresholds::side))),
                            1),
          one);
      d = _mm512_sub_epi32(_mm512_mullo_epi32(share, _mm512_set1_epi32(whole)),
                           _mm512_mullo_epi32(odd, scale));
      next = _mm512_mask_mov_epi32(low, _mm512_cmpgt_epi32_mask(d, _mm512_setzero_si512()), high);
    }
    if (was != nullptr) {
      const __m512i now =
          _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(idx + x)));
      const __mmask16 changed = _mm512_cmpneq_epi32_mask(next, now);
      const __m512i then =
          _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(was + x)));
      const __m512i colour = pixels16(row + x * stride, stride, sources);
      __mmask16 stays = _mm512_mask_cmpeq_epi32_mask(changed, next, then);
      if (stays != 0) {
        stays = _mm512_mask_cmple_epi32_mask(
            stays, distances(colour, pixels16(before + x * stride, stride, sources)),
            _mm512_set1_epi32(grain));
      }
      if (stays != 0) {
        // Blended: d, squared, within 2^25 scale, in 64 bits.
        const __mmask16 blended = _mm512_cmpneq_epi32_mask(low, high);
        const __m512i limit =
            _mm512_slli_epi64(_mm512_and_si512(scale, _mm512_set1_epi64(0xFFFFFFFF)), 25);
        const __m512i limit_odd = _mm512_slli_epi64(_mm512_srli_epi64(scale, 32), 25);
        const __m512i d_odd = _mm512_srli_epi64(d, 32);
        const __mmask16 near_border =
            interleaved(_mm512_cmple_epi64_mask(_mm512_mul_epi32(d, d), limit),
                        _mm512_cmple_epi64_mask(_mm512_mul_epi32(d_odd, d_odd), limit_odd));
        const __mmask16 in_pair =
            _mm512_cmpeq_epi32_mask(now, low) | _mm512_cmpeq_epi32_mask(now, high);
        // Else: the gap of the squared distances to the two entries, squared, within twice their
        // own squared distance, which is below 2^20: gaps past 2^10 are taken as 2^10.
        const __m512i e_now = _mm512_i32gather_epi32(now, packed_.data(), 4);
        const __m512i e_next = _mm512_i32gather_epi32(next, packed_.data(), 4);
        const __m512i gap = _mm512_min_epi32(
            _mm512_abs_epi32(_mm512_sub_epi32(distances(e_now, colour), distances(e_next, colour))),
            _mm512_set1_epi32(1 << 10));
        const __mmask16 near_plane = _mm512_cmple_epi32_mask(
            _mm512_mullo_epi32(gap, gap), _mm512_slli_epi32(distances(e_now, e_next), 1));
        stays &= (blended & in_pair & near_border) | (~blended & near_plane);
      }
      next = _mm512_mask_mov_epi32(next, stays, now);
      _mm512_mask_cvtepi32_storeu_epi8(was + x, changed & ~stays, now);
    }
    _mm512_mask_cvtepi32_storeu_epi8(idx + x, 0xFFFF, next);
  }
  return done;
}

#ifndef __clang__
#pragma GCC diagnostic pop
#endif

void Nearest::rows_wide(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const RawLayout& raw,
                        const Keep* keep, int first, int end) {
  rows<Wide>(rgbbuf, idxbuf, raw, keep, first, end);
}
#endif

}  // namespace reelmint
