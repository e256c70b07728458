// The storage stage on its own: which kind of data each frame gets, that the data shows the
// picture, and that the picture stays where the colour stage paints.
#include "storage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "delta.h"
#include "flc.h"
#include "flc_reader.h"
#include "rle.h"

namespace {

using reelmint::Storage;
using reelmint::Stored;
using Image = std::vector<std::uint8_t>;

struct Size {
  int width;
  int height;
};

// Odd widths, widths a multiple of 4 and not, widths where literal BYTE_RUN data outgrows the
// picture (256 on), and the widest -large allows.
const Size kSizes[] = {{1, 1},   {6, 5},     {8, 4},    {255, 6},
                       {256, 6}, {320, 200}, {4095, 5}, {4096, 8}};

std::string name(const Size& s) {
  return std::to_string(s.width) + "x" + std::to_string(s.height);
}

std::size_t pixels(const Size& s) {
  return static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height);
}

Image noise(const Size& s, unsigned seed) {
  std::mt19937 rng(seed);
  Image img(pixels(s));
  for (auto& p : img) p = static_cast<std::uint8_t>(rng());
  return img;
}

// Rows of a few runs, the kind of picture BYTE_RUN packs well.
Image bands(const Size& s, unsigned seed) {
  Image img(pixels(s));
  for (std::size_t i = 0; i < img.size(); ++i) {
    const std::size_t x = i % static_cast<std::size_t>(s.width);
    img[i] =
        static_cast<std::uint8_t>(seed * 40 + x / 50 * 7 + i / static_cast<std::size_t>(s.width));
  }
  return img;
}

// Every pixel differs from the same pixel of before.
Image all_changed(const Image& before) {
  Image img = before;
  for (auto& p : img) p = static_cast<std::uint8_t>(p + 1 + p % 3);
  return img;
}

void put(Storage& storage, const Image& img) {
  std::memcpy(storage.picture(), img.data(), img.size());
}

// The picture a player shows for the stored data after the picture before; nothing when the
// data is malformed or of a kind the stage must not give.
std::optional<Image> shown(const Stored& st, const Image& before, const Size& s) {
  const std::string data(reinterpret_cast<const char*>(st.data), static_cast<std::size_t>(st.d));
  Image img = before;
  switch (st.type) {
    case reelmint::no_data:
      if (st.d != 0) return std::nullopt;
      return img;
    case reelmint::fli_copy:
      return Image(data.begin(), data.end());
    case reelmint::byte_run:
      return fixture::decode_byte_run(data, s.width, s.height);
    case reelmint::delta_flc:
      if (!fixture::apply_delta_flc(data, img, s.width, s.height)) return std::nullopt;
      return img;
    case reelmint::delta_fli:
      if (!fixture::apply_delta_fli(data, img, s.width, s.height)) return std::nullopt;
      return img;
  }
  return std::nullopt;
}

// The first frame is stored whole, with deltas too: a copy where copies are allowed and the
// width is a multiple of 4, BYTE_RUN data otherwise, even where runs would pay. Later frames
// without deltas are BYTE_RUN data, a copy standing in only there where run-length coding gives
// up.
TEST(Storage, WholeFramesCopyOnlyWhereAllowedAndWidthAMultipleOf4) {
  for (const Size& s : kSizes) {
    for (const bool copies : {false, true}) {
      for (const bool delta : {false, true}) {
        SCOPED_TRACE(name(s) + (copies ? " copies" : "") + (delta ? " -delta" : ""));
        // The caller decides copies, for widths a multiple of 4 only (Options::copies).
        const bool copyable = copies && s.width % 4 == 0;
        Storage storage(s.width, s.height, delta, copyable);
        const Image passes[] = {bands(s, 1), noise(s, 2), bands(s, 3)};
        Image before(pixels(s), 0);
        for (std::int64_t pass = 0; pass < (delta ? 1 : 3); ++pass) {
          const Image& img = passes[pass];
          Image out(pixels(s));
          const bool gives_up = reelmint::encode_rle(img.data(), out.data(), s.width, s.height) < 0;
          const std::uint16_t type =
              copyable && (pass == 0 || gives_up) ? reelmint::fli_copy : reelmint::byte_run;
          put(storage, img);
          const Stored st = storage.store(pass, pass == 0);
          EXPECT_EQ(st.type, type) << "pass " << pass;
          EXPECT_STREQ(st.label, st.type == reelmint::fli_copy ? ". Copy " : ". RLE  ");
          if (st.type == reelmint::fli_copy) {
            EXPECT_EQ(static_cast<std::size_t>(st.d), pixels(s));
          }
          EXPECT_EQ(shown(st, before, s), img) << "pass " << pass;
          storage.advance();
          before = img;
        }
      }
    }
  }
}

