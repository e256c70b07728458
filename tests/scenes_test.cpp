// -scenes: where the palettes change, what they keep, and whole runs read back through our FLC
// reader; decoders play them in decoders_test.cpp.
#include "scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "flc.h"
#include "flc_reader.h"
#include "msvc.h"
#include "riff.h"
#include "tool.h"

namespace {

using Rgb = fixture::Rgb;
using Frames = std::vector<std::vector<Rgb>>;

// Scene s's picture at frame t: 256 colours of one hue (red, green, blue), the same ones in
// every frame, in a pattern that moves.
std::vector<Rgb> scene(int s, int t, int width, int height) {
  std::vector<Rgb> px;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto i = static_cast<std::uint8_t>(128 + 8 * ((x + t) % 16));
      const auto j = static_cast<std::uint8_t>(8 * ((y + 2 * t + x / 16) % 16));
      const Rgb c = s == 0 ? Rgb{i, j, 0} : s == 1 ? Rgb{0, i, j} : Rgb{j, 0, i};
      px.push_back(c);
    }
  }
  return px;
}

// Frames of the scenes in turn, `each` frames each.
Frames scenes(const std::vector<int>& order, int each, int width, int height) {
  Frames frames;
  int t = 0;
  for (const int s : order) {
    for (int k = 0; k < each; ++k) frames.push_back(scene(s, t++, width, height));
  }
  return frames;
}

struct Converted {
  fixture::Result result;
  std::string bytes;
  std::optional<fixture::Flc> flc;
  std::vector<fixture::Picture> pictures;
};

Converted run(const std::string& avi, std::vector<std::string> options) {
  const std::string dir = fixture::temp_dir();
  fixture::write_file(dir + "/m.avi", avi);
  options.insert(options.end(), {"-o", "m.flc", "m.avi"});
  Converted r;
  r.result = fixture::run_tool(options, {dir});
  if (r.result.status != 0) return r;
  r.bytes = fixture::read_file(dir + "/m.flc");
  r.flc = fixture::parse_flc(r.bytes);
  if (r.flc) r.pictures = fixture::play(*r.flc);
  return r;
}

// The frame chunks that carry a palette.
std::vector<std::size_t> with_palette(const fixture::Flc& flc) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < flc.chunks.size(); ++i) {
    const auto& subs = flc.chunks[i].subs;
    if (std::any_of(subs.begin(), subs.end(), [](const auto& s) { return s.type == 4; })) {
      at.push_back(i);
    }
  }
  return at;
}

// Three scenes of 256 colours each, cut after every four frames: a palette at each cut, each
// exact, so that every frame comes out as it went in, whatever the storage; the loop frame brings
// the first palette back. Wide pictures with -large too, where the picture is counted on a grid.
TEST(ScenesRun, PalettesChangeExactlyAtTheCuts) {
  struct Case {
    int width, height;
    std::vector<std::string> options;
  };
  for (const Case& c : {Case{48, 16, {"-scenes"}},
                        {48, 16, {"-scenes", "-delta"}},
                        {48, 16, {"-scenes", "-dither", "-delta"}},
                        {4096, 24, {"-scenes", "-large", "-delta"}},
                        {4093, 3, {"-scenes", "-large", "-dither"}}}) {
    std::string name = std::to_string(c.width) + "x" + std::to_string(c.height);
    for (const auto& o : c.options) name += " " + o;
    SCOPED_TRACE(name);
    const Frames frames = scenes({0, 1, 2, 1}, 4, c.width, c.height);
    const Converted r = run(fixture::picture_movie(c.width, c.height, frames), c.options);
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    ASSERT_TRUE(r.flc);
    EXPECT_EQ(with_palette(*r.flc), (std::vector<std::size_t>{0, 4, 8, 12, 16}));
    ASSERT_EQ(r.pictures.size(), frames.size() + 1);
    for (std::size_t f = 0; f < r.pictures.size(); ++f) {
      EXPECT_EQ(r.pictures[f].rgb(), frames[f < frames.size() ? f : 0]) << "frame " << f;
    }
  }
}

