// -global: the nearest-entry search and the palette against plain versions, and whole runs
// read back through our FLC reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "dither.h"
#include "flc_reader.h"
#include "msvc.h"
#include "nearest.h"
#include "riff.h"
#include "rle.h"
#include "stats.h"
#include "tool.h"

namespace {

using reelmint::Palette;
using reelmint::RawLayout;
using Rgb = std::array<int, 3>;

// The nearest entry the plain way: every entry in turn, the first of equals kept.
std::uint8_t plain_nearest(const Palette& p, const Rgb& c) {
  int best = -1;
  int found = 0;
  for (int k = 0; k < p.palcount; ++k) {
    const auto& e = p.entry[static_cast<std::size_t>(k)];
    const int d = (e[0] - c[0]) * (e[0] - c[0]) + (e[1] - c[1]) * (e[1] - c[1]) +
                  (e[2] - c[2]) * (e[2] - c[2]);
    if (best < 0 || d < best) {
      best = d;
      found = k;
    }
  }
  return static_cast<std::uint8_t>(found);
}

Palette palette_of(const std::vector<Rgb>& entries) {
  Palette p;
  for (std::size_t i = 0; i < entries.size(); ++i) p.entry[i] = entries[i];
  p.palcount = static_cast<int>(entries.size());
  return p;
}

// Palettes that stress the search: random entries, clusters with repeated colours and many
// equal distances, a regular lattice, a small dense one (whose entries many colours far from
// it could be nearest to, which makes long lists), and one or two entries.
std::vector<std::pair<const char*, Palette>> palettes() {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> level(0, 255), near(-6, 6);
  std::vector<Rgb> random, clusters, lattice, dense;
  for (int i = 0; i < 256; ++i) random.push_back({level(rng), level(rng), level(rng)});
  for (int i = 0; i < 256; ++i) {
    const Rgb centre = {(i / 64) * 80, ((i / 16) % 4) * 80, 120};
    clusters.push_back({std::clamp(centre[0] + near(rng) / 3 * 3, 0, 255),
                        std::clamp(centre[1] + near(rng) / 3 * 3, 0, 255), centre[2]});
  }
  for (int r = 0; r < 8; ++r) {
    for (int g = 0; g < 8; ++g) {
      for (int b = 0; b < 4; ++b) {
        lattice.push_back({36 * r, 36 * g, 85 * b});
        dense.push_back({110 + 5 * r, 110 + 5 * g, 120 + 5 * b});
      }
    }
  }
  return {{"random", palette_of(random)},
          {"clusters", palette_of(clusters)},
          {"lattice", palette_of(lattice)},
          {"dense", palette_of(dense)},
          {"one entry", palette_of({{200, 10, 90}})},
          {"two equal entries", palette_of({{7, 7, 7}, {7, 7, 7}})}};
}

// A stored frame of noise: blue, green, red and, with 32 bits, a fourth byte.
std::vector<std::uint8_t> noise_frame(const RawLayout& raw, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> px(raw.pixels() * raw.stride());
  for (auto& b : px) b = static_cast<std::uint8_t>(rng());
  return px;
}

TEST(GlobalNearest, MatchesThePlainSearch) {
  for (const auto& [name, palette] : palettes()) {
    SCOPED_TRACE(name);
    reelmint::Nearest nearest(palette);
    for (int r = 0; r < 256; r += 7) {
      for (int g = 1; g < 256; g += 7) {
        for (int b = 2; b < 256; b += 7) {
          ASSERT_EQ(nearest.find({r, g, b}), plain_nearest(palette, {r, g, b}))
              << r << "," << g << "," << b;
        }
      }
    }
  }
}

TEST(GlobalNearest, MapsEveryLayoutPixelByPixel) {
  const Palette palette = palettes()[0].second;
  for (const RawLayout raw :
       {RawLayout{24, 7, 24, false}, RawLayout{24, 7, 32, false}, RawLayout{24, 7, 24, true}}) {
    const auto px = noise_frame(raw, 3);
    std::vector<std::uint8_t> got(raw.pixels());
    reelmint::Nearest(palette).map(px.data(), got.data(), raw);
    for (int y = 0; y < raw.height; ++y) {
      for (int x = 0; x < raw.width; ++x) {
        const std::uint8_t* p = px.data() + raw.row(y) + raw.stride() * static_cast<std::size_t>(x);
        EXPECT_EQ(got[static_cast<std::size_t>(y * raw.width + x)],
                  plain_nearest(palette, {p[2], p[1], p[0]}))
            << x << "," << y << " of " << raw.bits << (raw.topdown ? " top-down" : "");
      }
    }
  }
}

// Pictures go through lists of smaller cubes than find's, made from those: every stress palette
// over noise and over every fifth level of each channel. Where the lists are long, as far from
// the dense palette, the search takes their entries many at a time, and the nearest lies deep in
// some of them.
TEST(GlobalNearest, MapsLikeThePlainSearchWithEveryPalette) {
  const RawLayout noisy{64, 64, 24, true}, all{52 * 52, 52, 24, true};
  std::vector<std::uint8_t> sweep;
  for (int r = 0; r < 52; ++r) {
    for (int g = 0; g < 52; ++g) {
      for (int b = 0; b < 52; ++b) {
        for (const int v : {b, g, r}) sweep.push_back(static_cast<std::uint8_t>(5 * v));
      }
    }
  }
  for (const auto& [raw, px] : {std::pair{noisy, noise_frame(noisy, 7)}, std::pair{all, sweep}}) {
    for (const auto& [name, palette] : palettes()) {
      SCOPED_TRACE(std::string(name) + " over " + std::to_string(raw.width));
      std::vector<std::uint8_t> got(raw.pixels());
      reelmint::Nearest(palette).map(px.data(), got.data(), raw);
      for (std::size_t i = 0; i < got.size(); ++i) {
        const std::uint8_t* p = px.data() + 3 * i;
        ASSERT_EQ(got[i], plain_nearest(palette, {p[2], p[1], p[0]})) << i;
      }
    }
  }
}

// Blended, each new colour's blend is chosen a group of colours at a time, with the forms of
// the searches this processor runs: every pixel of every stress palette the entry that the
// blend of its plain nearest entry gives at its threshold, with new colours and, mapped again,
// with colours the memo holds. One Nearest takes each palette after the first in turn, as for
// -best -dither.
TEST(GlobalNearest, BlendsLikeThePlainSearchWithEveryPalette) {
  const RawLayout raw{64, 64, 24, true};
  const auto px = noise_frame(raw, 9);
  const reelmint::Thresholds& thresholds = reelmint::Thresholds::map();
  std::optional<reelmint::Nearest> nearest;
  for (const auto& [name, palette] : palettes()) {
    SCOPED_TRACE(name);
    const reelmint::Blend blend(palette);
    if (nearest) {
      nearest->take(palette);
    } else {
      nearest.emplace(palette, true);
    }
    std::vector<std::uint8_t> got(raw.pixels());
    for (int pass = 0; pass < 2; ++pass) {
      nearest->map(px.data(), got.data(), raw);
      for (int y = 0; y < raw.height; ++y) {
        for (int x = 0; x < raw.width; ++x) {
          const std::uint8_t* p = px.data() + raw.row(y) + 3 * static_cast<std::size_t>(x);
          const Rgb c = {p[2], p[1], p[0]};
          ASSERT_EQ(got[static_cast<std::size_t>(y * raw.width + x)],
                    blend.mix(c, plain_nearest(palette, c)).at(thresholds.at(x, y)))
              << x << "," << y << " pass " << pass;
        }
      }
    }
  }
}

int distance(const Rgb& a, const Rgb& b) {
  return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
         (a[2] - b[2]) * (a[2] - b[2]);
}

// The keep rule the plain way, for a pixel of colour c, `before` in the frame before, whose entry
// is `now` and was `was` before that, and which would take `next` of its blend `mix` (the nearest
// entry alone, unblended) at its rank: it keeps `now` only where `next` is `was` again, its colour
// moved by grain only, and it lies within 0.7 levels of the border where its choice turns from
// one to the other.
std::uint8_t plain_keep(const Palette& p, const reelmint::Blend::Mix& mix, std::uint8_t next,
                        int rank, const Rgb& c, const Rgb& before, std::uint8_t now,
                        std::uint8_t& was) {
  if (next == now) return now;
  bool near = false;
  if (mix.low != mix.high) {
    // Blended, the border lies where the share of the pair's higher entry meets the rank's
    // threshold t = (rank + 1/2) / ranks, along the pair: (share / scale - t)^2 scale <= 1/2,
    // here times (2 ranks)^2 scale.
    const long whole = 2 * reelmint::Thresholds::ranks;
    const long off = whole * mix.share - (2L * rank + 1) * mix.scale;
    near = (now == mix.low || now == mix.high) && 2 * off * off <= whole * whole * mix.scale;
  } else {
    // Else it is the plane halfway between the entries, whose distance from c is
    // gap / (2 |a - b|): its square is at most a half where gap^2 <= 2 |a - b|^2.
    const Rgb a = p.entry[now], b = p.entry[next];
    const long gap = distance(a, c) - distance(b, c);
    near = gap * gap <= 2L * distance(a, b);
  }
  if (next == was && distance(c, before) <= reelmint::Nearest::grain && near) return now;
  was = now;
  return next;
}

// Pictures of noise over a clustered palette where entries lie close, and over a random one where
// some lie far apart, then the first again
// with grain of up to 2 levels a channel, then the first once more, then it with the colours
// 9 levels off: the grain leaves pixels on the border as they were, yet those that went over it
// and come back go back, and so do all pixels once the colours move by more than grain. Blended
// and not, 24 and 32 bits a pixel, and a width that is no whole number of the groups of pixels
// the faster form takes at a time.
TEST(GlobalNearest, KeepsEntriesOnlyAgainstGrain) {
  const reelmint::Thresholds& thresholds = reelmint::Thresholds::map();
  for (const auto& [name, palette] : {palettes()[1], palettes()[0]}) {
    const reelmint::Blend blend(palette);
    for (const bool blended : {false, true}) {
      for (const int bits : {24, 32}) {
        SCOPED_TRACE(std::string(name) + (blended ? ", blended, " : ", ") + std::to_string(bits) +
                     " bits");
        const RawLayout raw{50, 9, bits, false};
        const std::size_t stride = raw.stride();
        const auto start = noise_frame(raw, 8);
        std::mt19937 rng(2);
        auto moved = [&](int most) {
          auto px = start;
          for (auto& b : px) {
            const int off = static_cast<int>(rng() % static_cast<unsigned>(2 * most + 1)) - most;
            b = static_cast<std::uint8_t>(std::clamp(b + off, 0, 255));
          }
          return px;
        };
        const std::vector<std::vector<std::uint8_t>> frames = {start, moved(2), start, moved(2),
                                                               moved(9)};
        reelmint::Nearest nearest(palette, blended);
        std::vector<std::uint8_t> idx(raw.pixels());
        nearest.map(frames[0].data(), idx.data(), raw);
        std::vector<std::uint8_t> was = idx, plain_was = idx;
        int kept = 0, back = 0;
        for (std::size_t f = 1; f < frames.size(); ++f) {
          SCOPED_TRACE("frame " + std::to_string(f));
          const std::vector<std::uint8_t> before = idx;
          const reelmint::Nearest::Keep keep{frames[f - 1].data(), was.data()};
          nearest.map(frames[f].data(), idx.data(), raw, &keep);
          for (int y = 0; y < raw.height; ++y) {
            for (int x = 0; x < raw.width; ++x) {
              const std::size_t at = raw.row(y) + stride * static_cast<std::size_t>(x);
              const Rgb c = {frames[f][at + 2], frames[f][at + 1], frames[f][at]};
              const Rgb b = {frames[f - 1][at + 2], frames[f - 1][at + 1], frames[f - 1][at]};
              const std::size_t i = static_cast<std::size_t>(y * raw.width + x);
              const std::uint8_t n = plain_nearest(palette, c);
              const reelmint::Blend::Mix mix =
                  blended ? blend.mix(c, n) : reelmint::Blend::Mix{n, n, 0, 1};
              const int rank = blended ? thresholds.at(x, y) : 0;
              const std::uint8_t next = blended ? mix.at(rank) : n;
              const std::uint8_t prior = plain_was[i];
              const std::uint8_t want =
                  plain_keep(palette, mix, next, rank, c, b, before[i], plain_was[i]);
              ASSERT_EQ(idx[i], want) << x << "," << y;
              kept += want != next ? 1 : 0;
              back += want != before[i] && want == prior ? 1 : 0;
            }
          }
          ASSERT_EQ(was, plain_was);
        }
        EXPECT_GT(kept, 0);
        EXPECT_GT(back, 0);
      }
    }
  }
}

// One 24-bit frame, bottom row first, of the given colours in turn.
std::vector<std::uint8_t> frame_of(const std::vector<Rgb>& colours, int pixels) {
  std::vector<std::uint8_t> px;
  for (int i = 0; i < pixels; ++i) {
    const Rgb& c = colours[static_cast<std::size_t>(i) % colours.size()];
    px.insert(px.end(), {static_cast<std::uint8_t>(c[2]), static_cast<std::uint8_t>(c[1]),
                         static_cast<std::uint8_t>(c[0])});
  }
  return px;
}

TEST(GlobalStats, AtMost256ColoursAreThePalette) {
  const RawLayout raw{32, 16, 24, false};
  std::vector<Rgb> colours(256);
  for (int i = 0; i < 256; ++i)
    colours[static_cast<std::size_t>(i)] = {255 - i, i * 7 % 256, i / 2};
  reelmint::ColourStats stats;
  // Two frames share the colours; the second has them many times over.
  stats.add(frame_of({colours.begin(), colours.begin() + 200}, 512).data(), raw);
  stats.add(frame_of({colours.begin() + 100, colours.end()}, 512).data(), raw, 1000);
  const Palette p = stats.palette();
  std::vector<Rgb> want = colours;
  std::sort(want.begin(), want.end());
  ASSERT_EQ(p.palcount, 256);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), p.entry.begin()));

  // One colour more and the palette is built, the same each time.
  stats.add(frame_of({{1, 2, 3}}, 512).data(), raw);
  const Palette built = stats.palette();
  EXPECT_LE(built.palcount, 256);
  EXPECT_EQ(built.entry, stats.palette().entry);
}

