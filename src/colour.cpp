#include "colour.h"

#include "fixed.h"
#include "wide.h"

namespace reelmint {

void palette_set(Palette& palette) {
  for (int r = 0; r < fixed::red_levels; ++r) {
    for (int g = 0; g < fixed::green_levels; ++g) {
      for (int b = 0; b < fixed::blue_levels; ++b) {
        palette.entry[fixed::entry(r, g, b)] = {fixed::red_step * r, fixed::green_step * g,
                                                fixed::blue_step * b};
      }
    }
  }
}

namespace {

// Inlined, so that it is built for each processor variant of convert_narrow. S is the stride
// in bytes, or 0 to take it from raw.
template <std::size_t S>
[[gnu::always_inline]] inline void convert_rows(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf,
                                                const RawLayout& raw) {
  // Locals, since stores to idxbuf could otherwise change raw as far as the compiler knows.
  const int width = raw.width;
  const int height = raw.height;
  const std::size_t stride = S != 0 ? S : raw.stride();
  for (int y = 0; y < height; ++y, idxbuf += width) {
    const std::uint8_t* p = rgbbuf + raw.row(y);
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* px = p + stride * static_cast<std::size_t>(x);
      idxbuf[x] = fixed::index(px[2], px[1], px[0]);
    }
  }
}

#ifdef REELMINT_WIDE

// 24-bit rows 64 pixels at a time: byte permutes gather each colour's bytes out of the 192
// bytes of the pixels, and a few shifts and masks keep its top bits.
[[gnu::target(REELMINT_WIDE_TARGET)]] void convert24_wide(const std::uint8_t* rgbbuf,
                                                          std::uint8_t* idxbuf,
                                                          const RawLayout& raw) {
  // For each colour (blue, green, red), the byte of pixel i: 3i + colour.
  alignas(64) static constexpr auto picks = [] {
    std::array<std::array<std::uint8_t, 64>, 3> at{};
    for (int c = 0; c < 3; ++c) {
      for (int i = 0; i < 64; ++i) at[c][i] = static_cast<std::uint8_t>(3 * i + c);
    }
    return at;
  }();
  __m512i pick[3];
  __mmask64 third[3];  // pixels whose byte lies in the last 64 of the 192
  for (int c = 0; c < 3; ++c) {
    pick[c] = _mm512_load_si512(picks[c].data());
    third[c] = _mm512_cmpge_epu8_mask(pick[c], _mm512_set1_epi8(static_cast<char>(128)));
  }
  const int width = raw.width;
  const int height = raw.height;
  for (int y = 0; y < height; ++y, idxbuf += width) {
    const std::uint8_t* p = rgbbuf + raw.row(y);
    for (int x = 0; x < width; x += 64, p += 192) {
      const int bytes = 3 * (width - x);
      const __m512i a = _mm512_maskz_loadu_epi8(first(bytes), p);
      const __m512i b = _mm512_maskz_loadu_epi8(first(bytes - 64), p + 64);
      const __m512i c = _mm512_maskz_loadu_epi8(first(bytes - 128), p + 128);
      __m512i colour[3];
      for (int k = 0; k < 3; ++k) {
        colour[k] = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(a, pick[k], b), third[k],
                                                 pick[k], c);
      }
      // fixed::index, as (red & 0xE0) | ((green >> 3) & 0x1C) | (blue >> 6); shifts are of
      // 16-bit lanes, and the masks drop what comes in from the neighbouring byte.
      const __m512i low = _mm512_or_si512(
          _mm512_and_si512(_mm512_srli_epi16(colour[1], 3), _mm512_set1_epi8(0x1C)),
          _mm512_and_si512(_mm512_srli_epi16(colour[0], 6), _mm512_set1_epi8(0x03)));
      const __m512i index = _mm512_ternarylogic_epi32(
          colour[2], _mm512_set1_epi8(static_cast<char>(0xE0)), low, 0xEA);  // (a & b) | c
      _mm512_mask_storeu_epi8(idxbuf + x, first(width - x), index);
    }
  }
}

#endif

// With the stride known to the compiler the loops vectorise, but taking every third byte
// needs byte shuffles, which x86-64 processors have from SSSE3 on, and twice as wide from AVX2
// on: the loader picks the widest build the processor runs.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "ssse3", "default")))
#endif
void convert_narrow(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const RawLayout& raw) {
  switch (raw.stride()) {
    case 3:
      return convert_rows<3>(rgbbuf, idxbuf, raw);
    case 4:
      return convert_rows<4>(rgbbuf, idxbuf, raw);
    default:
      return convert_rows<0>(rgbbuf, idxbuf, raw);
  }
}

}  // namespace

void convert(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const RawLayout& raw, bool wide) {
#ifdef REELMINT_WIDE
  if (wide && raw.stride() == 3) return convert24_wide(rgbbuf, idxbuf, raw);
#else
  (void)wide;
#endif
  convert_narrow(rgbbuf, idxbuf, raw);
}

}  // namespace reelmint
