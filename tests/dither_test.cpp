// Ordered dithering: the threshold map's spread, the fixed palette's dithered levels and the
// blends of any palette, against plain versions and the means they must keep.
#include "dither.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "flc_reader.h"
#include "msvc.h"
#include "nearest.h"
#include "riff.h"
#include "tool.h"

namespace {

using reelmint::Palette;
using reelmint::RawLayout;
using reelmint::Thresholds;
using Rgb = std::array<int, 3>;

const Thresholds& map() {
  return Thresholds::map();
}

TEST(DitherMap, HoldsEveryRankOnceAndTiles) {
  std::vector<int> seen(Thresholds::ranks);
  for (int y = 0; y < Thresholds::side; ++y) {
    for (int x = 0; x < Thresholds::side; ++x) {
      ++seen[static_cast<std::size_t>(map().at(x, y))];
      EXPECT_EQ(map().at(x + Thresholds::side, y + 3 * Thresholds::side), map().at(x, y));
    }
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), Thresholds::ranks);
}

// The same map on every machine: a hash (FNV-1a) of its ranks, row by row.
TEST(DitherMap, IsTheSameEverywhere) {
  std::uint64_t h = 14695981039346656037u;
  for (int y = 0; y < Thresholds::side; ++y) {
    for (int x = 0; x < Thresholds::side; ++x) {
      h ^= static_cast<std::uint64_t>(map().at(x, y));
      h *= 1099511628211u;
    }
  }
  EXPECT_EQ(h, 0x83816dab64f10ccfu);
}

// Blue noise: the pixels below any rank, and those above, stand apart and fill every part of
// the map evenly. Random thresholds would put neighbours together at every share and leave
// 8 x 8 windows with 16 to 48 of 64 pixels at a half.
TEST(DitherMap, SpreadsEveryShareEvenly) {
  const int side = Thresholds::side;
  auto apart = [&](int share, bool low) {  // least squared distance on the torus
    std::vector<std::array<int, 2>> at;
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        const int r = map().at(x, y);
        if (low ? r < share : r >= Thresholds::ranks - share) at.push_back({x, y});
      }
    }
    int least = side * side;
    for (std::size_t i = 0; i < at.size(); ++i) {
      for (std::size_t j = i + 1; j < at.size(); ++j) {
        const int dx = std::abs(at[i][0] - at[j][0]), dy = std::abs(at[i][1] - at[j][1]);
        const int wx = std::min(dx, side - dx), wy = std::min(dy, side - dy);
        least = std::min(least, wx * wx + wy * wy);
      }
    }
    return least;
  };
  for (const bool low : {true, false}) {
    EXPECT_GE(apart(64, low), 32);  // 1 in 64: ideally 8 apart, at least 5.6
    EXPECT_GE(apart(256, low), 8);  // 1 in 16: ideally 4 apart, at least 2.8
  }
  for (const int share : {1024, 2048, 3072}) {
    const int want = share / 64;
    for (int by = 0; by < side; ++by) {
      for (int bx = 0; bx < side; ++bx) {
        int n = 0;
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 8; ++x) n += map().at(bx + x, by + y) < share ? 1 : 0;
        }
        ASSERT_LE(std::abs(n - want), 5) << share << " at " << bx << "," << by;
      }
    }
  }
}

// One tile of the map in one colour, as a stored 24-bit frame.
std::vector<std::uint8_t> flat(const Rgb& c, const RawLayout& raw) {
  std::vector<std::uint8_t> px(raw.size());
  for (std::size_t i = 0; i < raw.pixels(); ++i) {
    for (std::size_t k = 0; k < 3; ++k)
      px[i * raw.stride() + k] = static_cast<std::uint8_t>(c[2 - k]);
  }
  return px;
}

const RawLayout tile{Thresholds::side, Thresholds::side, 24, false};

