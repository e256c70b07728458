// Rows of uncompressed pixels whose byte count is no multiple of 4 (with -large): stored padded
// to 4 bytes or packed, as the first frame chunk of either layout's size tells, or until one
// comes the video format's image size field, or else padded; and what ffmpeg writes for such a
// picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "command.h"
#include "ffmpeg_decode.h"
#include "flc_reader.h"
#include "riff.h"
#include "tool.h"

namespace {

using namespace fixture;
using Image = std::vector<std::uint8_t>;

constexpr int W = 5;  // 15 bytes a row, 16 padded
constexpr int H = 3;
constexpr std::size_t packed_row = std::size_t{3} * W;
constexpr std::size_t padded_row = 16;

// Frame n's pixel at picture row y, blue, green and red.
std::string pixel(int n, int x, int y) {
  const auto v = [](int i) { return static_cast<char>(i * 37 % 256); };
  return {v(x + 7 * y + n), v(3 * x + y + 2 * n), v(x * y + 5 + 9 * n)};
}

// Frame n as stored: rows of `pitch` bytes, bottom row first unless top-down; pad bytes are
// 0xFF, which misread as pixels would show.
std::string stored(int n, std::size_t pitch, bool topdown) {
  std::string bytes;
  for (int row = 0; row < H; ++row) {
    const int y = topdown ? row : H - 1 - row;
    std::string line;
    for (int x = 0; x < W; ++x) line += pixel(n, x, y);
    bytes += line + std::string(pitch - line.size(), '\xFF');
  }
  return bytes;
}

// The index image that raw frame bytes give when read with rows of `pitch` bytes.
Image read_as(std::string bytes, std::size_t pitch, bool topdown) {
  bytes.resize(pitch * H);  // a short payload leaves zeros, a long one is cut
  Image img;
  for (int y = 0; y < H; ++y) {
    const std::size_t row = static_cast<std::size_t>(topdown ? y : H - 1 - y) * pitch;
    for (std::size_t x = 0; x < W; ++x) {
      const auto c = [&](std::size_t i) {
        return static_cast<std::uint8_t>(bytes[row + 3 * x + i]);
      };
      img.push_back(static_cast<std::uint8_t>((c(2) & 0xE0) | ((c(1) >> 3) & 0x1C) | (c(0) >> 6)));
    }
  }
  return img;
}

struct Converted {
  Result run;
  std::string flc;  // the file's bytes
  std::vector<Picture> pictures;
};

Converted convert(const std::string& avi_bytes, const std::string& name,
                  std::vector<std::string> options = {}) {
  const std::string dir = temp_dir();
  write_file(dir + "/" + name + ".avi", avi_bytes);
  options.push_back("-large");
  options.push_back(name + ".avi");
  Converted c;
  c.run = run_tool(options, {dir});
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".flc") c.flc = read_file(entry.path().string());
  }
  if (auto flc = parse_flc(c.flc)) c.pictures = play(*flc);
  std::filesystem::remove_all(dir);
  return c;
}

TEST(Rows, LayoutByFirstChunkThenImageSize) {
  const std::size_t packed = packed_row * H, padded = padded_row * H;
  const struct {
    const char* name;
    std::size_t pitch;        // how the frames are stored
    std::uint32_t imagesize;  // the video format's field
    std::size_t first;        // the first frame chunk's size
    std::size_t read;         // how the tool must read them
  } cases[] = {
      {"padded, no image size", padded_row, 0, padded, padded_row},
      {"packed, no image size", packed_row, 0, packed, packed_row},
      {"padded, image size of packed rows (as ffmpeg writes)", padded_row, packed, padded,
       padded_row},
      {"packed, image size of packed rows", packed_row, packed, packed, packed_row},
      {"packed, image size of padded rows", packed_row, padded, packed, packed_row},
      {"short first chunk, image size of packed rows", packed_row, packed, packed - 7, packed_row},
      {"short first chunk, no image size", packed_row, 0, packed - 7, padded_row},
      {"long first chunk, no image size", padded_row, 0, padded + 2, padded_row},
  };
  for (const bool topdown : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (topdown ? ", top-down" : ""));
      std::string first = stored(0, c.pitch, topdown);
      first.resize(c.first, '\x42');
      Movie m;
      m.width = W;
      m.height = topdown ? -H : H;
      m.frames = 2;
      m.imagesize = c.imagesize;
      m.chunks = {chunk("00db", first), chunk("00db", stored(1, c.read, topdown))};
      const auto r = convert(avi(m), "in");
      ASSERT_EQ(r.run.status, 0);
      ASSERT_EQ(r.pictures.size(), 3u);
      EXPECT_EQ(r.pictures[0].pixels, read_as(first, c.read, topdown));
      EXPECT_EQ(r.pictures[1].pixels, read_as(stored(1, c.read, topdown), c.read, topdown));
      // The loop frame replays the first payload over what the last frame left.
      if (first.size() == c.read * H) {
        EXPECT_EQ(r.pictures[2].pixels, r.pictures[0].pixels);
      }
    }
  }
}

