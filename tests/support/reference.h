// Plain forms of routines the tool runs in faster forms, for checking that both agree.
#pragma once

#include <cstddef>
#include <cstdint>

namespace reference {

// BYTE_RUN encoding pixel by pixel, with the give-up test after every comparison.
inline int encode_rle(const std::uint8_t* idxbuf, std::uint8_t* out, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const long threshold = static_cast<long>(width) * height - 100;
  long pos = 0;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* line = idxbuf + static_cast<std::size_t>(y) * width;
    const long countpos = pos++;
    // A line of one pixel has no comparison; it is tested as it starts instead, so that the
    // data cannot outgrow the picture.
    if (width == 1 && pos > threshold) return -1;
    int packets = 0;
    std::uint8_t value = line[0];
    int run = 1;
    for (int x = 1; x < width; ++x) {
      if (line[x] == value && run < 126) {
        ++run;
      } else {
        out[pos++] = static_cast<std::uint8_t>(run);
        out[pos++] = value;
        ++packets;
        value = line[x];
        run = 1;
      }
      if (pos > threshold) return -1;
    }
    out[pos++] = static_cast<std::uint8_t>(run);
    out[pos++] = value;
    ++packets;
    out[countpos] = static_cast<std::uint8_t>(packets > 255 ? 0 : packets);
  }
  return static_cast<int>(pos);
}

// Fixed-palette conversion pixel by pixel: stored rows bottom-up unless topdown, each pitch
// bytes long (0: width x bits / 8).
inline void convert(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, int width, int height,
                    int bits, bool topdown, std::size_t pitch = 0) {
  const std::size_t s = static_cast<std::size_t>(bits >> 3);
  if (pitch == 0) pitch = static_cast<std::size_t>(width) * s;
  for (int y = 0; y < height; ++y) {
    const int row = topdown ? y : height - 1 - y;
    const std::uint8_t* p = rgbbuf + static_cast<std::size_t>(row) * pitch;
    for (int x = 0; x < width; ++x, p += s) {
      *idxbuf++ = static_cast<std::uint8_t>((p[2] & 0xE0) | ((p[1] >> 3) & 0x1C) | (p[0] >> 6));
    }
  }
}

}  // namespace reference
