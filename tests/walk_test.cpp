// The walk over an AVI file's header chunks and the checks on what it found, as the console
// shows them.
#include <gtest/gtest.h>

#include <climits>

#include "riff.h"
#include "tool.h"

namespace {

using namespace fixture;
using Lines = std::vector<std::string>;

struct Run {
  int status;
  Lines lines;  // after the banner and the "In:" line
  bool output;  // whether an FLC file was made
};

// The lines after the banner and the "In:" line; none, failing the test, when they are missing.
void after_banner(const Lines& all, Lines& lines) {
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[2], "In: in.avi");
  lines.assign(all.begin() + 3, all.end());
}

Run walk(const std::string& bytes, const Lines& extra_args = {}) {
  const std::string dir = temp_dir();
  write_file(dir + "/in.avi", bytes);
  Lines args = extra_args;
  args.push_back("in.avi");
  const auto r = run_tool(args, {dir});
  Run run{r.status, {}, exists(dir + "/in_qz.flc")};
  after_banner(r.lines, run.lines);
  return run;
}

std::string pixels(const Movie& m) {
  return std::string(static_cast<std::size_t>(m.width * m.height * (m.bits / 8)), '\x11');
}

Movie plain() {
  Movie m;
  m.chunks = {chunk("00db", pixels(m))};
  return m;
}

TEST(Walk, PlainFilePrintsItsStream) {
  Movie m = plain();
  m.frames = 1;
  auto r = walk(avi(m));
  EXPECT_EQ(r.lines, (Lines{"Frames: 1", "Format: [dib ]", "Rate : 15 / 1 [ 15 ]", "Speed: 66",
                            "Size: 8 x 4 x 24", "Saving as in_qz.flc"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.output);
}

TEST(Walk, RateAndSpeed) {
  const struct {
    std::int32_t rate, scale;
    std::string rate_line, speed_line;
  } cases[] = {
      {15, 1, "Rate : 15 / 1 [ 15 ]", "Speed: 66"},
      {30000, 1001, "Rate : 30000 / 1001 [ 29 ]", "Speed: 33"},
      {25, 1, "Rate : 25 / 1 [ 25 ]", "Speed: 40"},
      {-25, 1, "Rate : -25 / 1 [ -25 ]", "Speed: -40"},
      // A zero divisor gives 0; results beyond 32 bits are clamped.
      {0, 1, "Rate : 0 / 1 [ 0 ]", "Speed: 0"},
      {15, 0, "Rate : 15 / 0 [ 0 ]", "Speed: 0"},
      {1, 3000000, "Rate : 1 / 3000000 [ 0 ]", "Speed: 2147483647"},
      {INT_MIN, -1, "Rate : -2147483648 / -1 [ 2147483647 ]", "Speed: 0"},
      {-1, INT_MIN, "Rate : -1 / -2147483648 [ 0 ]", "Speed: 2147483647"},
  };
  for (const auto& c : cases) {
    Movie m = plain();
    m.rate = c.rate;
    m.scale = c.scale;
    auto r = walk(avi(m));
    ASSERT_GE(r.lines.size(), 4u);
    EXPECT_EQ(r.lines[2], c.rate_line);
    EXPECT_EQ(r.lines[3], c.speed_line);
  }
}

TEST(Walk, NoAvi) {
  const std::string cases[] = {
      riff(header_list(plain()), "AVIX"),
      "RIFF\x04\0\0\0AVI",  // shorter than 12 bytes
      "",
  };
  for (const auto& bytes : cases) {
    auto r = walk(bytes);
    EXPECT_EQ(r.lines, Lines{"This does not look like an AVI file..."});
    EXPECT_EQ(r.status, 1);
  }
}

TEST(Walk, ChecksRefuseInOrder) {
  const struct {
    std::string handler;
    std::int32_t width, height;
    int bits;
    std::string format_line, refusal;
  } cases[] = {
      {"cram", 8, 4, 24, "Format: [cram]",
       "Unsupported compression [ cram ], video must be uncompressed.."},
      {"d\x1b[m", 8, 4, 24, "Format: [d.[m]",
       "Unsupported compression [ d.[m ], video must be uncompressed.."},
      {"DIB ", 164, 100, 24, "Format: [dib ]", "Resolution must be 160x100 or lower."},
      {"DIB ", 160, 101, 24, "Format: [dib ]", "Resolution must be 160x100 or lower."},
      {"DIB ", 8, -101, 24, "Format: [dib ]", "Resolution must be 160x100 or lower."},
      {"MSVC", 8, -4, 16, "Format: [msvc]", "Resolution must be 160x100 or lower."},
      {"DIB ", -8, 4, 24, "Format: [dib ]", "Resolution must be 160x100 or lower."},
      {"DIB ", 162, 120, 24, "Format: [dib ]", "Resolution must be 160x100 or lower."},
      {"DIB ", 158, 100, 24, "Format: [dib ]", "AVI width must be divisible by 4"},
      {"DIB ", 8, 4, 16, "Format: [dib ]", "Uncompressed AVI must have 24 or more bits per pixel."},
      {"Dib ", 8, 4, 8, "Format: [dib ]", "Uncompressed AVI must have 24 or more bits per pixel."},
  };
  for (const auto& c : cases) {
    Movie m = stream(c.handler, c.width, c.height, c.bits);
    m.chunks = {chunk("00db", "xx")};
    auto r = walk(avi(m));
    ASSERT_EQ(r.lines.size(), 6u) << c.refusal;
    EXPECT_EQ(r.lines[1], c.format_line);
    EXPECT_EQ(r.lines[5], c.refusal);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.output);
  }
}

// The FLC header counts frames in 16 bits; a movie that declares more is refused after the
// bits-per-pixel check and before the look at the movie list. So is a count of 2^31 or more,
// which "Frames:" shows as the negative number it reads as.
TEST(Walk, FrameCountLimit) {
  const struct {
    std::int32_t frames;
    int bits;
    bool movi;
    std::string last;
  } cases[] = {
      {65536, 24, true, "Movie must have 65535 frames or fewer."},
      {INT_MAX, 24, true, "Movie must have 65535 frames or fewer."},
      {-1, 24, true, "Movie must have 65535 frames or fewer."},
      {INT_MIN, 24, true, "Movie must have 65535 frames or fewer."},
      {70000, 24, false, "Movie must have 65535 frames or fewer."},
      {70000, 16, true, "Uncompressed AVI must have 24 or more bits per pixel."},
      {65535, 24, true, "Saving as in_qz.flc"},
  };
  for (const auto& c : cases) {
    Movie m = plain();
    m.frames = c.frames;
    m.bits = c.bits;
    m.width = m.height = 4;  // so that 65535 frames are written quickly
    m.chunks = {chunk("00db", pixels(m))};
    std::string bytes = avi(m);
    if (!c.movi) bytes = riff(header_list(m));  // ends before the movie list: "Panic Exit!"
    auto r = walk(bytes);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines[0], "Frames: " + std::to_string(c.frames));
    EXPECT_EQ(r.lines.back(), c.last) << c.frames;
    EXPECT_EQ(r.status, c.last.starts_with("Saving") ? 0 : 1) << c.frames;
    EXPECT_EQ(r.output, r.status == 0) << c.frames;
  }
}