TEST(GlobalStats, LongMoviesHalveTheCellsInPlace) {
  // Counts 2^20 times as large give the same palette: in pieces that stay within the 32-bit
  // cells, and at once, where the cells are halved twice on the way (exactly, as every count
  // is a multiple of a large power of two) and the pictures still weigh 3 to 5.
  const RawLayout raw{32, 16, 24, false};  // 2^9 pixels
  const auto x = noise_frame(raw, 1), y = noise_frame(raw, 2);
  reelmint::ColourStats small, pieces, halved;
  small.add(x.data(), raw, 3);
  small.add(y.data(), raw, 5);
  for (int i = 0; i < 3; ++i) pieces.add(x.data(), raw, 1 << 18);
  for (int i = 0; i < 5; ++i) pieces.add(y.data(), raw, 1 << 18);
  halved.add(x.data(), raw, 3 << 20);
  halved.add(y.data(), raw, 5 << 20);
  const Palette want = small.palette();
  EXPECT_EQ(want.palcount, 256);
  EXPECT_EQ(pieces.palette().entry, want.entry);
  EXPECT_EQ(halved.palette().entry, want.entry);
}

// Statistics cleared give the palette of new ones, with many colours and few, also after the
// cells were halved.
TEST(GlobalStats, ClearedStatisticsStartAfresh) {
  const RawLayout raw{32, 16, 24, false};
  const auto x = noise_frame(raw, 4), y = noise_frame(raw, 5);
  const std::vector<std::uint8_t> few = frame_of({{1, 2, 3}, {200, 100, 0}}, 512);
  for (const std::uint64_t weight : {std::uint64_t{1}, std::uint64_t{3} << 20}) {
    for (const auto* next : {&y, &few}) {
      reelmint::ColourStats used, fresh;
      used.add(x.data(), raw, weight);
      used.palette();
      used.clear();
      used.add(next->data(), raw);
      fresh.add(next->data(), raw);
      const Palette want = fresh.palette();
      const Palette got = used.palette();
      EXPECT_EQ(got.palcount, want.palcount);
      EXPECT_EQ(got.entry, want.entry);
    }
  }
}

