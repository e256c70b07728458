// The README's way in from any video: its ffmpeg command lines, run on a clip that ffmpeg
// generates, make movies that the tool converts as the README's next line says, and every frame
// shows ffmpeg's own decode of the movie through the fixed palette.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "ffmpeg_decode.h"
#include "flc_reader.h"
#include "tool.h"

namespace {

using Words = std::vector<std::string>;

struct Step {
  Words ffmpeg;    // the command line that makes the movie
  Words reelmint;  // the one that converts it
};

Words words(const std::string& line) {
  std::istringstream in(line);
  Words w;
  for (std::string word; in >> word;) w.push_back(word);
  return w;
}

// The indented command lines of the README's section "From any video", in pairs.
std::vector<Step> recipe() {
  std::istringstream readme(fixture::read_file(REELMINT_SOURCE_DIR "/README.md"));
  std::vector<Step> steps;
  bool inside = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.starts_with("#")) inside = line == "### From any video";
    if (!inside || !line.starts_with("    ")) continue;
    const Words w = words(line);
    if (w.front() == "ffmpeg") steps.push_back({w, {}});
    if (w.front() == "reelmint" && !steps.empty()) steps.back().reelmint = w;
  }
  return steps;
}

// The word after `flag`, or an empty one.
std::string after(const Words& w, const std::string& flag) {
  for (std::size_t i = 0; i + 1 < w.size(); ++i) {
    if (w[i] == flag) return w[i + 1];
  }
  return {};
}

TEST(Recipe, ReadmeCommandLinesMakeMoviesTheToolConverts) {
  if (!fixture::can_run({"ffmpeg", "-version"}))
    GTEST_SKIP() << "ffmpeg not found: install the Debian package ffmpeg";
  const auto steps = recipe();
  ASSERT_EQ(steps.size(), 3u) << "the README's section \"From any video\" has changed";
  // A 4:3 clip of 8 frames with a sound track, as a camera or a screen recorder gives.
  const std::string dir = fixture::temp_dir();
  const std::string clip = dir + "/clip.mkv";
  const auto made = fixture::run_command({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                          "testsrc=size=400x300:rate=25", "-f", "lavfi", "-i",
                                          "sine=frequency=440", "-t", "0.32", "-c:v", "ffv1",
                                          "-c:a", "pcm_s16le", clip});
  ASSERT_EQ(made.status, 0) << made.err;
  for (const Step& step : steps) {
    std::string shown;
    for (const auto& w : step.ffmpeg) shown += w + " ";
    SCOPED_TRACE(shown);
    ASSERT_FALSE(step.reelmint.empty()) << "no reelmint line after it";
    Words make = step.ffmpeg;
    for (auto& w : make) {
      if (w == "input.mp4") w = clip;
      if (w == "movie.avi") w = dir + "/movie.avi";
    }
    std::filesystem::remove(dir + "/movie.avi");
    const auto movie = fixture::run_command(make);
    ASSERT_EQ(movie.status, 0) << movie.err;

    const auto run =
        fixture::run_tool(Words(step.reelmint.begin() + 1, step.reelmint.end()), {dir});
    ASSERT_EQ(run.status, 0) << run.lines.back();
    const auto flc = fixture::parse_flc(fixture::read_file(dir + "/movie_qz.flc"));
    ASSERT_TRUE(flc);
    const std::string scale = after(make, "-vf").substr(6);  // past "scale="
    const int w = std::atoi(scale.c_str());
    const int h = std::atoi(scale.substr(scale.find(':') + 1).c_str());
    if (scale.find("force_original_aspect_ratio=decrease") != std::string::npos) {
      // Within the box, the clip's 4:3 kept but for the rounding down to multiples of 4.
      EXPECT_TRUE(flc->width <= w && flc->height <= h && flc->width % 4 == 0);
      EXPECT_LE(std::abs(3 * flc->width - 4 * flc->height), 12) << flc->width << "x" << flc->height;
    } else {
      EXPECT_EQ(flc->width, w);
      EXPECT_EQ(flc->height, h);
    }
    const auto pictures = fixture::play(*flc);
    const auto decoded = fixture::ffmpeg_indices(dir + "/movie.avi", flc->width, flc->height,
                                                 after(make, "-c:v") == "msvideo1");
    ASSERT_TRUE(decoded) << "ffmpeg could not decode the movie";
    ASSERT_EQ(decoded->size(), 8u);
    ASSERT_EQ(pictures.size(), decoded->size() + 1);  // and the loop frame
    for (std::size_t f = 0; f < pictures.size(); ++f) {
      EXPECT_EQ(pictures[f].pixels, (*decoded)[f < decoded->size() ? f : 0]) << "frame " << f;
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