// With -large: the same checks in the same order, up to 4096 x 4096, any uncompressed width, and
// frame buffers of at most 1 GiB.
TEST(Walk, LargeChecksRefuseInOrder) {
  const struct {
    std::string handler;
    std::int32_t width, height;
    int bits;
    std::string refusal;
  } cases[] = {
      {"DIB ", 4097, 4, 24, "Resolution must be 4096x4096 or lower."},
      {"DIB ", 8, 4097, 24, "Resolution must be 4096x4096 or lower."},
      {"DIB ", 8, -4097, 24, "Resolution must be 4096x4096 or lower."},
      {"DIB ", -8, 4, 24, "Resolution must be 4096x4096 or lower."},
      {"MSVC", 8, -4, 16, "Resolution must be 4096x4096 or lower."},
      {"MSVC", 4100, 4100, 16, "Resolution must be 4096x4096 or lower."},
      {"MSVC", 322, 240, 16, "AVI width must be divisible by 4"},
      {"DIB ", 4097, 4097, 8, "Resolution must be 4096x4096 or lower."},
      {"DIB ", 331, 4, 16, "Uncompressed AVI must have 24 or more bits per pixel."},
      // 8 GiB a frame, as a tiny file may say.
      {"DIB ", 1024, 1024, 65535, "Frame buffers must fit in 1 GiB of memory."},
      {"DIB ", 4096, -4096, 264, "Frame buffers must fit in 1 GiB of memory."},
  };
  for (const auto& c : cases) {
    Movie m = stream(c.handler, c.width, c.height, c.bits);
    m.chunks = {chunk("00db", "xx")};
    auto r = walk(avi(m), {"-large"});
    ASSERT_EQ(r.lines.size(), 6u) << c.refusal;
    EXPECT_EQ(r.lines[5], c.refusal) << c.width << "x" << c.height;
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.output);
  }
}