TEST(GlobalStats, EmptyStatisticsGiveOneBlackEntry) {
  const Palette p = reelmint::ColourStats().palette();
  EXPECT_EQ(p.palcount, 1);
  EXPECT_EQ(p.entry[0], (Rgb{0, 0, 0}));
}

// Squared error of frames mapped to a palette.
double squared_error(const std::vector<std::vector<std::uint8_t>>& frames, const RawLayout& raw,
                     const Palette& palette) {
  double total = 0;
  reelmint::Nearest nearest(palette);
  std::vector<std::uint8_t> idx(raw.pixels());
  for (const auto& px : frames) {
    nearest.map(px.data(), idx.data(), raw);
    for (int y = 0; y < raw.height; ++y) {
      for (int x = 0; x < raw.width; ++x) {
        const std::uint8_t* p = px.data() + raw.row(y) + 3 * static_cast<std::size_t>(x);
        const auto& e =
            palette.entry[idx[static_cast<std::size_t>(y) * 64 + static_cast<std::size_t>(x)]];
        for (int c = 0; c < 3; ++c) total += (e[c] - p[2 - c]) * (e[c] - p[2 - c]);
      }
    }
  }
  return total;
}

TEST(GlobalStats, ManyColoursGetLessErrorThanTheFixedPalette) {
  // Smooth gradients with a little noise, in a few hues: what a palette made for them serves
  // far better than 8 x 8 x 4 even levels.
  const RawLayout raw{64, 32, 24, false};
  std::mt19937 rng(9);
  std::vector<std::vector<std::uint8_t>> frames;
  reelmint::ColourStats stats;
  for (int f = 0; f < 4; ++f) {
    std::vector<std::uint8_t> px;
    for (int i = 0; i < 64 * 32; ++i) {
      const int x = i % 64, y = i / 64;
      px.push_back(static_cast<std::uint8_t>(40 + y + rng() % 4));
      px.push_back(static_cast<std::uint8_t>(100 + x + f * 5));
      px.push_back(static_cast<std::uint8_t>(150 + (x + y) / 2 + rng() % 3));
    }
    stats.add(px.data(), raw);
    frames.push_back(std::move(px));
  }
  Palette fixed;
  reelmint::palette_set(fixed);
  fixed.palcount = 256;
  const Palette global = stats.palette();
  EXPECT_EQ(global.palcount, 256);
  EXPECT_LT(squared_error(frames, raw, global) * 20, squared_error(frames, raw, fixed));
}