// The encoders' sizes without a bound.
int unbounded(int (*encode)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, int, int, int,
                            bool),
              const Image& before, const Image& now, const Size& s) {
  const int bound = static_cast<int>(4 * pixels(s)) + 64;
  Image out(static_cast<std::size_t>(bound) + reelmint::delta_slack);
  return encode(before.data(), now.data(), out.data(), s.width, s.height, bound,
                reelmint::wide_available());
}

// The whole frame as a storage without deltas gives it.
Stored whole(Storage& plain, const Image& now) {
  put(plain, now);
  return plain.store(1, false);
}

// Pairs of pictures, before and after, that favour each kind in turn.
std::vector<std::pair<const char*, std::pair<Image, Image>>> pairs(const Size& s, unsigned seed) {
  const Image base = bands(s, seed);
  const Image rough = noise(s, seed);
  auto changed = [&](const Image& from, std::initializer_list<std::size_t> at) {
    Image img = from;
    for (const std::size_t i : at) img[i % img.size()] ^= 0x5A;
    return img;
  };
  const std::size_t last = pixels(s) - 1;
  const std::size_t w = static_cast<std::size_t>(s.width);
  return {
      {"one pixel", {base, changed(base, {last / 2})}},
      {"first and last lines", {rough, changed(rough, {0, 1, last - 1, last})}},
      {"a line", {rough, changed(rough, {w * 2, w * 2 + 3, w * 2 + 4, w * 3 - 1})}},
      {"every other pixel of a line",
       {base,
        [&] {
          Image img = base;
          for (std::size_t x = 0; x < w; x += 2) img[x] ^= 1;
          return img;
        }()}},
      {"all changed, runs", {base, all_changed(base)}},
      {"all changed, noise", {rough, all_changed(rough)}},
      {"noise to bands", {rough, bands(s, seed + 1)}},
  };
}

// With deltas the smallest of the whole frame, DELTA_FLI and DELTA_FLC wins; on a tie the one
// tried first: the whole frame, then DELTA_FLI.
// Gives the kind chosen.
std::uint16_t expect_smallest(const Size& s, const Image& before, const Image& now) {
  Storage storage(s.width, s.height, true, false);
  Storage plain(s.width, s.height, false, false);
  put(storage, before);
  storage.store(0, true);
  storage.advance();
  put(storage, now);
  const Stored st = storage.store(1, false);
  const Stored w = whole(plain, now);
  const int fli = unbounded(reelmint::encode_delta_fli, before, now, s);
  const int flc = unbounded(reelmint::encode_delta_flc, before, now, s);
  std::uint16_t type = w.type;
  int d = w.d;
  if (fli >= 0 && fli < d) {
    type = reelmint::delta_fli;
    d = fli;
  }
  if (before != now && flc >= 0 && flc < d) {
    type = reelmint::delta_flc;
    d = flc;
  }
  EXPECT_EQ(st.type, type) << "whole " << w.d << ", DELTA_FLI " << fli << ", DELTA_FLC " << flc;
  EXPECT_EQ(st.d, d);
  EXPECT_LE(st.d, w.d);
  EXPECT_EQ(shown(st, before, s), now);
  return st.type;
}

TEST(Storage, DeltaTheSmallestKindWins) {
  std::set<std::uint16_t> chosen;
  for (const Size& s : kSizes) {
    for (const auto& [what, pair] : pairs(s, 7)) {
      SCOPED_TRACE(name(s) + ", " + what);
      chosen.insert(expect_smallest(s, pair.first, pair.second));
    }
  }
  // The pairs have each kind win somewhere.
  EXPECT_EQ(chosen, (std::set<std::uint16_t>{reelmint::delta_flc, reelmint::delta_fli,
                                             reelmint::byte_run}));
}

// Pictures where a delta takes exactly as many bytes as the whole frame, or the two deltas as
// many as each other, found among small ones: the tie goes to the kind tried first.
TEST(Storage, DeltaTiesKeepTheKindTriedFirst) {
  int whole_ties = 0, delta_ties = 0;
  std::mt19937 rng(11);
  for (int i = 0; i < 4000 && (whole_ties < 5 || delta_ties < 5); ++i) {
    const Size s{static_cast<int>(2 + rng() % 9), static_cast<int>(1 + rng() % 3)};
    const Image before = noise(s, static_cast<unsigned>(rng()));
    Image now = before;
    for (int k = static_cast<int>(rng() % 6); k >= 0; --k) now[rng() % now.size()] = rng() % 4;
    Storage plain(s.width, s.height, false, false);
    const int w = whole(plain, now).d;
    const int fli = unbounded(reelmint::encode_delta_fli, before, now, s);
    const int flc = unbounded(reelmint::encode_delta_flc, before, now, s);
    int least = w;
    for (const int d : {fli, flc}) {
      if (d >= 0 && d < least) least = d;
    }
    const bool whole_tie = w == least && (fli == least || (before != now && flc == least));
    const bool delta_tie = before != now && w > least && fli == least && flc == least;
    if (!whole_tie && !delta_tie) continue;
    ++(whole_tie ? whole_ties : delta_ties);
    SCOPED_TRACE(name(s) + ", case " + std::to_string(i));
    expect_smallest(s, before, now);
  }
  EXPECT_GE(whole_ties, 1);
  EXPECT_GE(delta_ties, 1);
}

