// AVI files as today's tools write them: sound tracks interleaved with the pictures, handler
// codes of zeros, and top-down rows.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "command.h"
#include "flc_reader.h"
#include "riff.h"
#include "tool.h"

namespace {

using namespace fixture;
using Lines = std::vector<std::string>;
using Image = std::vector<std::uint8_t>;

// Packs a colour into one byte as three bits of red, three of green and two of blue, keeping the
// top bits of each. A grey of 100 gives 96 | 12 | 1 = 109, and 255 gives 224 | 28 | 3 = 255.
std::uint8_t fixed_index(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint8_t>((r & 0xE0) | ((g >> 3) & 0x1C) | (b >> 6));
}

// What one conversion left behind. When the tool exits with a nonzero status, flc and pictures
// keep their default values, so a test has to check the status or the picture count before it
// indexes pictures.
struct Run {
  Result result;
  std::vector<Picture> pictures;
  Flc flc;
  std::string outpath;
};

// Writes the bytes as in.avi in a temporary directory and runs the tool there, with the options
// ahead of the file name. Output is read back only after status 0. A parse failure is recorded
// with EXPECT, since ASSERT cannot be used in a function that returns a value, and leaves pictures
// empty.
Run convert_file(const std::string& bytes, Lines args = {}) {
  const std::string dir = temp_dir();
  write_file(dir + "/in.avi", bytes);
  args.push_back("in.avi");
  Run r;
  r.result = run_tool(args, {dir});
  r.outpath = dir + "/in_qz.flc";
  if (r.result.status == 0) {
    auto flc = parse_flc(read_file(r.outpath));
    EXPECT_TRUE(flc);
    if (flc) {
      r.flc = *flc;
      r.pictures = play(*flc);
    }
  }
  return r;
}

// A 4 x 2 picture given top row first, stored in the order asked for.
std::string pixels4x2(const Image& top_first, bool topdown) {
  std::string px;
  for (int row = 0; row < 2; ++row) {
    // Bottom-up storage starts with the last line: row 0 takes y = 1, which is top_first[4] to
    // top_first[7].
    int y = topdown ? row : 1 - row;
    for (int x = 0; x < 4; ++x) {
      std::uint8_t v = top_first[static_cast<std::size_t>(y * 4 + x)];
      // Three equal bytes make a grey, so the order of the colour channels cannot affect the
      // result. A row is 4 * 3 = 12 bytes, already a multiple of four, so it needs no padding.
      px += {static_cast<char>(v), static_cast<char>(v), static_cast<char>(v)};
    }
  }
  return px;
}

// The height goes into the header with its sign, negative meaning top-down; the frame count
// follows from the number of chunks.
Movie movie4x2(std::int32_t height, const std::vector<std::string>& chunks) {
  Movie m;
  m.width = 4;
  m.height = height;
  m.frames = static_cast<std::int32_t>(chunks.size());
  m.chunks = chunks;
  return m;
}

// Acceptance depends on both fields: a known handler with a nonzero compression is refused, and so
// is an unknown handler with compression 0. The report shows the code in lower case, with dots for
// zero bytes.
TEST(RealWorld, UncompressedHandlerCodes) {
  const struct {
    std::string handler;
    std::uint32_t compression;
    std::string format_line;
    bool accepted;
  } cases[] = {
      {std::string(4, '\0'), 0, "Format: [....]", true},
      {"RAW ", 0, "Format: [raw ]", true},
      {"rgb ", 0, "Format: [rgb ]", true},
      {"DIB ", 0, "Format: [dib ]", true},
      {std::string(4, '\0'), 1, "Format: [....]", false},  // run-length coded bitmaps
      {"raw ", 0x20424752, "Format: [raw ]", false},
      {"rgba", 0, "Format: [rgba]", false},
  };
  for (const auto& c : cases) {
    std::string body = list("hdrl", avih(1) + list("strl", strh("vids", c.handler, 1, 15) +
                                                               strf(4, 2, 24, c.compression)));
    auto r = convert_file(riff(body + movi({chunk("00dc", std::string(24, 'x'))})));
    ASSERT_GE(r.result.lines.size(), 5u);
    EXPECT_EQ(r.result.lines[4], c.format_line);
    EXPECT_EQ(r.result.status, c.accepted ? 0 : 1) << c.format_line;
    if (!c.accepted) {
      // "Format: [" is nine characters long, so substr(9, 4) is the code between the brackets,
      // such as "rgba".
      EXPECT_EQ(r.result.lines.back(), "Unsupported compression [ " + c.format_line.substr(9, 4) +
                                           " ], video must be uncompressed..");
    }
  }
}

TEST(RealWorld, TopDownRows) {
  const Image picture = {10, 20, 30, 40, 250, 200, 150, 100};
  auto top = convert_file(avi(movie4x2(-2, {chunk("00db", pixels4x2(picture, true))})));
  auto bottom = convert_file(avi(movie4x2(2, {chunk("00db", pixels4x2(picture, false))})));
  ASSERT_EQ(top.result.status, 0);
  EXPECT_EQ(top.result.lines[7], "Size: 4 x -2 x 24");  // as stored in the file
  EXPECT_EQ(top.flc.height, 2);
  // One frame plus the loop frame that closes the animation.
  ASSERT_EQ(top.pictures.size(), 2u);
  Image want;
  for (auto v : picture) want.push_back(fixed_index(v, v, v));
  EXPECT_EQ(top.pictures[0].pixels, want);
  EXPECT_EQ(top.pictures[0].pixels, bottom.pictures[0].pixels);

  const struct {
    std::string handler;
    std::int32_t height;
  } refused[] = {{"DIB ", -101}, {"DIB ", INT32_MIN}, {"MSVC", -4}};
  // The limit applies to the height without its sign, so -101 is too tall. INT32_MIN has no
  // positive counterpart in 32 bits and must still be refused. For MSVC even a small negative
  // height is refused, with the same message.
  for (const auto& c : refused) {
    Movie m = movie4x2(c.height, {chunk("00dc", "")});
    m.handler = c.handler;
    auto r = convert_file(avi(m));
    EXPECT_EQ(r.result.status, 1);
    EXPECT_EQ(r.result.lines.back(), "Resolution must be 160x100 or lower.");
  }
}

TEST(RealWorld, OnlyTheVideoStreamsDataChunksAreFrames) {
  const Image a = {0, 0, 0, 0, 255, 255, 255, 255};
  const Image b = {255, 0, 255, 0, 0, 255, 0, 255};
  // The sound stream comes first, so the video is stream 1 and its chunks are "01db"/"01dc".
  std::string header = list(
      "hdrl", avih(3) +
                  list("strl", strh("auds", "", 1, 11025) + chunk("strf", std::string(16, 'a'))) +
                  list("strl", strh("vids", "DIB ", 1, 10) + strf(4, 2, 24)));
  // The 24-byte decoys are exactly one frame long and filled with a single value, so choosing
  // chunks by size instead of by stream would put a flat picture in the output. The sounds of 3
  // and 1 bytes check odd lengths, which RIFF pads to even, and the "rec " list checks that frames
  // inside a nested list are found.
  std::string frames = movi({
      chunk("00wb", std::string(24, '\x7f')),  // sound the size of a frame
      chunk("01db", pixels4x2(a, false)),
      chunk("JUNK", std::string(24, '\x10')),
      chunk("00wb", "odd"),
      list("rec ", chunk("01dc", pixels4x2(b, false)) + chunk("00wb", "\x01")),
      chunk("ix01", std::string(24, '\x20')),
      chunk("00db", std::string(24, '\x30')),  // another stream's pictures
      chunk("02dc", std::string(24, '\x40')),
  });
  // Nothing more: the third frame finds the end of the input and repeats the second.
  auto r = convert_file(riff(header + frames));
  ASSERT_EQ(r.result.status, 0);
  ASSERT_EQ(r.pictures.size(), 4u);
  auto indices = [](const Image& img) {
    Image out;
    for (auto v : img) out.push_back(fixed_index(v, v, v));
    return out;
  };
  // The header promises three frames but only two are present, so b appears twice; the last entry
  // is the loop frame, equal to the first.
  const Image want[] = {indices(a), indices(b), indices(b), indices(a)};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.pictures[i].pixels, want[i]) << "frame " << i;
}

