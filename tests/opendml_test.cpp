// OpenDML movies, the form writers such as ffmpeg use past 1 GB: the movie lists of the further
// RIFF parts ("AVIX") continue the first part's, and the extended header counts the frames of
// all parts where the main header counts the first part's only.
#include <gtest/gtest.h>

#include <climits>

#include "blocks.h"
#include "command.h"
#include "ffmpeg_decode.h"
#include "flc_reader.h"
#include "riff.h"
#include "tool.h"

namespace {

using namespace fixture;
using Lines = std::vector<std::string>;
using Image = std::vector<std::uint8_t>;

constexpr int W = 16;
constexpr int H = 8;

// Seven frames in three RIFF parts; the extended header says `total`.
std::string movie(std::int32_t total) {
  Movie m;
  m.width = W;
  m.height = H;
  m.frames = total;
  for (int i = 0; i < 7; ++i) m.chunks.push_back(chunk("00db", block_pixels(i)));
  return opendml(m, {3, 2, 2});
}

struct Converted {
  Result run;
  std::string dir;
  std::optional<Flc> flc;
  std::vector<Picture> pictures;
};

Converted convert(const std::string& bytes, Lines args = {}) {
  Converted c;
  c.dir = temp_dir();
  write_file(c.dir + "/in.avi", bytes);
  write_file(c.dir + "/in_qz.flc", "an earlier output");
  args.push_back("in.avi");
  c.run = run_tool(args, {c.dir});
  c.flc = parse_flc(read_file(c.dir + "/in_qz.flc"));
  if (c.flc) c.pictures = play(*c.flc);
  return c;
}

// "Frames:" shows the main header's count, as for any movie; the conversion takes every part's
// frames in order, and ffmpeg shows the same pictures in the movie and in the FLC file.
TEST(OpenDml, EveryPartsFramesConvert) {
  const std::string bytes = movie(7);
  auto c = convert(bytes);
  ASSERT_EQ(c.run.status, 0);
  EXPECT_EQ(c.run.lines[3], "Frames: 3");
  ASSERT_TRUE(c.flc);
  EXPECT_EQ(c.flc->frames, 7);
  ASSERT_EQ(c.pictures.size(), 8u);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(c.pictures[i].pixels, block_indices(i % 7)) << "frame " << i;

  if (!can_run({"ffmpeg", "-version"})) {
    GTEST_SKIP() << "ffmpeg not found: install the Debian package ffmpeg";
  }
  const auto movie_shown = ffmpeg_indices(c.dir + "/in.avi", W, H, false);
  const auto flc_shown = ffmpeg_indices(c.dir + "/in_qz.flc", W, H, false);
  ASSERT_TRUE(movie_shown && flc_shown);
  ASSERT_EQ(movie_shown->size(), 7u);
  ASSERT_EQ(flc_shown->size(), 8u);  // and the loop frame
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ((*flc_shown)[i], (*movie_shown)[i % 7]) << "frame " << i;
  }
}

// The extended header's count rules as the main header's does elsewhere: fewer frames than the
// parts hold end the movie early, more repeat the last, and the FLC header's limit applies to it.
TEST(OpenDml, ExtendedHeaderCountsTheFrames) {
  const struct {
    std::int32_t total;
    std::vector<int> shown;  // the frames the pictures show, the loop frame last; none: refused
  } cases[] = {
      {5, {0, 1, 2, 3, 4, 0}},
      {9, {0, 1, 2, 3, 4, 5, 6, 6, 6, 0}},
      {65536, {}},
      {INT_MIN, {}},
      {-1, {}},
  };
  for (const auto& k : cases) {
    auto c = convert(movie(k.total));
    EXPECT_EQ(c.run.lines[3], "Frames: 3") << k.total;
    if (k.shown.empty()) {
      EXPECT_EQ(c.run.status, 1) << k.total;
      EXPECT_EQ(c.run.lines.back(), "Movie must have 65535 frames or fewer.") << k.total;
      EXPECT_EQ(read_file(c.dir + "/in_qz.flc"), "an earlier output") << k.total;
      EXPECT_EQ(files_in(c.dir), (Lines{"in.avi", "in_qz.flc"})) << k.total;
      continue;
    }
    ASSERT_EQ(c.run.status, 0) << k.total;
    ASSERT_EQ(c.pictures.size(), k.shown.size()) << k.total;
    for (std::size_t i = 0; i < k.shown.size(); ++i) {
      EXPECT_EQ(c.pictures[i].pixels, block_indices(k.shown[i])) << k.total << " frame " << i;
    }
  }
}

// -global reads both parts in each of its two readings.
TEST(OpenDml, GlobalPaletteReadsEveryPart) {
  const std::string dir = temp_dir();
  write_file(dir + "/in.avi", movie(7));
  ASSERT_EQ(run_tool({"-global", "in.avi"}, {dir}).status, 0);
  auto flc = parse_flc(read_file(dir + "/in_global_qz.flc"));
  ASSERT_TRUE(flc);
  const auto pictures = play(*flc);
  ASSERT_EQ(pictures.size(), 8u);
  // Few enough colours for the palette to hold them all: each frame comes out exact.
  for (int i = 0; i < 8; ++i) {
    const std::string px = block_pixels(i % 7);
    const auto rgb = pictures[i].rgb();
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const auto* p =
            reinterpret_cast<const std::uint8_t*>(px.data()) + ((H - 1 - y) * W + x) * 3;
        const Rgb want{p[2], p[1], p[0]};
        ASSERT_EQ(rgb[static_cast<std::size_t>(y * W + x)], want) << "frame " << i;
      }
    }
  }
}

}  // namespace