// Each channel's mean level over a tile of one colour is that colour's level, to within a
// 4096th of the step: the dithering adds no bias. Greys stay grey on average. Every pixel
// takes one of the two levels around its own, and a colour on a level takes it everywhere.
TEST(DitherFixed, KeepsTheMeanOfEveryLevel) {
  Palette fixed;
  reelmint::palette_set(fixed);
  std::vector<std::uint8_t> idx(tile.pixels());
  for (int v = 0; v < 256; ++v) {
    const Rgb c = {v, 255 - v, v};  // red and blue rise while green falls
    reelmint::convert_dithered(flat(c, tile).data(), idx.data(), tile);
    for (std::size_t k = 0; k < 3; ++k) {
      const int step = k == 2 ? 85 : 36, top = k == 2 ? 255 : 252;
      double sum = 0;
      std::set<int> levels;
      for (const std::uint8_t i : idx) {
        const int l = fixed.entry[i][k];
        sum += l;
        levels.insert(l);
      }
      const int want = std::min(c[k], top);
      EXPECT_NEAR(sum / static_cast<double>(idx.size()), want, step / 4096.0 + 1e-9)
          << "channel " << k << " of " << v;
      EXPECT_GE(*levels.begin(), want / step * step);
      EXPECT_LE(*levels.rbegin(), want / step * step + (want % step != 0 ? step : 0));
    }
  }
}

// The fixed palette's dithered index of colour c at picture position x, y, the plain way: a
// channel of value v at step s goes up from v / s where its threshold, (rank + 1/2) / 4096, read
// half a tile away for green (across) and blue (down), lies below the remainder's share of the
// step.
int dithered_index(const Rgb& c, int x, int y) {
  auto level = [](int v, int step, int top, int rank) {
    const double t = (rank + 0.5) / Thresholds::ranks;
    return std::min(top, v / step + (t < static_cast<double>(v % step) / step ? 1 : 0));
  };
  return level(c[0], 36, 7, map().at(x, y)) << 5 | level(c[1], 36, 7, map().at(x + 32, y)) << 2 |
         level(c[2], 85, 3, map().at(x, y + 32));
}

TEST(DitherFixed, MapsEveryLayoutPixelByPixel) {
  for (const RawLayout raw :
       {RawLayout{70, 9, 24, false}, RawLayout{70, 9, 32, false}, RawLayout{70, 9, 24, true}}) {
    std::vector<std::uint8_t> px(raw.size());
    std::uint32_t seed = 3;
    for (auto& b : px) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    std::vector<std::uint8_t> idx(raw.pixels());
    reelmint::convert_dithered(px.data(), idx.data(), raw);
    for (int y = 0; y < raw.height; ++y) {
      for (int x = 0; x < raw.width; ++x) {
        const std::uint8_t* p = px.data() + raw.row(y) + raw.stride() * static_cast<std::size_t>(x);
        EXPECT_EQ(idx[static_cast<std::size_t>(y * raw.width + x)],
                  dithered_index({p[2], p[1], p[0]}, x, y))
            << x << "," << y << " of " << raw.bits << (raw.topdown ? " top-down" : "");
      }
    }
  }
}

Palette palette_of(const std::vector<Rgb>& entries) {
  Palette p;
  for (std::size_t i = 0; i < entries.size(); ++i) p.entry[i] = entries[i];
  p.palcount = static_cast<int>(entries.size());
  return p;
}

// A tile of one colour through a palette's blends, as entries.
std::vector<std::uint8_t> blended(const Palette& palette, const Rgb& c) {
  reelmint::Nearest nearest(palette, true);
  std::vector<std::uint8_t> idx(tile.pixels());
  nearest.map(flat(c, tile).data(), idx.data(), tile);
  return idx;
}

Rgb mean_of(const Palette& palette, const std::vector<std::uint8_t>& idx) {
  std::array<double, 3> sum{};
  for (const std::uint8_t i : idx) {
    for (std::size_t k = 0; k < 3; ++k) sum[k] += palette.entry[i][k];
  }
  Rgb m;
  for (std::size_t k = 0; k < 3; ++k)
    m[k] = static_cast<int>(std::lround(sum[k] / static_cast<double>(idx.size())));
  return m;
}