// A palette change holds the entries from the first that changes to the last, in one packet that
// skips the entries before.
TEST(ScenesPackets, OnlyTheEntriesThatChange) {
  reelmint::Palette shown;
  for (std::size_t i = 0; i < 256; ++i) shown.entry[i] = {static_cast<int>(i), 7, 9};
  reelmint::Palette next = shown;
  next.entry[3] = {1, 2, 3};
  next.entry[4] = {4, 5, 6};
  next.entry[6] = {7, 8, 9};
  const auto change = reelmint::palette_change(shown, next, 0);
  const std::vector<std::uint8_t> want = {1, 0, 3, 4, 1, 2, 3, 4, 5, 6, 5, 7, 9, 7, 8, 9};
  EXPECT_EQ(std::vector<std::uint8_t>(change.bytes.begin(), change.bytes.begin() + change.size),
            want);
  // Every entry of 64 changed: the whole palette's one packet.
  reelmint::Palette many = shown;
  for (std::size_t i = 0; i < 64; ++i) many.entry[i] = {0, 0, 0};
  EXPECT_EQ(reelmint::palette_change(shown, many, 64).bytes,
            reelmint::whole_palette(many, 64).bytes);
  EXPECT_TRUE(reelmint::palette_change(shown, shown, 0).empty());
}

// A slow crossfade between two smooth pictures of many colours: palettes change along the way,
// and where they do, entries keep the numbers of the colours nearest them, so that most pixels
// keep their index, about as many as between frames without a change.
TEST(ScenesRun, CrossfadeKeepsMostIndices) {
  constexpr int width = 64, height = 32, fade = 32;
  Frames frames;
  for (int t = 0; t < fade; ++t) {
    std::vector<Rgb> px;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int a[3] = {200 - x, 40 + 3 * y, 60}, b[3] = {30 + y, 90, 250 - 3 * x};
        Rgb c;
        for (std::size_t k = 0; k < 3; ++k) {
          c[k] = static_cast<std::uint8_t>((a[k] * (fade - 1 - t) + b[k] * t) / (fade - 1));
        }
        px.push_back(c);
      }
    }
    frames.push_back(std::move(px));
  }
  const Converted r = run(fixture::picture_movie(width, height, frames), {"-scenes"});
  ASSERT_TRUE(r.flc);
  const auto changes = with_palette(*r.flc);
  ASSERT_GT(changes.size(), 2u);
  // Pixels that keep their index, from each frame to the next.
  std::vector<std::size_t> kept(frames.size()), plain;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const auto& before = r.pictures[i - 1].pixels;
    const auto& now = r.pictures[i].pixels;
    for (std::size_t p = 0; p < now.size(); ++p) kept[i] += now[p] == before[p];
    if (std::find(changes.begin(), changes.end(), i) == changes.end()) plain.push_back(kept[i]);
  }
  std::sort(plain.begin(), plain.end());
  for (const std::size_t i : changes) {
    if (i > 0 && i < frames.size()) {
      EXPECT_GE(kept[i], plain[plain.size() / 2]) << "frame " << i;
    }
  }
}

