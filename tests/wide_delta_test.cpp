// -delta on pictures as wide as -large allows, in every colour mode. With -delta a frame is never
// a FLI_COPY, and BYTE_RUN data of a noisy picture 256 or more pixels wide is larger than the
// picture: the delta encoders, whose bound is that data's size, once wrote past buffers made
// for the picture's size. Each movie is converted with and without -delta; the -delta file
// must show the very frames of the other, in our reader and in ffmpeg, and no delta frame may
// be larger than what its frame takes without -delta.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "command.h"
#include "ffmpeg_decode.h"
#include "flc_reader.h"
#include "riff.h"
#include "tool.h"

namespace {

using fixture::Flc;

enum class Change { still, partly, all };

// A movie of random pixels whose frames change from the first as asked.
struct Content {
  const char* name;
  int width;
  int height;
  int frames;
  Change change;
  bool video_one;  // Microsoft Video 1 rather than 24-bit pixels
};

// For the names of failing cases.
void PrintTo(const Content& c, std::ostream* os) {
  *os << c.name;
}

// Whether column x (of pixels, or of 4 x 4 blocks in Video 1) of frame f takes new values: never
// when still; in part, a band of an eighth of the columns that moves on each frame and one
// place in sixteen elsewhere; always when all change.
bool fresh(const Content& c, int columns, int f, int x, std::mt19937& rng) {
  if (f == 0 || c.change == Change::all) return true;
  if (c.change == Change::still) return false;
  const int band = (columns + 7) / 8, start = f * band % columns;
  return (x >= start && x < start + band) || rng() % 16 == 0;
}

// A 24-bit movie, rows stored bottom-up and packed.
std::string rgb_movie(const Content& c) {
  std::mt19937 rng(static_cast<unsigned>(c.width * 7919 + c.height));
  fixture::Movie m = fixture::stream("DIB ", c.width, c.height, 24);
  m.frames = c.frames;
  std::string pixels(3 * static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height),
                     '\0');
  for (int f = 0; f < c.frames; ++f) {
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const int x = static_cast<int>(i / 3 % static_cast<std::size_t>(c.width));
      if (fresh(c, c.width, f, x, rng)) pixels[i] = static_cast<char>(rng());
    }
    m.chunks.push_back(fixture::chunk("00db", pixels));
  }
  return fixture::avi(m);
}

// A Microsoft Video 1 movie whose frames paint every block as an eight-colour block: each
// quarter of a block in two colours of its own, every colour word and flag at random.
std::string video_one_movie(const Content& c) {
  std::mt19937 rng(static_cast<unsigned>(c.width * 7919 + c.height));
  fixture::Movie m = fixture::stream("MSVC", c.width, c.height, 16);
  m.frames = c.frames;
  const int columns = c.width / 4, rows = (c.height + 3) / 4;
  std::vector<std::string> blocks(static_cast<std::size_t>(columns) *
                                  static_cast<std::size_t>(rows));
  auto word = [&](std::uint16_t set) {
    const auto w = static_cast<std::uint16_t>((rng() & 0x7FFF) | set);
    return std::string{static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)};
  };
  for (int f = 0; f < c.frames; ++f) {
    std::string payload;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      const int x = static_cast<int>(b % static_cast<std::size_t>(columns));
      if (fresh(c, columns, f, x, rng)) {
        blocks[b] = word(0) + word(0x8000);
        for (int k = 1; k < 8; ++k) blocks[b] += word(0);
      }
      payload += blocks[b];
    }
    m.chunks.push_back(fixture::chunk("00dc", payload));
  }
  return fixture::avi(m);
}

struct Mode {
  const char* name;
  std::vector<std::string> options;
  bool video_one;  // whether it applies to Microsoft Video 1 (best colour mode does not)
};

const std::vector<Mode>& modes() {
  static const std::vector<Mode> all = {
      {"fixed palette", {}, true},
      {"-best", {"-best"}, false},
      {"-global", {"-global"}, true},
      {"-dither", {"-dither"}, true},
      {"-global -dither", {"-global", "-dither"}, true},
      {"-best -dither", {"-best", "-dither"}, false},
  };
  return all;
}

struct Run {
  fixture::Result result;
  std::string path;
  std::optional<Flc> flc;
  std::vector<fixture::Picture> played;
};

Run convert(const std::string& dir, const Mode& mode, bool delta) {
  Run r;
  r.path = dir + (delta ? "/delta.flc" : "/plain.flc");
  std::vector<std::string> args = mode.options;
  args.insert(args.end(), {"-large", "m.avi", "-o", r.path});
  if (delta) args.push_back("-delta");
  r.result = fixture::run_tool(args, {dir});
  r.flc = fixture::parse_flc(fixture::read_file(r.path));
  if (r.flc) r.played = fixture::play(*r.flc);
  return r;
}

std::string rgb(const fixture::Picture& p) {
  std::string b;
  for (const auto& c : p.rgb()) b.append(reinterpret_cast<const char*>(c.data()), 3);
  return b;
}

