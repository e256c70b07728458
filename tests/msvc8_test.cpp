// Microsoft Video 1 of 8 bits per pixel: whole runs of built movies compared frame by frame with
// ffmpeg's decode of them (the decoder itself is checked pixel by pixel in msvc_test.cpp).
#include "msvc8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "command.h"
#include "ffmpeg_decode.h"
#include "flc_reader.h"
#include "tool.h"

namespace {

using fixture::fill8;
using fixture::skip8;
using fixture::two8;
using Lines = std::vector<std::string>;
using Rgbs = std::vector<fixture::Rgb>;

bool have_ffmpeg() {
  return fixture::can_run({"ffmpeg", "-version"});
}

// ffmpeg's decode of the movie: every frame in RGB, top row first; nothing when it fails.
std::vector<Rgbs> ffmpeg_rgb(const std::string& path, int width, int height) {
  const auto decoded = fixture::run_command({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f",
                                             "rawvideo", "-pix_fmt", "rgb24", "-"});
  const std::size_t frame = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<Rgbs> frames;
  if (decoded.status != 0 || frame == 0 || decoded.out.size() % (3 * frame) != 0) return frames;
  for (std::size_t at = 0; at < decoded.out.size(); at += 3 * frame) {
    Rgbs f(frame);
    for (std::size_t i = 0; i < frame; ++i) {
      for (std::size_t k = 0; k < 3; ++k) {
        f[i][k] = static_cast<std::uint8_t>(decoded.out[at + 3 * i + k]);
      }
    }
    frames.push_back(std::move(f));
  }
  return frames;
}

// The tool's run on the movie file `name` in dir, written to out.flc and played back.
struct Played {
  fixture::Result result;
  std::string bytes;
  std::vector<fixture::Picture> pictures;
};
Played run_on(const std::string& dir, const std::string& name, Lines options) {
  options.insert(options.end(), {"-o", "out.flc", name});
  Played p;
  p.result = fixture::run_tool(options, {.dir = dir});
  p.bytes = fixture::read_file(dir + "/out.flc");
  if (const auto flc = fixture::parse_flc(p.bytes)) p.pictures = fixture::play(*flc);
  return p;
}

// A movie of `frames` frames in entries below `entries`, the first painting every block.
fixture::Msvc8 movie8(int width, int height, std::string table, int entries, unsigned seed,
                      int frames = 4) {
  fixture::Msvc8 m;
  m.width = width;
  m.height = height;
  m.table = std::move(table);
  std::mt19937 rng(seed);
  for (int f = 0; f < frames; ++f) {
    m.frames.push_back(fixture::frame8(rng, width / 4 * (height / 4), entries, f > 0));
  }
  return m;
}

std::string full_table(unsigned seed) {
  return fixture::table8(fixture::colours8(256, seed));
}

// The video format's table as ffmpeg reads it, whatever the count of colours used says: the
// entries there are, black past them; the last 1024 bytes of a longer table.
TEST(Msvc8Run, GlobalShowsFfmpegColoursExactly) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg not found: install the Debian package ffmpeg";
  const std::string table16 = fixture::table8(fixture::colours8(16, 3));
  const struct {
    std::string name;
    fixture::Msvc8 movie;
    std::uint32_t used;
    Lines options;
  } runs[] = {
      {"256 entries, count 0", movie8(32, 24, full_table(1), 256, 1), 0, {"-global"}},
      {"256 entries, count 256, dithered, delta",
       movie8(32, 24, full_table(2), 256, 2),
       256,
       {"-global", "-dither", "-delta"}},
      {"16 entries, count 16", movie8(32, 24, table16, 16, 3), 16, {"-global"}},
      {"256 entries, count 16", movie8(32, 24, full_table(4), 256, 4), 16, {"-global"}},
      {"16 entries, count 256", movie8(32, 24, table16, 40, 5), 256, {"-global"}},
      {"16 entries and 2 bytes", movie8(32, 24, table16 + "xy", 40, 6), 0, {"-global"}},
      {"256 entries and 2 bytes before",
       movie8(32, 24, "xy" + full_table(7), 256, 7),
       0,
       {"-global"}},
      {"no table", movie8(32, 24, "", 8, 8), 0, {"-global"}},
      {"320x200, -large", movie8(320, 200, full_table(9), 256, 9), 0, {"-large", "-global"}},
      {"4096x8, -large",
       movie8(4096, 8, full_table(10), 256, 10, 3),
       0,
       {"-large", "-global", "-dither", "-delta"}},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.name);
    fixture::Msvc8 m = r.movie;
    m.used = r.used;
    const std::string dir = fixture::temp_dir();
    fixture::write_file(dir + "/m.avi", fixture::avi8(m));
    const auto decoded = ffmpeg_rgb(dir + "/m.avi", m.width, m.height);
    ASSERT_EQ(decoded.size(), m.frames.size()) << "ffmpeg does not decode the movie";
    const Played p = run_on(dir, "m.avi", r.options);
    ASSERT_EQ(p.result.status, 0) << p.result.err;
    ASSERT_EQ(p.pictures.size(), m.frames.size() + 1);
    for (std::size_t f = 0; f < p.pictures.size(); ++f) {
      // The loop frame shows the first picture again, which painted every block.
      EXPECT_TRUE(p.pictures[f].rgb() == decoded[f < decoded.size() ? f : 0]) << "frame " << f;
    }
  }
}