// Whatever the header asks for, memory running out ends the run with a message and leaves no
// output.
TEST(Walk, OutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
  const std::string dir = temp_dir();
  Movie m = stream("DIB ", 160, 100, 65535);  // 131 MB a frame buffer
  write_file(dir + "/in.avi", avi(m));
  RunOptions limited{dir};
  limited.memory_limit = 200L << 20;
  auto r = run_tool({"in.avi"}, limited);
  ASSERT_GE(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[r.lines.size() - 2], "Saving as in_qz.flc");
  EXPECT_EQ(r.lines.back(), "Not enough memory to convert this movie.");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(exists(dir + "/in_qz.flc"));
}

TEST(Walk, AcceptedCodesAndSizes) {
  const struct {
    std::string handler;
    std::int32_t width, height;
    int bits;
    bool large;
  } cases[] = {
      {"DIB ", 160, 100, 24, false},
      {"dib ", 0, 0, 24, false},
      {"DIB ", 4, 3, 32, false},
      {"MSVC", 8, 4, 16, false},
      {"msvc", 8, 4, 8, false},  // palette entries
      // With -large: up to 4096 x 4096, and uncompressed pictures of any width.
      {"DIB ", 4096, 4096, 24, true},
      {"DIB ", 330, -4096, 24, true},
      {"DIB ", 1, 1, 24, true},
      {"DIB ", 3, 5, 32, true},
      {"MSVC", 320, 240, 16, true},
      {"DIB ", 160, 100, 65535, true},
  };
  for (const auto& c : cases) {
    auto r = walk(avi(stream(c.handler, c.width, c.height, c.bits)),
                  c.large ? Lines{"-large"} : Lines{});
    EXPECT_EQ(r.status, 0) << c.handler << c.width << "x" << c.height;
    EXPECT_TRUE(r.output);
  }
  // Without -large nothing changes.
  auto r = walk(avi(stream("DIB ", 320, 200, 24)));
  ASSERT_EQ(r.lines.size(), 6u);
  EXPECT_EQ(r.lines[5], "Resolution must be 160x100 or lower.");
}

TEST(Walk, NoVideoStreamLeavesFormatEmpty) {
  auto bytes = riff(list("hdrl", avih(3)) + movi({chunk("00db", "ab")}));
  auto r = walk(bytes);
  EXPECT_EQ(r.lines,
            (Lines{"Frames: 3", "Unsupported compression [  ], video must be uncompressed.."}));
}

TEST(Walk, PanicExit) {
  Movie m = plain();
  const std::string hdrl = header_list(m);
  const std::string frames = movi(m.chunks);
  const Lines stream = {"Frames: 1", "Format: [dib ]", "Rate : 15 / 1 [ 15 ]", "Speed: 66",
                        "Size: 8 x 4 x 24"};
  const struct {
    std::string name, bytes;
    Lines before_panic;
  } cases[] = {
      {"junk of size 0", riff(hdrl + raw_chunk("JUNK", 0, "") + frames), stream},
      {"movie list of size 0", riff(hdrl + "LIST" + u32(0) + "movi"), stream},
      {"end before the movie list", riff(hdrl), stream},
      {"header cut short", riff(hdrl) + "LIS", stream},
      {"list header cut short", riff(hdrl) + "LIST" + u32(8) + "mo", stream},
      {"chunk size cut short", riff(hdrl) + "JUNK\x02\x00", stream},
      // A huge size runs into the end of the file; the next header is then missing.
      {"size past the end", riff(hdrl + raw_chunk("JUNK", 0xFFFFFFFF, "abc") + frames), stream},
      {"main header of size 0", riff(hdrl + raw_chunk("avih", 0, "") + frames),
       [&] {
         Lines l = stream;
         l.push_back("Frames: 0");  // the fields of an empty body read as 0
         return l;
       }()},
  };
  for (const auto& c : cases) {
    auto r = walk(c.bytes);
    Lines want = c.before_panic;
    want.push_back("Panic Exit!");
    EXPECT_EQ(r.lines, want) << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_FALSE(r.output) << c.name;
  }
}