bool is_copy(const fixture::FrameChunk& c) {
  for (const auto& s : c.subs) {
    if (s.type == 16) return true;
  }
  return false;
}

// Each -delta frame chunk is no larger than the frame's chunk without -delta, but where that is
// a copy: BYTE_RUN stands in for it, at most a count byte per line and per 127 pixels larger.
void expect_no_larger(const Flc& plain, const Flc& delta) {
  const std::uint32_t over = (1 + (plain.width + 126u) / 127) * plain.height;
  for (std::size_t i = 0; i < delta.chunks.size(); ++i) {
    const auto& p = plain.chunks[i];
    EXPECT_LE(delta.chunks[i].size, p.size + (is_copy(p) ? over : 0)) << "frame chunk " << i;
  }
}

// What ffmpeg shows of the -delta file is what the file without it holds, frame by frame. Below
// a width that is a multiple of 4 ffmpeg shows neither right (see delta_test.cpp), and our
// reader stands alone.
void expect_ffmpeg_shows(const Run& plain, const Run& delta) {
  const int w = plain.flc->width, h = plain.flc->height;
  if (w % 4 != 0 || !fixture::can_run({"ffmpeg", "-version"})) return;
  const auto shown = fixture::ffmpeg_rgb(delta.path, w, h);
  const auto before = fixture::ffmpeg_rgb(plain.path, w, h);
  ASSERT_TRUE(shown && before);
  ASSERT_EQ(shown->size(), plain.played.size());  // the loop frame included
  ASSERT_EQ(before->size(), plain.played.size());
  for (std::size_t i = 0; i < shown->size(); ++i) {
    const std::string meant = rgb(plain.played[i]);
    EXPECT_TRUE((*shown)[i] == meant) << "ffmpeg, frame " << i;
    EXPECT_TRUE((*before)[i] == meant) << "ffmpeg without -delta, frame " << i;
  }
}

void expect_same_frames(const Content& c, const Mode& mode) {
  SCOPED_TRACE(mode.name);
  const std::string dir = fixture::temp_dir();
  fixture::write_file(dir + "/m.avi", c.video_one ? video_one_movie(c) : rgb_movie(c));
  const Run plain = convert(dir, mode, false), delta = convert(dir, mode, true);
  ASSERT_EQ(plain.result.status, 0) << plain.result.err;
  ASSERT_EQ(delta.result.status, 0) << delta.result.err;
  ASSERT_TRUE(plain.flc && delta.flc);
  ASSERT_EQ(delta.flc->chunks.size(), static_cast<std::size_t>(c.frames) + 1);
  ASSERT_EQ(delta.played.size(), plain.played.size());
  for (std::size_t i = 0; i < plain.played.size(); ++i) {
    EXPECT_TRUE(rgb(delta.played[i]) == rgb(plain.played[i])) << "frame " << i;
  }
  expect_no_larger(*plain.flc, *delta.flc);
  expect_ffmpeg_shows(plain, delta);
  std::filesystem::remove_all(dir);
}

class WideDelta : public ::testing::TestWithParam<Content> {};

TEST_P(WideDelta, ShowsTheFramesOfEveryMode) {
  for (const Mode& mode : modes()) {
    if (!GetParam().video_one || mode.video_one) expect_same_frames(GetParam(), mode);
  }
}

// Sizes at -large's edges: 4096 wide, one pixel high or wide, a width of no multiple of 4. Noise
// 4096 wide takes BYTE_RUN data 34 bytes a row larger than the picture: 24 rows pass the
// encoders' slack of 512 bytes past their buffers, which buffers of the picture's size
// overran; as do noise 320 wide from 129 rows and 1 wide from 257.
INSTANTIATE_TEST_SUITE_P(
    Movies, WideDelta,
    ::testing::Values(Content{"all_changing_320x200", 320, 200, 4, Change::all, false},
                      Content{"partly_changing_320x200", 320, 200, 4, Change::partly, false},
                      Content{"still_320x200", 320, 200, 3, Change::still, false},
                      Content{"all_changing_4096x24", 4096, 24, 3, Change::all, false},
                      Content{"partly_changing_4096x8", 4096, 8, 3, Change::partly, false},
                      Content{"all_changing_4096x1", 4096, 1, 3, Change::all, false},
                      Content{"all_changing_4095x2", 4095, 2, 3, Change::all, false},
                      Content{"all_changing_1x300", 1, 300, 3, Change::all, false},
                      Content{"video_one_all_changing_320x200", 320, 200, 4, Change::all, true},
                      Content{"video_one_partly_changing_320x200", 320, 200, 4, Change::partly,
                              true},
                      Content{"video_one_still_320x200", 320, 200, 3, Change::still, true},
                      Content{"video_one_all_changing_4096x24", 4096, 24, 3, Change::all, true},
                      Content{"video_one_all_changing_4096x1", 4096, 1, 3, Change::all, true}),
    [](const ::testing::TestParamInfo<Content>& info) { return std::string(info.param.name); });

}  // namespace