// The index images of -global go through the same line encoder as the default mode's.
TEST(GlobalForms, PortableAndWideEncodeTheSameBytes) {
  if (!reelmint::wide_available()) GTEST_SKIP() << "this processor runs only the portable form";
  const RawLayout raw{160, 100, 24, false};
  reelmint::ColourStats stats;
  std::vector<std::vector<std::uint8_t>> frames;
  for (unsigned f = 0; f < 3; ++f) {
    frames.push_back(noise_frame(raw, f));
    // Runs as well as noise: every other band of rows one colour.
    for (std::size_t i = 0; i < frames.back().size(); ++i) {
      if (i / (std::size_t{3} * 160 * 4) % 2 == 0)
        frames.back()[i] = static_cast<std::uint8_t>(f * 50);
    }
    stats.add(frames.back().data(), raw);
  }
  reelmint::Nearest nearest(stats.palette());
  std::vector<std::uint8_t> idx(raw.pixels()), narrow(raw.pixels()), wide(raw.pixels());
  for (const auto& px : frames) {
    nearest.map(px.data(), idx.data(), raw);
    const int n = reelmint::encode_rle(idx.data(), narrow.data(), 160, 100, false);
    const int w = reelmint::encode_rle(idx.data(), wide.data(), 160, 100, true);
    ASSERT_EQ(n, w);
    if (n > 0) {
      EXPECT_TRUE(std::equal(narrow.begin(), narrow.begin() + n, wide.begin()));
    }
  }
}

