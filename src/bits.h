// Small helpers the pixel routines share: a word-at-a-time byte test, the rows of an index
// image, and a multiplier for hashing colours.
#pragma once

#include <cstddef>
#include <cstdint>

namespace reelmint {

// Bit k set where byte k of w is not zero. Adding 0x7F to a byte's low seven bits carries into
// its top bit, and into no other byte; the multiply gathers the eight top bits, which land on
// different bits of the product.
inline std::uint64_t nonzero_bytes(std::uint64_t w) {
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
  const std::uint64_t top = (((w & low7) + low7) | w) & ~low7;
  return ((top >> 7) * 0x0102040810204080ULL) >> 56;
}

// Row y of an index image of the given width, rows top first with no padding.
inline const std::uint8_t* row(const std::uint8_t* picture, int width, int y) {
  return picture + static_cast<std::ptrdiff_t>(width) * y;
}

// 2^32 divided by the golden ratio, odd: multiplying by it spreads nearby colours over a hash
// table's slots, which the top bits of the product then pick.
constexpr std::uint32_t golden = 0x9E3779B1u;

// A hash of `bits` bits: the top bits of key times golden.
constexpr std::uint32_t hashed(std::uint32_t key, unsigned bits) {
  return (key * golden) >> (32 - bits);
}

}  // namespace reelmint