// Greys between grey entries, listed out of order: every grey from a fifth of the way between
// two entries on is shown as a blend of those two whose mean is the grey; nearer to an entry
// it takes that entry alone, as a blend would add more noise than it takes off error. The
// pixels that take the higher-numbered entry of a pair are the same from either side of the
// middle, so a grey that grows by one level changes few pixels.
TEST(DitherBlend, GreysBetweenEntriesKeepTheirMean) {
  const Palette palette =
      palette_of({{128, 128, 128}, {0, 0, 0}, {192, 192, 192}, {64, 64, 64}, {255, 255, 255}});
  std::vector<std::uint8_t> before;
  for (int v = 64; v <= 128; ++v) {
    const auto idx = blended(palette, {v, v, v});
    const std::set<std::uint8_t> used(idx.begin(), idx.end());
    const int off = std::min(v - 64, 128 - v);  // from the nearer entry
    if (5 * off <= 64) {
      EXPECT_EQ(used.size(), 1u) << v;
    } else {
      EXPECT_EQ(used, (std::set<std::uint8_t>{0, 3})) << v;
      EXPECT_EQ(mean_of(palette, idx), (Rgb{v, v, v})) << v;
    }
    if (!before.empty() && used.size() == 2 && 5 * (off - 1) > 64) {
      int changed = 0;
      for (std::size_t i = 0; i < idx.size(); ++i) changed += idx[i] != before[i] ? 1 : 0;
      EXPECT_LE(changed, 4096 / 64 + 1) << v;
    }
    before = idx;
  }
}

// A colour on an entry takes it alone; a colour off the line between two entries is blended
// along the pair that comes nearest, not with a far entry in its direction, and its mean moves
// towards the colour.
TEST(DitherBlend, BlendsWithTheBestNeighbour) {
  const Palette palette = palette_of(
      {{100, 100, 100}, {110, 100, 100}, {100, 112, 100}, {100, 100, 250}, {30, 200, 40}});
  for (int e = 0; e < palette.palcount; ++e) {
    const auto idx = blended(palette, palette.entry[static_cast<std::size_t>(e)]);
    EXPECT_EQ(std::set<std::uint8_t>(idx.begin(), idx.end()),
              std::set<std::uint8_t>{static_cast<std::uint8_t>(e)});
  }
  const auto idx = blended(palette, {104, 101, 103});
  EXPECT_EQ(std::set<std::uint8_t>(idx.begin(), idx.end()), (std::set<std::uint8_t>{0, 1}));
  const Rgb m = mean_of(palette, idx);
  EXPECT_EQ(m, (Rgb{104, 100, 100}));
}

// An entry keeps its 8 nearest neighbours, the lowest-numbered among equals: of nine at the same
// distance the last is no partner, though a colour lies nearer its way than any other's.
TEST(DitherBlend, NeighboursAtEqualDistancesKeepTheLowestNumbers) {
  std::vector<Rgb> entries = {{128, 128, 128}, {138, 128, 128}, {118, 128, 128}, {128, 138, 128},
                              {128, 118, 128}, {128, 128, 138}, {128, 128, 118}, {134, 136, 128},
                              {122, 120, 128}, {128, 134, 136}};
  const Rgb c = {128, 130, 131};
  auto used = [&] {
    const auto idx = blended(palette_of(entries), c);
    return std::set<std::uint8_t>(idx.begin(), idx.end());
  };
  EXPECT_EQ(used(), (std::set<std::uint8_t>{0, 5}));
  // With the one at 8 farther off, the last is a neighbour and the better partner.
  entries[8] = {120, 118, 128};
  EXPECT_EQ(used(), (std::set<std::uint8_t>{0, 9}));
}

// Whole runs.

struct Converted {
  fixture::Result result;
  std::vector<fixture::Picture> pictures;
};

Converted convert(const std::string& avi, std::vector<std::string> args, const std::string& out) {
  const std::string dir = fixture::temp_dir();
  fixture::write_file(dir + "/m.avi", avi);
  args.push_back("m.avi");
  Converted r{fixture::run_tool(args, {dir}), {}};
  if (const auto flc = fixture::parse_flc(fixture::read_file(dir + "/" + out))) {
    r.pictures = fixture::play(*flc);
  }
  return r;
}

// An uncompressed movie of `frames` frames of the same picture, colour(x, y) at each pixel.
template <typename Colour>
std::string still_movie(int width, int height, int frames, Colour colour) {
  std::vector<Rgb> picture;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.push_back(colour(x, y));
  }
  return fixture::picture_movie(
      width, height, std::vector<std::vector<Rgb>>(static_cast<std::size_t>(frames), picture));
}