// A still movie, and one scene that moves under the camera's grain: one palette, and the very
// bytes -global writes, with and without -delta and -dither.
TEST(ScenesRun, OneSceneIsGlobal) {
  std::mt19937 rng(3);
  std::normal_distribution<double> grain(0, 6);
  Frames still(6, scene(2, 0, 40, 20)), moving;
  for (int t = 0; t < 12; ++t) {
    std::vector<Rgb> px;
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 60; ++x) {
        const int v[3] = {(x + t) * 4, y * 8, 255 - (x + y + t) * 2};
        Rgb c;
        for (std::size_t k = 0; k < 3; ++k) {
          c[k] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(v[k] + grain(rng)), 0, 255));
        }
        px.push_back(c);
      }
    }
    moving.push_back(std::move(px));
  }
  for (const auto& [frames, width, height] : {std::tuple{still, 40, 20}, {moving, 60, 30}}) {
    const std::string avi = fixture::picture_movie(width, height, frames);
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, {"-delta"}, {"-dither", "-delta"}}) {
      SCOPED_TRACE(std::to_string(width) + (extra.empty() ? "" : " " + extra.back()));
      auto with = [&](const char* mode) {
        std::vector<std::string> o = extra;
        o.push_back(mode);
        return run(avi, o);
      };
      const Converted scenes = with("-scenes"), global = with("-global");
      ASSERT_TRUE(scenes.flc);
      EXPECT_EQ(with_palette(*scenes.flc), std::vector<std::size_t>{0});
      EXPECT_TRUE(scenes.bytes == global.bytes);
    }
  }
}

// Microsoft Video 1 too: two frames of four one-colour blocks, the second of other colours.
TEST(ScenesRun, VideoOneChangesItsPalette) {
  auto block = [](std::uint16_t word) {
    return std::string{static_cast<char>(word & 0xFF), static_cast<char>(0x80 | (word >> 8))};
  };
  const std::uint16_t words[] = {0x7C00, 0x03E0, 0x001F, 0x4631, 0x1234, 0x2345, 0x2108, 0x5294};
  std::string first, second;
  for (std::size_t k = 0; k < 4; ++k) {
    first += block(words[k]);
    second += block(words[4 + k]);
  }
  fixture::Movie m = fixture::stream("MSVC", 8, 8, 16);
  m.frames = 2;
  m.chunks = {fixture::chunk("00dc", first), fixture::chunk("00dc", second)};
  const Converted r = run(fixture::avi(m), {"-scenes"});
  ASSERT_TRUE(r.flc);
  EXPECT_EQ(with_palette(*r.flc), (std::vector<std::size_t>{0, 1, 2}));
  ASSERT_EQ(r.pictures.size(), 3u);
  for (std::size_t f = 0; f < 3; ++f) {
    const auto shown = r.pictures[f].rgb();
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        // Blocks run left to right from the bottom block row.
        const auto k = static_cast<std::size_t>((1 - y / 4) * 2 + x / 4 + (f == 1 ? 4 : 0));
        const auto c = reelmint::widen(words[k]);
        EXPECT_EQ(shown[static_cast<std::size_t>(y * 8 + x)],
                  (Rgb{static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                       static_cast<std::uint8_t>(c.b)}))
            << "frame " << f << " at " << x << ", " << y;
      }
    }
  }
}

// With -global or -best as well, -scenes wins, and a line says so.
TEST(ScenesRun, GlobalAndBestGiveWay) {
  const Frames frames = scenes({0, 1}, 2, 16, 8);
  const std::string dir = fixture::temp_dir();
  fixture::write_file(dir + "/m.avi", fixture::picture_movie(16, 8, frames));
  const auto r = fixture::run_tool({"-best", "-scenes", "-global", "m.avi"}, {dir});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(std::count(r.lines.begin(), r.lines.end(),
                       "-global is off: -scenes makes a palette for each scene of the movie."),
            1);
  EXPECT_EQ(std::count(r.lines.begin(), r.lines.end(),
                       "Best colour mode is off: -scenes makes a palette for each scene of the "
                       "movie."),
            1);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fixture::exists(dir + "/m_scenes_qz.flc"));
}

