// The committed Microsoft Video 1 samples, made by ffmpeg's encoder, converted by the tool and
// compared frame by frame with ffmpeg's own decode.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "command.h"
#include "ffmpeg_decode.h"
#include "flc_reader.h"
#include "msvc.h"
#include "tool.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> samples() {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(REELMINT_SOURCE_DIR "/samples")) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("msvc_") && name.ends_with(".avi")) found.push_back(e.path().string());
  }
  return found;
}

TEST(MsvcFfmpeg, SamplesMatchFfmpegDecode) {
  if (!fixture::can_run({"ffmpeg", "-version"}))
    GTEST_SKIP() << "ffmpeg not found: install the Debian package ffmpeg";
  const auto files = samples();
  ASSERT_FALSE(files.empty()) << "no samples/msvc_*.avi";
  for (const std::string& avi : files) {
    SCOPED_TRACE(avi);
    const std::string dir = fixture::temp_dir();
    fs::copy_file(avi, dir + "/m.avi");
    const auto r = fixture::run_tool({"m.avi"}, {.dir = dir});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto flc = fixture::parse_flc(fixture::read_file(dir + "/m_qz.flc"));
    ASSERT_TRUE(flc);
    const auto pictures = fixture::play(*flc);
    ASSERT_EQ(pictures.size(), flc->frames + 1u);  // the movie's frames and the loop frame

    const auto decoded = fixture::ffmpeg_indices(avi, flc->width, flc->height, true);
    ASSERT_TRUE(decoded) << "ffmpeg could not decode it";
    ASSERT_EQ(decoded->size(), flc->frames) << "ffmpeg gave another frame count";
    for (std::size_t f = 0; f < pictures.size(); ++f) {
      // ffmpeg's encoder codes every block of the first frame, so the loop frame shows the
      // first picture again.
      EXPECT_EQ(pictures[f].pixels, (*decoded)[f < flc->frames ? f : 0]) << "frame " << f;
    }
  }
}

// -global decodes Video 1 to full colour: each 15-bit colour word widened as ffmpeg's own decode
// to 24-bit colour does.
TEST(MsvcFfmpeg, FullColourMatchesFfmpegDecode) {
  if (!fixture::can_run({"ffmpeg", "-version"}))
    GTEST_SKIP() << "ffmpeg not found: install the Debian package ffmpeg";
  for (const std::string& avi : samples()) {
    SCOPED_TRACE(avi);
    auto decode = [&](const char* format) {
      return fixture::run_command(
          {"ffmpeg", "-v", "error", "-i", avi, "-f", "rawvideo", "-pix_fmt", format, "-"});
    };
    const auto words = decode("rgb555le");
    const auto rgb = decode("rgb24");
    ASSERT_EQ(words.status, 0) << words.err;
    ASSERT_EQ(rgb.status, 0) << rgb.err;
    ASSERT_EQ(rgb.out.size(), words.out.size() / 2 * 3);
    for (std::size_t i = 0; i < words.out.size() / 2; ++i) {
      const auto c = reelmint::widen(static_cast<std::uint16_t>(fixture::le16(words.out, 2 * i)));
      const auto* p = reinterpret_cast<const std::uint8_t*>(rgb.out.data()) + 3 * i;
      ASSERT_EQ((std::array<int, 3>{c.r, c.g, c.b}), (std::array<int, 3>{p[0], p[1], p[2]}))
          << "pixel " << i;
    }
  }
}

}  // namespace