// The fixed palette maps each colour ffmpeg decodes by its top bits, as for uncompressed input.
TEST(Msvc8Run, FixedPaletteMapsFfmpegColours) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg not found: install the Debian package ffmpeg";
  const struct {
    Lines options;
    int width, height;
  } runs[] = {{{}, 32, 24}, {{"-delta"}, 160, 100}, {{"-large"}, 400, 12}, {{"-large"}, 4096, 4}};
  for (const auto& r : runs) {
    SCOPED_TRACE(testing::PrintToString(r.options) + " " + std::to_string(r.width));
    const auto m = movie8(r.width, r.height, full_table(11), 256, 11);
    const std::string dir = fixture::temp_dir();
    fixture::write_file(dir + "/m.avi", fixture::avi8(m));
    // Decoded to 24-bit colour, as uncompressed video is.
    const auto decoded = fixture::ffmpeg_indices(dir + "/m.avi", m.width, m.height, false);
    ASSERT_TRUE(decoded) << "ffmpeg does not decode the movie";
    ASSERT_EQ(decoded->size(), m.frames.size());
    const Played p = run_on(dir, "m.avi", r.options);
    ASSERT_EQ(p.result.status, 0) << p.result.err;
    ASSERT_EQ(p.pictures.size(), m.frames.size() + 1);
    for (std::size_t f = 0; f < p.pictures.size(); ++f) {
      EXPECT_EQ(p.pictures[f].pixels, (*decoded)[f < decoded->size() ? f : 0]) << "frame " << f;
    }
  }
}

// Every mode converts the movie as it converts ffmpeg's decode of it stored uncompressed.
TEST(Msvc8Run, SameAsFfmpegDecodeUncompressed) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg not found: install the Debian package ffmpeg";
  const std::string dir = fixture::temp_dir();
  const auto m = movie8(64, 48, full_table(12), 256, 12, 6);
  fixture::write_file(dir + "/m.avi", fixture::avi8(m));
  const auto made = fixture::run_command({"ffmpeg", "-nostdin", "-v", "error", "-i", "m.avi",
                                          "-c:v", "rawvideo", "-pix_fmt", "bgr24", "raw.avi"},
                                         dir);
  ASSERT_EQ(made.status, 0) << made.err;
  const Lines modes[] = {{},
                         {"-delta"},
                         {"-dither"},
                         {"-dither", "-delta"},
                         {"-global"},
                         {"-global", "-dither", "-delta"},
                         {"-large", "-global", "-delta"}};
  for (const Lines& options : modes) {
    SCOPED_TRACE(testing::PrintToString(options));
    const Played video1 = run_on(dir, "m.avi", options);
    const Played raw = run_on(dir, "raw.avi", options);
    ASSERT_EQ(video1.result.status, 0) << video1.result.err;
    ASSERT_EQ(raw.result.status, 0) << raw.result.err;
    ASSERT_EQ(video1.pictures.size(), m.frames.size() + 1);
    ASSERT_EQ(raw.pictures.size(), video1.pictures.size());
    for (std::size_t f = 0; f < raw.pictures.size(); ++f) {
      EXPECT_TRUE(video1.pictures[f].rgb() == raw.pictures[f].rgb()) << "frame " << f;
    }
  }
}

// Blocks the first frame skips show the table's entry 0, as in ffmpeg's decode. The loop frame
// brings the first payload again, over the last picture: as ffmpeg decodes it there.
TEST(Msvc8Run, FirstFrameSkipsShowEntryZero) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg not found: install the Debian package ffmpeg";
  fixture::Msvc8 m;
  m.width = 12;
  m.height = 8;
  m.table = full_table(13);
  m.frames = {skip8(2) + fill8(7) + two8(0x1234, 8, 9) + skip8(2),
              fill8(10) + fill8(11) + fill8(12) + fill8(13) + fill8(14) + fill8(15)};
  const std::string dir = fixture::temp_dir();
  fixture::write_file(dir + "/m.avi", fixture::avi8(m));
  fixture::Msvc8 looped = m;
  looped.frames.push_back(m.frames[0]);
  fixture::write_file(dir + "/looped.avi", fixture::avi8(looped));
  const auto decoded = fixture::ffmpeg_indices(dir + "/looped.avi", m.width, m.height, false);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->size(), 3u);
  const Played p = run_on(dir, "m.avi", {});
  ASSERT_EQ(p.result.status, 0) << p.result.err;
  ASSERT_EQ(p.pictures.size(), 3u);
  for (std::size_t f = 0; f < 3; ++f) EXPECT_EQ(p.pictures[f].pixels, (*decoded)[f]) << f;
  // Entry 0 is no black: the skipped blocks are told apart from black.
  EXPECT_NE(p.pictures[0].pixels[0], 0);
}

// Refused before anything is written (the hint that follows is checked with the others').
TEST(Msvc8Run, OtherDepthsAreRefused) {
  for (const int bits : {0, 1, 4, 15, 24, 32}) {
    SCOPED_TRACE(bits);
    fixture::Msvc8 m = movie8(8, 4, full_table(14), 256, 14, 1);
    m.bits = bits;
    const std::string dir = fixture::temp_dir();
    fixture::write_file(dir + "/m.avi", fixture::avi8(m));
    const auto r = fixture::run_tool({"m.avi"}, {.dir = dir});
    EXPECT_EQ(r.status, 1);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back(), "Microsoft Video 1 must have 8 or 16 bits per pixel.");
    EXPECT_EQ(fixture::files_in(dir), Lines{"m.avi"});
  }
}

}  // namespace