// Whole runs.

using fixture::Flc;
using fixture::Picture;

struct Done {  // a finished -global run
  fixture::Result result;
  std::optional<Flc> flc;
  std::vector<Picture> pictures;
};

Done run_global(const std::string& avi, std::vector<std::string> args = {"-global"}) {
  const std::string dir = fixture::temp_dir();
  fixture::write_file(dir + "/m.avi", avi);
  args.push_back("m.avi");
  Done r;
  r.result = fixture::run_tool(args, {dir});
  if (fixture::exists(dir + "/m_global_qz.flc")) {
    r.flc = fixture::parse_flc(fixture::read_file(dir + "/m_global_qz.flc"));
    if (r.flc) r.pictures = fixture::play(*r.flc);
  }
  return r;
}

// Frames of up to 256 colours in all: diagonal stripes that move.
std::vector<std::vector<Rgb>> few_colour_frames(int width, int height, int frames) {
  std::vector<std::vector<Rgb>> out;
  for (int f = 0; f < frames; ++f) {
    std::vector<Rgb> px;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int k = (x + y + 3 * f) % 64 + 64 * (f % 4);
        px.push_back({k, 255 - k, (k * 37) % 256});
      }
    }
    out.push_back(std::move(px));
  }
  return out;
}

std::vector<Rgb> shown(const Picture& p) {
  std::vector<Rgb> rgb;
  for (const auto& c : p.rgb()) rgb.push_back({c[0], c[1], c[2]});
  return rgb;
}

