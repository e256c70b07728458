#include "colour.h"

namespace reelmint {

void palette_set(Palette& palette) {
  std::size_t n = 0;
  for (int r = 0; r < 8; ++r) {
    for (int g = 0; g < 8; ++g) {
      for (int b = 0; b < 4; ++b) palette.entry[n++] = {36 * r, 36 * g, 85 * b};
    }
  }
}

void convert(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const RawLayout& raw) {
  const std::size_t s = raw.stride();
  for (int y = 0; y < raw.height; ++y) {
    const std::uint8_t* p = rgbbuf + raw.row(y);
    for (int x = 0; x < raw.width; ++x, p += s) {
      *idxbuf++ = static_cast<std::uint8_t>((p[2] & 0xE0) | ((p[1] >> 3) & 0x1C) | (p[0] >> 6));
    }
  }
}

}  // namespace reelmint