// Every mode writes the same file from either layout.
TEST(Rows, EveryModeTheSameFromEitherLayout) {
  const std::vector<std::vector<std::string>> modes = {
      {}, {"-best"}, {"-delta"}, {"-best", "-delta"}, {"-global"}, {"-global", "-delta"}};
  std::string layouts[2];
  for (int k = 0; k < 2; ++k) {
    Movie m;
    m.width = W;
    m.height = H;
    m.frames = 3;
    for (int n = 0; n < 3; ++n)
      m.chunks.push_back(chunk("00db", stored(n % 2, k ? padded_row : packed_row, false)));
    layouts[k] = avi(m);
  }
  for (const auto& mode : modes) {
    const auto packed = convert(layouts[0], "in", mode);
    const auto padded = convert(layouts[1], "in", mode);
    ASSERT_EQ(packed.run.status, 0);
    ASSERT_EQ(packed.pictures.size(), 4u);
    EXPECT_EQ(packed.flc, padded.flc) << (mode.empty() ? "" : mode[0]) << mode.size();
  }
}

// ffmpeg's file of a 330 x 190 picture (rows of 990 bytes) and a Windows-style one made by hand
// from ffmpeg's decode of it (bottom-up, handler "DIB ", rows padded to 992 bytes, no image
// size) give the same FLC file, and so does one with packed rows.
TEST(Rows, FfmpegFileAndHandMadeOnesAlike) {
  if (!can_run({"ffmpeg", "-version"}))
    GTEST_SKIP() << "ffmpeg not found: install the Debian package ffmpeg";
  const std::string dir = temp_dir();
  const int w = 330, h = 190;
  const auto made = run_command({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                 "testsrc=size=330x190:rate=10", "-frames:v", "2", "-c:v",
                                 "rawvideo", "-pix_fmt", "bgr24", dir + "/ff.avi"});
  ASSERT_EQ(made.status, 0) << made.err;
  const auto decoded = run_command({"ffmpeg", "-nostdin", "-v", "error", "-i", dir + "/ff.avi",
                                    "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
  ASSERT_EQ(decoded.status, 0) << decoded.err;
  const std::size_t row = std::size_t{3} * w, frame = row * h;
  ASSERT_EQ(decoded.out.size(), 2 * frame);
  const auto ffmpeg = convert(read_file(dir + "/ff.avi"), "ff");
  ASSERT_EQ(ffmpeg.run.status, 0);
  ASSERT_EQ(ffmpeg.pictures.size(), 3u);
  for (const std::size_t pitch : {row + 2, row}) {
    Movie m;
    m.width = w;
    m.height = h;
    m.frames = 2;
    m.rate = 10;
    for (std::size_t f = 0; f < 2; ++f) {
      std::string bytes;
      for (int y = h - 1; y >= 0; --y) {
        bytes += decoded.out.substr(f * frame + static_cast<std::size_t>(y) * row, row);
        bytes += std::string(pitch - row, '\0');
      }
      m.chunks.push_back(chunk("00db", bytes));
    }
    const auto hand = convert(avi(m), "ff");
    ASSERT_EQ(hand.run.status, 0);
    EXPECT_TRUE(hand.flc == ffmpeg.flc) << "rows of " << pitch << " bytes";
  }
  std::filesystem::remove_all(dir);
}

// The AVI with one more chunk at the start of its movie list, counted as a frame.
std::string with_first_chunk(std::string avi, const std::string& first) {
  const auto bump = [&](std::size_t at, std::size_t by) {
    const std::string v = u32(le32(avi, at) + static_cast<std::uint32_t>(by));
    avi.replace(at, 4, v);
  };
  const std::size_t movi = avi.find("movi");
  EXPECT_EQ(avi.substr(movi - 8, 4), "LIST");
  bump(4, first.size());
  bump(movi - 4, first.size());
  bump(avi.find("avih") + 8 + 16, 1);  // the main header's frame count
  if (const std::size_t dmlh = avi.find("dmlh"); dmlh != std::string::npos) bump(dmlh + 8, 1);
  avi.insert(movi + 4, first);
  return avi;
}

// A dropped frame first (an empty or short chunk, as capture tools write) decides no row layout:
// in ffmpeg's movies of padded rows, whose image size field gives the packed size, every real
// frame still converts exactly.
TEST(Rows, DroppedFrameFirstDecidesNothing) {
  if (!can_run({"ffmpeg", "-version"}))
    GTEST_SKIP() << "ffmpeg not found: install the Debian package ffmpeg";
  const std::string dir = temp_dir();
  for (const auto& [w, h] : {std::pair{158, 98}, std::pair{318, 202}}) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const std::string path = dir + "/" + size + ".avi";
    const auto made = run_command({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                   "testsrc=size=" + size + ":rate=10", "-frames:v", "3", "-c:v",
                                   "rawvideo", "-pix_fmt", "bgr24", path});
    ASSERT_EQ(made.status, 0) << made.err;
    const auto want = ffmpeg_indices(path, w, h, false);
    ASSERT_TRUE(want);
    ASSERT_EQ(want->size(), 3u);
    for (const std::size_t dropped : {0, 100}) {
      SCOPED_TRACE(size + ", a first chunk of " + std::to_string(dropped) + " bytes");
      const auto r = convert(
          with_first_chunk(read_file(path), chunk("00dc", std::string(dropped, '\x7F'))), "in");
      ASSERT_EQ(r.run.status, 0);
      ASSERT_EQ(r.pictures.size(), 5u);  // the dropped frame, three real ones, the loop frame
      for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(r.pictures[i + 1].pixels == (*want)[i]) << "frame " << i + 1;
      }
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
