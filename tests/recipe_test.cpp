// The README's way in from any video: its ffmpeg command lines, run on clips that ffmpeg
// generates, one 4:3 and one portrait, make movies that the tool converts as the README's next
// line says, with the clip's aspect kept; and every frame shows ffmpeg's own decode of the movie
// through the fixed palette.
#include <gtest/gtest.h>

#include <algorithm>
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
  Words ffmpeg;      // the command line that makes the movie
  Words reelmint;    // the one that converts it
  std::string line;  // for a pipeline of the two, the README's line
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
    const auto bar = std::find(w.begin(), w.end(), "|");
    if (bar != w.end()) {
      steps.push_back({Words(w.begin(), bar), Words(bar + 1, w.end()), line});
      continue;
    }
    if (w.front() == "ffmpeg") steps.push_back({w, {}, {}});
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

// Width and height.
struct Size {
  int w = 0, h = 0;
  bool operator==(const Size&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Size& size) {
  return out << size.w << "x" << size.h;
}

// The W:H after `filter=` in a filter chain, or 0 x 0 when the chain has no such filter.
Size size_in(const std::string& chain, const std::string& filter) {
  const std::size_t at = chain.find(filter + "=");
  if (at == std::string::npos) return {};
  const std::string args = chain.substr(at + filter.size() + 1);
  return {std::atoi(args.c_str()), std::atoi(args.substr(args.find(':') + 1).c_str())};
}

// The smallest box around the pixels that are not index 0, black, which is what padding gives.
// Every colour of the clips is bright, so none of the picture's own pixels is black.
Size picture_in(const std::vector<std::uint8_t>& pixels, int width, int height) {
  int left = width, right = -1, top = height, bottom = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (pixels[static_cast<std::size_t>(y * width + x)] == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  return right < 0 ? Size{} : Size{right - left + 1, bottom - top + 1};
}

// The README's one-line recipe, run by the shell as it stands (the clip for input.mp4, the tool
// built for reelmint), makes the FLC file that the same options make from the movie written to a
// file first, at the size its pad filter gives.
void pipeline(const Step& step, const std::string& clip, const std::string& dir) {
  SCOPED_TRACE(step.line);
  std::string line = step.line;
  line.replace(line.find("input.mp4"), 9, clip);
  line.replace(line.find("| reelmint "), 10, std::string("| ") + REELMINT_EXE);
  const auto run = fixture::run_command({"sh", "-c", line}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(step.reelmint.end()[-3], "-o");
  const std::string flc = fixture::read_file(dir + "/" + step.reelmint.end()[-2]);

  Words make = step.ffmpeg;
  make.insert(make.begin() + 1, "-nostdin");
  std::replace(make.begin(), make.end(), std::string("input.mp4"), clip);
  make.back() = dir + "/movie.avi";  // in place of "-"
  std::filesystem::remove(dir + "/movie.avi");
  ASSERT_EQ(fixture::run_command(make).status, 0);
  Words convert(step.reelmint.begin() + 1, step.reelmint.end() - 3);
  convert.insert(convert.end(), {"-o", "from_file.flc", "movie.avi"});
  ASSERT_EQ(fixture::run_tool(convert, {dir}).status, 0);
  EXPECT_TRUE(flc == fixture::read_file(dir + "/from_file.flc")) << "the two files differ";
  const auto parsed = fixture::parse_flc(flc);
  ASSERT_TRUE(parsed);
  EXPECT_EQ((Size{parsed->width, parsed->height}), size_in(after(make, "-vf"), "pad"));
  EXPECT_EQ(parsed->frames, 8);
}

TEST(Recipe, ReadmeCommandLinesMakeMoviesTheToolConverts) {
  if (!fixture::can_run({"ffmpeg", "-version"}))
    GTEST_SKIP() << "ffmpeg not found: install the Debian package ffmpeg";
  const auto steps = recipe();
  ASSERT_EQ(steps.size(), 4u) << "the README's section \"From any video\" has changed";
  // Clips of 8 frames with a sound track, as a camera or a phone gives, and the size of the
  // picture each should give when scaled to fit each box of the recipes: 4:3 within 160 x 100
  // is 133.3 x 100, made 132 x 100 by force_divisible_by=4.
  const struct {
    std::string size;
    Size in160x100, in320x200;
  } clips[] = {
      {"400x300", {132, 100}, {267, 200}},
      {"180x320", {56, 100}, {113, 200}},
  };
  for (const auto& source : clips) {
    SCOPED_TRACE(source.size);
    const std::string dir = fixture::temp_dir();
    const std::string clip = dir + "/clip.mkv";
    const auto made = fixture::run_command(
        {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
         "testsrc=size=" + source.size + ":rate=25,lutrgb=r=128+val/2:g=128+val/2:b=128+val/2",
         "-f", "lavfi", "-i", "sine=frequency=440", "-t", "0.32", "-c:v", "ffv1", "-c:a",
         "pcm_s16le", clip});
    ASSERT_EQ(made.status, 0) << made.err;
    for (const Step& step : steps) {
      if (!step.line.empty()) {
        pipeline(step, clip, dir);
        continue;
      }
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
      const std::string chain = after(make, "-vf");
      const Size box = size_in(chain, "scale");
      ASSERT_TRUE((box == Size{160, 100} || box == Size{320, 200})) << box;
      const Size picture = box == Size{160, 100} ? source.in160x100 : source.in320x200;
      const Size padded = size_in(chain, "pad");
      EXPECT_EQ((Size{flc->width, flc->height}), padded.w > 0 ? padded : picture);

      const auto pictures = fixture::play(*flc);
      ASSERT_FALSE(pictures.empty());
      EXPECT_EQ(picture_in(pictures[0].pixels, flc->width, flc->height), picture);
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
}

}  // namespace
