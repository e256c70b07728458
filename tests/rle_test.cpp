// The BYTE_RUN encoder.
#include "rle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "flc_reader.h"
#include "reference.h"
#include "workers.h"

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

// A picture of w x h whose BYTE_RUN data takes h + 2 * runs bytes: each line alternates two
// values in runs of equal length, the runs shared out among the lines.
std::vector<std::uint8_t> with_runs(int w, int h, int runs) {
  std::vector<std::uint8_t> img(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const int k = runs / h + (y < runs % h ? 1 : 0);
    for (int x = 0; x < w; ++x) img[static_cast<std::size_t>(y) * w + x] = (x * k / w) % 2;
  }
  return img;
}

// Large pictures coded in bands of lines on 1 to 3 threads give the bytes of the pixel-by-pixel
// forms: noise, long runs, and data of just below, at and just above the size where the coder
// gives up (it gives up when all its data but the last packet passes width x height - 100).
TEST(Rle, BandsGiveTheSameBytes) {
  std::mt19937 rng(11);
  std::vector<std::tuple<int, int, std::vector<std::uint8_t>>> pictures;
  for (const auto& [h, over] : {std::pair{160, 2}, {160, 4}, {161, 1}, {161, 3}}) {
    // h + 2 * runs = 1000 * h - 100 + over
    pictures.emplace_back(1000, h, with_runs(1000, h, (999 * h - 100 + over) / 2));
  }
  for (const int stickiness : {0, 150, 195, 200}) {
    const int w = 300 + static_cast<int>(rng() % 1200),
              h = 140000 / w + static_cast<int>(rng() % 90);
    std::vector<std::uint8_t> img(static_cast<std::size_t>(w) * h);
    std::uint8_t v = 0;
    for (auto& p : img) {
      if (static_cast<int>(rng() % 200) >= stickiness) v = static_cast<std::uint8_t>(rng() % 3);
      p = v;
    }
    pictures.emplace_back(w, h, std::move(img));
  }
  // The widest pictures -large takes: every pixel changing, and one colour throughout.
  std::vector<std::uint8_t> changing(4096 * 40);
  for (std::size_t i = 0; i < changing.size(); ++i) changing[i] = static_cast<std::uint8_t>(i % 7);
  pictures.emplace_back(4096, 40, std::move(changing));
  pictures.emplace_back(4096, 40, std::vector<std::uint8_t>(4096 * 40, 9));
  for (const int threads : {1, 2, 3}) {
    reelmint::Workers workers(threads);
    for (const auto& [w, h, img] : pictures) {
      const std::string where =
          std::to_string(w) + "x" + std::to_string(h) + ", " + std::to_string(threads) + " threads";
      const auto room =
          reelmint::rle_literal_room(static_cast<std::size_t>(w), static_cast<std::size_t>(h));
      std::vector<std::uint8_t> plain(room), out(room + 1);
      const int n = reference::encode_rle(img.data(), plain.data(), w, h);
      for (const bool wide : {false, reelmint::wide_available()}) {
        out.assign(room + 1, 0xEE);
        ASSERT_EQ(encode_rle(img.data(), out.data(), w, h, workers, wide), n) << where;
        ASSERT_TRUE(std::equal(out.begin(), out.begin() + std::max(n, 0), plain.begin())) << where;
      }
      out.assign(room + 1, 0xEE);
      const int m = reference::encode_rle_literal(img.data(), plain.data(), w, h);
      ASSERT_EQ(reelmint::encode_rle_literal(img.data(), out.data(), w, h, workers), m) << where;
      ASSERT_TRUE(std::equal(out.begin(), out.begin() + m, plain.begin())) << where;
      EXPECT_EQ(out.back(), 0xEE) << where;
    }
  }
}

}  // namespace
