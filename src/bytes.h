// Little-endian fields read from and written into byte buffers, as both file formats store
// their numbers.
#pragma once

#include <cstdint>

namespace reelmint {

// Little-endian 4-byte field as a signed 32-bit number.
inline std::int32_t swp(const std::uint8_t* b) {
  return static_cast<std::int32_t>(b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t{b[3]} << 24);
}

// Little-endian 2-byte field.
inline std::int32_t byte_swap(const std::uint8_t* b) {
  return b[0] | b[1] << 8;
}

inline void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

}  // namespace reelmint