// Dithered as well: every colour is an entry, which no blend can come nearer.
TEST(GlobalRun, FewColoursComeOutExactly) {
  const auto frames = few_colour_frames(24, 10, 5);
  for (const auto& [bits, topdown, dither] :
       {std::tuple{24, false, false}, {32, false, false}, {24, true, false}, {24, false, true}}) {
    SCOPED_TRACE(std::to_string(bits) + (topdown ? " top-down" : "") + (dither ? " -dither" : ""));
    const Done r = run_global(fixture::picture_movie(24, 10, frames, bits, topdown),
                              dither ? std::vector<std::string>{"-global", "-dither"}
                                     : std::vector<std::string>{"-global"});
    ASSERT_EQ(r.result.status, 0);
    ASSERT_TRUE(r.flc);
    ASSERT_EQ(r.pictures.size(), frames.size() + 1);  // the loop frame shows the first again
    for (std::size_t f = 0; f < r.pictures.size(); ++f) {
      EXPECT_EQ(shown(r.pictures[f]), frames[f < frames.size() ? f : 0]) << "frame " << f;
    }
  }
}

// A Microsoft Video 1 movie of 8 x 8 pixels (four blocks): the first frame paints each block
// in one colour, the second skips the first two blocks and paints the others anew.
TEST(GlobalRun, VideoOneComesOutExactlyInFullColour) {
  auto one = [](std::uint16_t word) {
    return std::string{static_cast<char>(word & 0xFF), static_cast<char>(0x80 | (word >> 8))};
  };
  const std::uint16_t words[] = {0x7C00, 0x03E0, 0x001F, 0x4631, 0x1234, 0x2345};
  const std::string first = one(words[0]) + one(words[1]) + one(words[2]) + one(words[3]);
  const std::string second = std::string{2, '\x84'} + one(words[4]) + one(words[5]);
  fixture::Movie m;
  m.frames = 2;
  m.width = 8;
  m.height = 8;
  m.bits = 16;
  m.handler = "MSVC";
  m.chunks = {fixture::chunk("00dc", first), fixture::chunk("00dc", second)};
  const Done r = run_global(fixture::avi(m));
  ASSERT_EQ(r.result.status, 0);
  ASSERT_EQ(r.pictures.size(), 3u);
  // Blocks run left to right from the bottom block row.
  auto picture = [](const std::array<std::uint16_t, 4>& block) {
    std::vector<Rgb> px;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const int k = (1 - y / 4) * 2 + x / 4;
        const auto c = reelmint::widen(block[static_cast<std::size_t>(k)]);
        px.push_back({c.r, c.g, c.b});
      }
    }
    return px;
  };
  const auto a = picture({words[0], words[1], words[2], words[3]});
  const auto b = picture({words[0], words[1], words[4], words[5]});
  EXPECT_EQ(shown(r.pictures[0]), a);
  EXPECT_EQ(shown(r.pictures[1]), b);
  // The loop frame decodes the first payload over the last picture.
  EXPECT_EQ(shown(r.pictures[2]), a);
}