// A Microsoft Video 1 movie of 8 x 8 pixels whose every frame paints its four blocks in one
// colour each, colour words whose full colours lie between the fixed palette's levels.
std::string still_video_one(int frames) {
  fixture::Movie m;
  m.frames = frames;
  m.width = 8;
  m.height = 8;
  m.bits = 16;
  m.handler = "MSVC";
  std::string payload;
  for (const std::uint16_t word : {0x1234, 0x2B5A, 0x4E73, 0x0C63}) {
    payload += {static_cast<char>(word & 0xFF), static_cast<char>(0x80 | word >> 8)};
  }
  for (int f = 0; f < frames; ++f) m.chunks.push_back(fixture::chunk("00dc", payload));
  return fixture::avi(m);
}

// A still picture keeps every pixel's entry, whatever the palette: with -delta every frame after
// the first, the loop frame included, is stored as unchanged.
TEST(DitherRun, StillPicturesAreStoredUnchanged) {
  const std::string noisy = still_movie(48, 20, 5, [](int x, int y) {
    return Rgb{(x * 5 + y * 3) % 256, (x * x + y * 7) % 256, (x * y + 40) % 256};
  });
  const std::string video = still_video_one(5);
  const struct {
    const std::string* avi;
    std::vector<std::string> options;
    std::string out;
  } cases[] = {
      {&noisy, {"-dither"}, "m_qz.flc"},
      {&noisy, {"-global", "-dither"}, "m_global_qz.flc"},
      {&noisy, {"-best", "-dither"}, "m_best_qz.flc"},
      {&video, {"-dither"}, "m_qz.flc"},
      {&video, {"-global", "-dither"}, "m_global_qz.flc"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.options[0] + (c.avi == &video ? " Video 1" : ""));
    c.options.insert(c.options.end(), {"-delta", "-debug"});
    const Converted r = convert(*c.avi, c.options, c.out);
    ASSERT_EQ(r.result.status, 0);
    int same = 0;
    for (const auto& line : r.result.lines) same += line.find(". Same") != std::string::npos;
    EXPECT_EQ(same, 5);  // frames 1 to 4 and the loop frame
    EXPECT_EQ(r.pictures.size(), 6u);
  }
}

// Two areas of one colour each, a tile of the map wide: with -dither each shows its colour on
// average, where the fixed palette's top bits alone show a colour far off.
TEST(DitherRun, AreasShowTheirColourOnAverage) {
  const Rgb left = {100, 100, 100}, right = {200, 60, 150};
  const std::string avi =
      still_movie(128, 64, 2, [&](int x, int) { return x < 64 ? left : right; });
  for (const bool dither : {false, true}) {
    const Converted r = convert(
        avi, dither ? std::vector<std::string>{"-dither"} : std::vector<std::string>{}, "m_qz.flc");
    ASSERT_EQ(r.pictures.size(), 3u);
    const auto rgb = r.pictures[1].rgb();
    for (const int half : {0, 1}) {
      std::array<double, 3> sum{};
      for (int y = 0; y < 64; ++y) {
        for (int x = 64 * half; x < 64 * half + 64; ++x) {
          for (std::size_t k = 0; k < 3; ++k)
            sum[k] += rgb[static_cast<std::size_t>(y * 128 + x)][k];
        }
      }
      const Rgb& want = half == 0 ? left : right;
      double off = 0;
      for (std::size_t k = 0; k < 3; ++k) off = std::max(off, std::abs(sum[k] / 4096 - want[k]));
      if (dither) {
        EXPECT_LT(off, 0.05) << half;
      } else {
        EXPECT_GT(off, 10) << half;
      }
    }
  }
}

// Microsoft Video 1 frames are decoded to full colour, each 5-bit channel widened as ffmpeg
// does, then dithered like uncompressed pixels.
TEST(DitherRun, VideoOneIsDitheredInFullColour) {
  const Converted r = convert(still_video_one(2), {"-dither"}, "m_qz.flc");
  ASSERT_EQ(r.pictures.size(), 3u);
  const std::uint16_t words[] = {0x1234, 0x2B5A, 0x4E73, 0x0C63};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Blocks run left to right from the bottom block row.
      const auto c = reelmint::widen(words[(1 - y / 4) * 2 + x / 4]);
      EXPECT_EQ(r.pictures[0].pixels[static_cast<std::size_t>(y * 8 + x)],
                dithered_index({c.r, c.g, c.b}, x, y))
          << x << "," << y;
    }
  }
}

}  // namespace
