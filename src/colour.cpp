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

namespace {

// Inlined, so that it is built for each processor variant of convert.
template <std::size_t S>
[[gnu::always_inline]] inline void convert_rows(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf,
                                                const RawLayout& raw) {
  // Locals, since stores to idxbuf could otherwise change raw as far as the compiler knows.
  const int width = raw.width;
  const int height = raw.height;
  for (int y = 0; y < height; ++y, idxbuf += width) {
    const std::uint8_t* p = rgbbuf + raw.row(y);
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* px = p + S * static_cast<std::size_t>(x);
      idxbuf[x] = static_cast<std::uint8_t>((px[2] & 0xE0) | ((px[1] >> 3) & 0x1C) | (px[0] >> 6));
    }
  }
}

}  // namespace

// With the stride known to the compiler the loops vectorise, but taking every third byte
// needs byte shuffles, which x86-64 processors have from SSSE3 on, and twice as wide from AVX2
// on: the loader picks the widest build the processor runs.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "ssse3", "default")))
#endif
void convert(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const RawLayout& raw) {
  switch (raw.stride()) {
    case 3:
      return convert_rows<3>(rgbbuf, idxbuf, raw);
    case 4:
      return convert_rows<4>(rgbbuf, idxbuf, raw);
    default:
      for (int y = 0; y < raw.height; ++y) {
        const std::uint8_t* p = rgbbuf + raw.row(y);
        for (int x = 0; x < raw.width; ++x, p += raw.stride()) {
          *idxbuf++ = static_cast<std::uint8_t>((p[2] & 0xE0) | ((p[1] >> 3) & 0x1C) | (p[0] >> 6));
        }
      }
  }
}

}  // namespace reelmint
