// Stretches of 64 units of a line of two index images (pixels for DELTA_FLI, pixel pairs for
// DELTA_FLC) as bit masks, for the delta coding and its bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bits.h"
#include "wide.h"

namespace reelmint {

// Units of a line as bit masks, bit k for unit from + k.
struct Block {
  std::uint64_t changed;  // the unit differs between the pictures
  std::uint64_t breaks;   // cur's unit differs from the one before it, or starts the line
};

// Up to 8 bytes from p as a little-endian word, the rest zero.
inline std::uint64_t load(const std::uint8_t* p, long count) {
  std::uint64_t v = 0;
  if (count >= 8) {
    std::memcpy(&v, p, 8);  // most often: a plain load
  } else {
    std::memcpy(&v, p, static_cast<std::size_t>(count));
  }
  return v;
}

// Byte bits to unit bits: a pixel pair is not zero where either byte is not.
template <int size>
std::uint64_t units(std::uint64_t bytes) {
  if (size == 1) return bytes;
  std::uint64_t u = (bytes | bytes >> 1) & 0x55;
  u = (u | u >> 1) & 0x33;
  return (u | u >> 2) & 0x0F;
}

// Units from..from + 63 of the line, those past n left out: 8 bytes at a time.
template <int size>
Block plain_block(const std::uint8_t* prev, const std::uint8_t* cur, int n, int from) {
  Block b{0, 0};
  const long end = static_cast<long>(n) * size;
  for (int k = 0; k < 8 * size; ++k) {
    const long at = static_cast<long>(from) * size + 8L * k;
    if (at >= end) break;
    const long count = end - at;
    const std::uint64_t p = load(prev + at, count);
    const std::uint64_t c = load(cur + at, count);
    const std::uint64_t c1 = at == 0 ? c << (8 * size) : load(cur + at - size, count);
    b.changed |= units<size>(nonzero_bytes(p ^ c)) << (8 / size * k);
    b.breaks |= units<size>(nonzero_bytes(c ^ c1)) << (8 / size * k);
  }
  if (from == 0) b.breaks |= 1;
  if (n - from < 64) {
    const std::uint64_t inside = (std::uint64_t{1} << (n - from)) - 1;
    b.changed &= inside;
    b.breaks &= inside;
  }
  return b;
}

#ifdef REELMINT_WIDE
// The same with AVX-512 comparisons, 64 bytes at a time; masked loads stay within the line.
template <int size>
[[gnu::target(REELMINT_WIDE_TARGET), gnu::always_inline]] inline Block wide_block(
    const std::uint8_t* prev, const std::uint8_t* cur, int n, int from) {
  Block b{0, 0};
  for (int half = 0; half < size; ++half) {
    const int at = from + half * 64 / size;  // the first unit of these 64 bytes
    const std::ptrdiff_t byte = static_cast<std::ptrdiff_t>(at) * size;
    const __mmask64 here = first((n - at) * size);
    const __mmask64 before = at == 0 ? here & ~((__mmask64{1} << size) - 1) : here;
    const __m512i p = _mm512_maskz_loadu_epi8(here, prev + byte);
    const __m512i c = _mm512_maskz_loadu_epi8(here, cur + byte);
    const __m512i c1 = _mm512_maskz_loadu_epi8(before, cur + byte - size);
    std::uint64_t changed, breaks;
    if constexpr (size == 1) {
      changed = _mm512_cmpneq_epi8_mask(p, c);
      breaks = _mm512_cmpneq_epi8_mask(c, c1) | (at == 0 ? 1 : 0);
    } else {
      changed = _mm512_cmpneq_epi16_mask(p, c);
      breaks = _mm512_cmpneq_epi16_mask(c, c1) | (at == 0 ? 1 : 0);
    }
    const int shift = half * 64 / size;
    const std::uint64_t inside = at < n ? first(n - at) : 0;  // units past n are left out
    b.changed |= (changed & inside) << shift;
    b.breaks |= (breaks & inside) << shift;
  }
  return b;
}
#endif

}  // namespace reelmint
