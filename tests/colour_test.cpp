// The fixed palette, and the conversion of uncompressed pixels through it.
#include "colour.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "reference.h"

namespace {

using namespace reelmint;

TEST(Colour, FixedPalette) {
  Palette p;
  palette_set(p);
  const struct {
    int n, r, g, b;
  } cases[] = {{0, 0, 0, 0},       {3, 0, 0, 255},   {28, 0, 252, 0},
               {204, 216, 108, 0}, {224, 252, 0, 0}, {255, 252, 252, 255}};
  for (const auto& c : cases) {
    EXPECT_EQ(p.entry[static_cast<std::size_t>(c.n)], (std::array<std::int32_t, 3>{c.r, c.g, c.b}));
  }
}

TEST(Colour, ConvertCutsAndTurnsThePictureOver) {
  // Two stored rows of two pixels; the first stored row is the picture's bottom.
  const std::uint8_t bgr[] = {50, 100, 200, 255, 255, 255,  // bottom: index 204, 255
                              0,  0,   0,   31,  31,  31};  // top: 0, level 0 everywhere
  std::uint8_t idx[4] = {};
  convert(bgr, idx, {2, 2, 24, false});
  EXPECT_EQ(std::vector<int>(idx, idx + 4), (std::vector<int>{0, 0, 204, 255}));
  convert(bgr, idx, {2, 2, 24, true});
  EXPECT_EQ(std::vector<int>(idx, idx + 4), (std::vector<int>{204, 255, 0, 0}));
  // 32-bit pixels: the fourth byte is ignored.
  const std::uint8_t bgra[] = {50, 100, 200, 9, 255, 255, 255, 9, 0, 0, 0, 9, 31, 31, 31, 9};
  convert(bgra, idx, {2, 2, 32, false});
  EXPECT_EQ(std::vector<int>(idx, idx + 4), (std::vector<int>{0, 0, 204, 255}));
}

// The vectorised conversion, with the AVX-512 form where the processor has it and without,
// agrees with the pixel-by-pixel one for every stride and size, rows packed or padded.
TEST(Colour, ConvertMatchesPlainForm) {
  std::mt19937 rng(11);
  for (int i = 0; i < 600; ++i) {
    const int width = i < 400 ? static_cast<int>(rng() % 41) * 4 : static_cast<int>(rng() % 700);
    const int bits = 24 + 8 * static_cast<int>(rng() % 3);
    const std::size_t packed = static_cast<std::size_t>(width) * static_cast<std::size_t>(bits / 8);
    const std::size_t pitch = rng() % 2 == 0 ? 0 : (packed + 3) / 4 * 4 + 4 * (rng() % 2);
    const RawLayout raw{width, static_cast<int>(rng() % 101), bits, rng() % 2 == 0, pitch};
    std::vector<std::uint8_t> rgb(raw.size());
    for (auto& b : rgb) b = static_cast<std::uint8_t>(rng());
    std::vector<std::uint8_t> fast(static_cast<std::size_t>(raw.width) * raw.height), plain(fast);
    reference::convert(rgb.data(), plain.data(), raw.width, raw.height, raw.bits, raw.topdown,
                       raw.pitch);
    for (const bool wide : {false, reelmint::wide_available()}) {
      // Every index it fails to write stays wrong.
      for (std::size_t k = 0; k < fast.size(); ++k) fast[k] = static_cast<std::uint8_t>(~plain[k]);
      convert(rgb.data(), fast.data(), raw, wide);
      ASSERT_EQ(fast, plain) << raw.width << "x" << raw.height << "x" << raw.bits << " pitch "
                             << raw.pitch << wide;
    }
  }
}

}  // namespace