TEST(Walk, PanicThenRefusal) {
  Movie m = plain();
  m.width = 6;
  auto r = walk(riff(header_list(m) + raw_chunk("JUNK", 0, "")));
  ASSERT_EQ(r.lines.size(), 7u);
  EXPECT_EQ(r.lines[5], "Panic Exit!");
  EXPECT_EQ(r.lines[6], "AVI width must be divisible by 4");
}

TEST(Walk, ListsAreEnteredAndOtherChunksPassedOver) {
  Movie m = plain();
  // An audio stream first (its format is not a video format), an INFO list, odd-sized junk
  // with its pad byte, and header chunks longer and shorter than 56 bytes.
  std::string audio =
      list("strl", strh("auds", "\x01\0\0\0", 1, 8000) + chunk("strf", std::string(18, '\x7f')));
  std::string video =
      list("strl", chunk("strh", std::string("vids") + "DIB " + std::string(12, '\0') + u32(1) +
                                     u32(20) + std::string(40, '\0')) +  // 68 bytes
                       strf(8, 4, 24));
  std::string main_header = chunk("avih", std::string(16, '\0') + u32(7));  // 20 bytes
  std::string bytes = riff(list("hdrl", main_header + audio + video) +
                           list("INFO", chunk("ISFT", "tool") + chunk("INAM", "odd")) +
                           chunk("JUNK", "x") + movi({chunk("00db", pixels(m))}));
  auto r = walk(bytes);
  EXPECT_EQ(r.lines, (Lines{"Frames: 7", "Format: [dib ]", "Rate : 20 / 1 [ 20 ]", "Speed: 50",
                            "Size: 8 x 4 x 24", "Saving as in_qz.flc"}));
  EXPECT_EQ(r.status, 0);
}

TEST(Walk, SecondVideoStreamWins) {
  std::string one = list("strl", strh("vids", "cram", 1, 10) + strf(200, 200, 8));
  std::string two = list("strl", strh("vids", "DIB ", 1, 25) + strf(8, 4, 24));
  std::string bytes =
      riff(list("hdrl", avih(1) + one + two) + movi({chunk("00db", std::string(96, '\0'))}));
  auto r = walk(bytes);
  EXPECT_EQ(r.lines, (Lines{"Frames: 1", "Format: [cram]", "Rate : 10 / 1 [ 10 ]", "Speed: 100",
                            "Size: 200 x 200 x 8", "Format: [dib ]", "Rate : 25 / 1 [ 25 ]",
                            "Speed: 40", "Size: 8 x 4 x 24", "Saving as in_qz.flc"}));
}

TEST(Walk, ShortVideoFormatReadsMissingBytesAsZero) {
  // 14 bytes: the bit count is missing, so the frame cannot be uncompressed 24-bit.
  std::string bytes = riff(
      list("hdrl", avih(1) + list("strl", strh("vids", "DIB ", 1, 15) +
                                              chunk("strf", u32(40) + u32(8) + u32(4) + u16(1)))) +
      movi({chunk("00db", "ab")}));
  auto r = walk(bytes);
  ASSERT_EQ(r.lines.size(), 6u);
  EXPECT_EQ(r.lines[4], "Size: 8 x 4 x 0");
  EXPECT_EQ(r.lines[5], "Uncompressed AVI must have 24 or more bits per pixel.");
}

TEST(Walk, RefusalLeavesExistingOutputAlone) {
  const std::string dir = temp_dir();
  Movie m = plain();
  m.handler = "cram";
  write_file(dir + "/in.avi", avi(m));
  write_file(dir + "/in_qz.flc", "keep me");
  auto r = run_tool({"in.avi"}, {dir});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(dir + "/in_qz.flc"), "keep me");
}

TEST(Walk, BestModeIsSwitchedOffForMicrosoftVideo1) {
  Movie m;
  m.handler = "msvc";
  m.bits = 16;
  m.chunks = {chunk("00dc", "")};
  auto r = walk(avi(m), {"-best"});
  ASSERT_EQ(r.lines.size(), 7u);
  EXPECT_EQ(r.lines[5], "Best colour mode only works with uncompressed 24bit AVI files");
  EXPECT_EQ(r.lines[6], "Saving as in_qz.flc");
  EXPECT_TRUE(r.output);
}

}  // namespace