// An unchanged picture needs no data: a frame chunk with only its palette, or else an empty
// DELTA_FLI, which every decoder reads as the picture before. Without deltas it is stored whole.
TEST(Storage, UnchangedPictureGetsTheSameForms) {
  for (const Size& s : kSizes) {
    if (s.height < 4) continue;  // a frame of a line or so is smaller whole than as any delta
    SCOPED_TRACE(name(s));
    const Image img = noise(s, 3);
    for (const bool with_palette : {false, true}) {
      Storage storage(s.width, s.height, true, false);
      put(storage, img);
      storage.store(0, true);
      storage.advance();
      const Stored st = storage.store(1, with_palette);
      EXPECT_STREQ(st.label, ". Same ");
      EXPECT_EQ(st.type, with_palette ? reelmint::no_data : reelmint::delta_fli);
      EXPECT_EQ(st.d, with_palette ? 0 : 4);
      EXPECT_EQ(shown(st, img, s), img);
    }
    Storage plain(s.width, s.height, false, false);
    put(plain, img);
    plain.store(0, true);
    plain.advance();
    const Stored again = plain.store(1, true);
    EXPECT_EQ(again.type, reelmint::byte_run);
    EXPECT_EQ(shown(again, img, s), img);
  }
}

// The colour stage paints over picture(): after advance it still holds the picture just stored,
// with deltas or without, and deltas are taken against that picture. Stored ahead, picture()
// holds the picture handed over while that one is stored, and painting over it changes nothing
// of what is stored.
TEST(Storage, PictureHoldsThePictureBeforeAfterAdvance) {
  for (const Size& s : {Size{8, 4}, Size{320, 200}, Size{4096, 8}}) {
    for (const bool delta : {false, true}) {
      for (const bool copies : {false, true}) {
        for (const bool ahead : {false, true}) {
          SCOPED_TRACE(name(s) + (delta ? " -delta" : "") + (copies ? " copies" : "") +
                       (ahead ? " ahead" : ""));
          Storage storage(s.width, s.height, delta, copies, ahead);
          std::uint8_t* const first = storage.picture();
          Image before = noise(s, 5);
          put(storage, before);
          storage.hand_over();
          storage.store(0, true);
          storage.advance();
          for (std::int64_t pass = 1; pass < 4; ++pass) {
            std::uint8_t* const at = storage.picture();
            if (!ahead) {
              ASSERT_EQ(at, first);
            }
            ASSERT_EQ(Image(at, at + pixels(s)), before) << "pass " << pass;
            // This pass paints two pixels over the picture before.
            Image now = before;
            for (const std::size_t i : {pixels(s) / 3, pixels(s) - 1}) {
              at[i] ^= 0x11;
              now[i] ^= 0x11;
            }
            storage.hand_over();
            if (ahead) {
              ASSERT_NE(storage.picture(), at);
              ASSERT_EQ(Image(storage.picture(), storage.picture() + pixels(s)), now);
              std::memset(storage.picture(), 7, pixels(s));  // the next pass, made meanwhile
            }
            const Stored st = storage.store(pass, false);
            EXPECT_EQ(shown(st, before, s), now) << "pass " << pass;
            if (delta) {
              EXPECT_TRUE(st.type == reelmint::delta_fli || st.type == reelmint::delta_flc);
              EXPECT_LT(st.d, 100);  // skips of 255 pixels at most across 4096
            }
            storage.advance();
            if (ahead) put(storage, now);
            before = now;
          }
        }
      }
    }
  }
}

// Pictures where every pixel changes, frame after frame, wide ones included: no delta is ever
// chosen over the whole frame, nor data larger than it.
TEST(Storage, AllChangingWidePicturesNeverGetALargerDelta) {
  for (const Size& s : {Size{255, 50}, Size{256, 50}, Size{320, 200}, Size{1024, 20},
                        Size{4095, 12}, Size{4096, 12}}) {
    for (const bool runs : {false, true}) {
      SCOPED_TRACE(name(s) + (runs ? " runs" : " noise"));
      Storage storage(s.width, s.height, true, false);
      Storage plain(s.width, s.height, false, false);
      Image before(pixels(s), 0);
      Image now = runs ? bands(s, 1) : noise(s, 1);
      for (std::int64_t pass = 0; pass < 4; ++pass) {
        put(storage, now);
        const Stored st = storage.store(pass, pass == 0);
        const Stored w = whole(plain, now);
        EXPECT_LE(st.d, w.d) << "pass " << pass;
        if (pass > 0) {
          EXPECT_EQ(st.type, reelmint::byte_run) << "pass " << pass;
        }
        EXPECT_EQ(shown(st, before, s), now) << "pass " << pass;
        storage.advance();
        before = now;
        now = all_changed(now);
      }
    }
  }
}

}  // namespace
