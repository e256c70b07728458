// The BYTE_RUN encoder.
#include "rle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "flc_reader.h"
#include "reference.h"

namespace {

using reelmint::encode_rle;

int encode(const std::vector<std::uint8_t>& img, int w, int h, std::vector<std::uint8_t>& out) {
  out.assign(img.size(), 0xEE);
  return encode_rle(img.data(), out.data(), w, h);
}

TEST(Rle, UniformPictures) {
  const struct {
    int w, h, length;
  } cases[] = {
      {160, 100, 500},
      {4, 100, 300},
      {12, 12, 36},
      // 100 pixels or fewer, and small pictures where three bytes a line do not pay.
      {4, 25, -1},
      {4, 26, -1},
      {8, 13, -1},
      {4, 1, -1},
      {0, 10, 0},
      {8, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> img(static_cast<std::size_t>(c.w) * c.h, 7), out;
    EXPECT_EQ(encode(img, c.w, c.h, out), c.length) << c.w << "x" << c.h;
  }
  std::vector<std::uint8_t> img(16000, 9), out;
  ASSERT_EQ(encode(img, 160, 100, out), 500);
  for (int y = 0; y < 100; ++y) {
    const std::uint8_t line[] = {2, 126, 9, 34, 9};
    EXPECT_TRUE(std::equal(line, line + 5, out.begin() + 5 * y)) << "line " << y;
  }
}

TEST(Rle, AlternatingPixelsGiveUp) {
  std::vector<std::uint8_t> img(16000), out;
  for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<std::uint8_t>(i & 1);
  EXPECT_EQ(encode(img, 160, 100, out), -1);
}

// A line of more than 255 packets has the count 0, which decoders pass over.
TEST(Rle, LineOfManyPacketsCountsZero) {
  std::vector<std::uint8_t> img(300 * 4, 4), out;
  for (std::size_t x = 0; x < 300; ++x) img[x] = static_cast<std::uint8_t>(x & 1);
  ASSERT_EQ(encode(img, 300, 4, out), 1 + 600 + 3 * 7);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[601], 3);  // 126, 126 and 48 fours
}

TEST(Rle, RunsStopAt126) {
  std::vector<std::uint8_t> img(160 * 2, 5), out;
  std::fill(img.begin(), img.begin() + 127, 3);  // 127 threes, then 33 fives
  ASSERT_EQ(encode(img, 160, 2, out), 12);
  const std::uint8_t want[] = {3, 126, 3, 1, 3, 33, 5, 2, 126, 5, 34, 5};
  EXPECT_TRUE(std::equal(want, want + 12, out.begin()));
}

// The encoder agrees with the pixel-by-pixel form, with the AVX-512 line encoder (where the
// processor has it) and without; decoding its data gives back the picture, and the data is
// always at least 98 bytes shorter than a copy. The encoder that never gives up, with literal
// packets, agrees with its pixel-by-pixel form and decodes back to the picture too. Widths of any
// value, and lines long enough for the AVX-512 encoder to take them in parts and to need more than
// 255 packets.
TEST(Rle, RoundTripOnRandomPictures) {
  if (!reelmint::wide_available())
    std::puts("No AVX-512 here: only the word-at-a-time encoder is checked");
  std::mt19937 rng(7);
  for (int i = 0; i < 5460; ++i) {
    const int w = i < 5000   ? 4 * static_cast<int>(rng() % 41)
                  : i < 5400 ? static_cast<int>(rng() % 700)
                             : 4096 - static_cast<int>(rng() % 5);
    const int h = static_cast<int>(rng() % (w > 700 ? 6 : 101));
    const int colours = 1 + static_cast<int>(rng() % 4);
    // From noise to long runs of one value, so that both giving up and runs past 126 occur.
    const int stickiness = static_cast<int>(rng() % 201);
    std::vector<std::uint8_t> img(static_cast<std::size_t>(w) * h), out;
    std::uint8_t v = 0;
    for (auto& p : img) {
      if (static_cast<int>(rng() % 200) >= stickiness)
        v = static_cast<std::uint8_t>(rng() % colours);
      p = v;
    }
    std::vector<std::uint8_t> plain(img.size());
    const int n = reference::encode_rle(img.data(), plain.data(), w, h);
    for (const bool wide : {false, reelmint::wide_available()}) {
      out.assign(img.size(), 0xEE);
      ASSERT_EQ(encode_rle(img.data(), out.data(), w, h, wide), n) << w << "x" << h << wide;
      if (n > 0) {
        ASSERT_TRUE(std::equal(out.begin(), out.begin() + n, plain.begin())) << wide;
      }
    }
    // Without giving up, with literal packets: back to the picture, within its room.
    std::vector<std::uint8_t> literal(
        reelmint::rle_literal_room(static_cast<std::size_t>(w), static_cast<std::size_t>(h)) + 1,
        0xEE);
    const int m = reelmint::encode_rle_literal(img.data(), literal.data(), w, h);
    ASSERT_GE(m, 0);
    std::vector<std::uint8_t> plain_literal(literal.size());
    ASSERT_EQ(reference::encode_rle_literal(img.data(), plain_literal.data(), w, h), m);
    ASSERT_TRUE(std::equal(literal.begin(), literal.begin() + m, plain_literal.begin()))
        << w << "x" << h;
    EXPECT_LE(static_cast<std::size_t>(m), literal.size() - 1);
    EXPECT_EQ(literal.back(), 0xEE);
    auto whole = fixture::decode_byte_run(std::string(literal.begin(), literal.begin() + m), w, h);
    ASSERT_TRUE(whole) << w << "x" << h;
    EXPECT_EQ(*whole, img) << w << "x" << h;
    if (w * h == 0) {
      EXPECT_EQ(n, 0);
      continue;
    }
    if (n < 0) continue;
    EXPECT_LE(n, w * h - 98);
    auto back = fixture::decode_byte_run(std::string(out.begin(), out.begin() + n), w, h);
    ASSERT_TRUE(back) << w << "x" << h;
    EXPECT_EQ(*back, img) << w << "x" << h;
  }
}

}  // namespace