TEST(GlobalRun, PaletteGoesWithTheFirstFrameOnly) {
  const auto frames = few_colour_frames(24, 10, 5);
  const Done r = run_global(fixture::picture_movie(24, 10, frames), {"-global", "-debug"});
  ASSERT_TRUE(r.flc);
  std::set<Rgb> colours;
  for (const auto& f : frames) colours.insert(f.begin(), f.end());
  ASSERT_EQ(r.flc->chunks.size(), frames.size() + 1);
  for (std::size_t i = 0; i < r.flc->chunks.size(); ++i) {
    const auto& subs = r.flc->chunks[i].subs;
    const bool palette = std::any_of(subs.begin(), subs.end(),
                                     [](const fixture::SubChunk& s) { return s.type == 4; });
    EXPECT_EQ(palette, i == 0) << "frame chunk " << i;
  }
  // COLOR_256: one packet of the palette's entries, their count as one byte (0 for 256).
  const std::string& body = r.flc->chunks[0].subs[0].body;
  ASSERT_GE(body.size(), 4u);
  EXPECT_EQ(static_cast<std::uint8_t>(body[3]), colours.size() % 256);
  EXPECT_EQ(body.size(), 4 + 3 * colours.size());
  // Every debug frame line gives that count too.
  const std::string count = "Colours: " + std::to_string(colours.size() % 256);
  int lines = 0;
  for (const auto& line : r.result.lines) {
    if (line.find(" . ") == std::string::npos) continue;
    ++lines;
    EXPECT_TRUE(line.ends_with(count)) << line;
  }
  EXPECT_EQ(lines, static_cast<int>(frames.size()) + 1);
}

TEST(GlobalRun, BestColourModeGivesWay) {
  const auto frames = few_colour_frames(24, 10, 2);
  const Done r = run_global(fixture::picture_movie(24, 10, frames), {"-best", "-global"});
  ASSERT_EQ(r.result.status, 0);
  EXPECT_EQ(std::count(r.result.lines.begin(), r.result.lines.end(),
                       "Best colour mode is off: -global makes one palette for the whole movie."),
            1);
  ASSERT_TRUE(r.flc);
  EXPECT_EQ(shown(r.pictures[1]), frames[1]);
}

TEST(GlobalRun, DeltaShowsTheSamePictures) {
  // A still background of many colours with a small box crossing it, and noisy frames, the last
  // one twice.
  std::mt19937 rng(4);
  std::vector<std::vector<Rgb>> frames;
  for (int f = 0; f < 6; ++f) {
    std::vector<Rgb> px;
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 40; ++x) {
        const bool box = x >= 3 * f && x < 3 * f + 6 && y >= 5 && y < 11;
        px.push_back(box      ? Rgb{250, 30, 30}
                     : f >= 4 ? Rgb{static_cast<int>(rng() % 256), 90, 90}
                              : Rgb{x * 6, y * 12, (x + y) * 4});
      }
    }
    frames.push_back(std::move(px));
  }
  frames.push_back(frames.back());  // a payload that comes again is not mapped again
  const std::string avi = fixture::picture_movie(40, 20, frames);
  const Done plain = run_global(avi);
  const Done delta = run_global(avi, {"-global", "-delta"});
  ASSERT_TRUE(plain.flc);
  ASSERT_TRUE(delta.flc);
  ASSERT_EQ(delta.pictures.size(), plain.pictures.size());
  for (std::size_t f = 0; f < plain.pictures.size(); ++f) {
    EXPECT_EQ(shown(delta.pictures[f]), shown(plain.pictures[f])) << "frame " << f;
  }
  EXPECT_LT(delta.flc->file_size, plain.flc->file_size);
  // Pixels keep entries from frame to frame, yet the loop frame shows the first picture again.
  EXPECT_EQ(shown(plain.pictures.back()), shown(plain.pictures.front()));
}

}  // namespace