// Files written by ffmpeg itself, converted and compared with ffmpeg's own decode of the AVI,
// and our FLC output compared with ffmpeg's decode of it.
TEST(RealWorld, FfmpegFiles) {
  if (!can_run({"ffmpeg", "-version"})) GTEST_SKIP() << "ffmpeg not installed (Debian: ffmpeg)";
  const std::string data = std::string(REELMINT_SOURCE_DIR) + "/tests/data/";
  for (std::string name :
       {"ff_bgr24", "ff_bgra", "ff_msvc", "ff_bgr24_sound", "ff_bgra_sound", "ff_msvc_sound"}) {
    SCOPED_TRACE(name);
    // The file name decides the reference format: 16-bit pixels for the msvc files, 24-bit for the
    // others.
    const bool msvc = name.find("msvc") != std::string::npos;
    auto r = convert_file(read_file(data + name + ".avi"), {"-debug"});
    ASSERT_EQ(r.result.status, 0);
    ASSERT_EQ(r.flc.frames, 8);
    ASSERT_EQ(r.pictures.size(), 9u);
    const int w = r.flc.width, h = r.flc.height;
    const std::size_t area = static_cast<std::size_t>(w) * h;

    // Mapping only the video keeps sound out of the output, which is bare pixels, top row first,
    // with no headers or row padding.
    auto source = run_command({"ffmpeg", "-v", "error", "-i", data + name + ".avi", "-map", "0:v",
                               "-f", "rawvideo", "-pix_fmt", msvc ? "rgb555le" : "rgb24", "-"});
    ASSERT_EQ(source.status, 0) << source.err;
    const std::size_t bpp = msvc ? 2 : 3;
    // The loops below index straight into this buffer, so its size must be exact before they run.
    ASSERT_EQ(source.out.size(), 8 * area * bpp);
    for (std::size_t f = 0; f < 8; ++f) {
      Image want(area);
      for (std::size_t i = 0; i < area; ++i) {
        const auto* p =
            reinterpret_cast<const std::uint8_t*>(source.out.data()) + (f * area + i) * bpp;
        if (msvc) {
          // Little-endian 5-5-5 pixel, with red in bits 10 to 14, green in 5 to 9 and blue in 0 to
          // 4. The shifts keep the top three, three and two bits: pure green, 0x03E0, gives 7 << 2
          // = 28.
          const unsigned c = p[0] | p[1] << 8;
          want[i] = static_cast<std::uint8_t>(((c >> 12) & 7) << 5 | ((c >> 7) & 7) << 2 |
                                              ((c >> 3) & 3));
        } else {
          want[i] = fixed_index(p[0], p[1], p[2]);
        }
      }
      ASSERT_EQ(r.pictures[f].pixels, want) << "frame " << f;
    }
    EXPECT_EQ(r.pictures[8].pixels, r.pictures[0].pixels);  // the loop frame

    // The opposite check: ffmpeg reads the FLC file, and its colours must match byte for byte
    // those that the test's own reader gets from the same file.
    auto shown = run_command(
        {"ffmpeg", "-v", "error", "-i", r.outpath, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    ASSERT_EQ(shown.out.size(), 9 * area * 3);  // the loop frame shows as one more frame
    for (std::size_t f = 0; f < 9; ++f) {
      const auto rgb = r.pictures[f].rgb();
      ASSERT_EQ(0, std::memcmp(rgb.data(), shown.out.data() + f * area * 3, area * 3))
          << "frame " << f;
    }
  }
}

}  // namespace