// Slots: entries of the colours shown keep their numbers, new ones take the lowest left.
TEST(ScenesSlots, NearestPairsKeepTheirNumbers) {
  reelmint::Palette shown, next;
  shown.entry[0] = {0, 0, 0};
  shown.entry[1] = {100, 100, 100};
  shown.entry[2] = {200, 0, 0};
  shown.palcount = 3;
  next.entry[0] = {201, 1, 0};
  next.entry[1] = {0, 0, 250};
  next.entry[2] = {99, 100, 100};
  next.entry[3] = {0, 250, 0};
  next.palcount = 4;
  const auto s = reelmint::slotted(shown, 3, next);
  EXPECT_EQ(s.slot[0], 2);  // nearest pairs first
  EXPECT_EQ(s.slot[2], 1);
  EXPECT_EQ(s.slot[1], 0);  // the last slot in use, as near as any other
  EXPECT_EQ(s.slot[3], 3);  // the lowest left
  EXPECT_EQ(s.used, 4);
  EXPECT_EQ(s.palette.entry[2], next.entry[0]);
}

// Slots the plain way: every pair within 32 levels sorted by distance, entry and slot, each
// taken where both are free; the rest in the lowest slots left.
reelmint::Slotted plain_slotted(const reelmint::Palette& shown, int used,
                                const reelmint::Palette& next) {
  reelmint::Slotted s{shown, {}, 0};
  std::vector<std::tuple<int, int, int>> pairs;
  for (int j = 0; j < next.palcount; ++j) {
    for (int i = 0; i < used; ++i) {
      int d = 0;
      for (std::size_t c = 0; c < 3; ++c) {
        const int k = next.entry[static_cast<std::size_t>(j)][c] -
                      shown.entry[static_cast<std::size_t>(i)][c];
        d += k * k;
      }
      if (d <= 32 * 32) pairs.emplace_back(d, j, i);
    }
  }
  std::sort(pairs.begin(), pairs.end());
  std::array<bool, 256> placed{}, taken{};
  for (const auto& [d, j, i] : pairs) {
    if (placed[static_cast<std::size_t>(j)] || taken[static_cast<std::size_t>(i)]) continue;
    placed[static_cast<std::size_t>(j)] = taken[static_cast<std::size_t>(i)] = true;
    s.slot[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(i);
  }
  std::vector<std::uint8_t> left;  // the slots no pair took, lowest first
  for (std::size_t i = 0; i < 256; ++i) {
    if (!taken[i]) left.push_back(static_cast<std::uint8_t>(i));
  }
  auto next_left = left.begin();
  for (std::size_t j = 0; j < static_cast<std::size_t>(next.palcount); ++j) {
    if (!placed[j]) s.slot[j] = *next_left++;
  }
  s.used = 1 + *std::max_element(s.slot.begin(), s.slot.begin() + next.palcount);
  for (std::size_t j = 0; j < static_cast<std::size_t>(next.palcount); ++j) {
    s.palette.entry[s.slot[j]] = next.entry[j];
  }
  s.palette.palcount = s.used;
  return s;
}

// Palettes of a fade, many pairs at equal distances among them, and of unrelated colours.
TEST(ScenesSlots, TakeSlotsAsThePlainPairing) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> level(0, 255), step(-12, 12);
  for (int round = 0; round < 6; ++round) {
    reelmint::Palette shown, next;
    shown.palcount = round < 3 ? 256 : 100 + 20 * round;
    next.palcount = 256 - 30 * round;
    for (std::size_t i = 0; i < 256; ++i) {
      for (std::size_t c = 0; c < 3; ++c) {
        shown.entry[i][c] = round % 3 == 1 ? static_cast<int>(i % 8) * 4 : level(rng);
        next.entry[i][c] =
            round % 3 == 2 ? level(rng) : std::clamp(shown.entry[i][c] + step(rng), 0, 255);
      }
    }
    SCOPED_TRACE(round);
    const auto got = reelmint::slotted(shown, shown.palcount, next);
    const auto want = plain_slotted(shown, shown.palcount, next);
    EXPECT_EQ(got.slot, want.slot);
    EXPECT_EQ(got.used, want.used);
    EXPECT_EQ(got.palette.entry, want.palette.entry);
    EXPECT_EQ(got.palette.palcount, want.palette.palcount);
  }
}

}  // namespace
