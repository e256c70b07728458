// After a refusal or a failure the user can do something about, standard error says what:
// ffmpeg's command that makes a movie the tool reads, the option that lifts the limit, or the
// system's reason. The console on standard output stays as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "command.h"
#include "riff.h"
#include "tool.h"

namespace {

using namespace fixture;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// The tool's command line as a hint gives it: the program's path, then the words.
std::string tool_line(const std::string& words) {
  return std::string(REELMINT_EXE) + " " + words;
}

std::string ffmpeg_hint(const std::string& name, const std::string& made) {
  return "reelmint: ffmpeg makes a movie this tool reads: ffmpeg -i " + name +
         " -an -vf scale=160:100:force_original_aspect_ratio=decrease:force_divisible_by=4 "
         "-c:v rawvideo -pix_fmt bgr24 " +
         made + "\n";
}

const std::string large_hint =
    "reelmint: -large takes pictures up to 4096x4096, uncompressed ones of any width: ";

// A movie of one short frame.
Movie movie(const std::string& handler, std::int32_t width, std::int32_t height, int bits) {
  Movie m = stream(handler, width, height, bits);
  m.chunks = {chunk("00db", "xx")};
  return m;
}

TEST(Hints, AfterRefusals) {
  Movie many = movie("DIB ", 8, 4, 24);
  many.frames = 70000;
  const struct {
    std::string bytes;
    Lines options;
    std::string refusal;  // the console's last line
    std::string hint;
  } cases[] = {
      {avi(movie("I420", 8, 4, 12)),
       {},
       "Unsupported compression [ i420 ], video must be uncompressed..",
       ffmpeg_hint("m.avi", "m_rgb.avi")},
      {avi(movie("DIB ", 320, 200, 24)),
       {},
       "Resolution must be 160x100 or lower.",
       large_hint + tool_line("-large m.avi\n")},
      {avi(movie("DIB ", 6, 4, 24)),
       {"-global", "-delta"},
       "AVI width must be divisible by 4",
       large_hint + tool_line("-large -global -delta m.avi\n")},
      // Where -large does not help: Microsoft Video 1 codes 4 x 4 blocks, and 5000 is wider
      // than -large allows.
      {avi(movie("MSVC", 6, 4, 16)),
       {},
       "AVI width must be divisible by 4",
       ffmpeg_hint("m.avi", "m_rgb.avi")},
      {avi(movie("DIB ", 5000, 100, 24)),
       {},
       "Resolution must be 160x100 or lower.",
       ffmpeg_hint("m.avi", "m_rgb.avi")},
      {avi(movie("DIB ", 5000, 100, 24)),
       {"-large"},
       "Resolution must be 4096x4096 or lower.",
       ffmpeg_hint("m.avi", "m_rgb.avi")},
      {avi(movie("DIB ", 8, 4, 16)),
       {},
       "Uncompressed AVI must have 24 or more bits per pixel.",
       ffmpeg_hint("m.avi", "m_rgb.avi")},
      {avi(movie("MSVC", 8, 4, 0)),
       {},
       "Microsoft Video 1 must have 8 or 16 bits per pixel.",
       ffmpeg_hint("m.avi", "m_rgb.avi")},
      {avi(movie("DIB ", 1024, 1024, 65535)),
       {"-large"},
       "Frame buffers must fit in 1 GiB of memory.",
       ffmpeg_hint("m.avi", "m_rgb.avi")},
      {avi(many),
       {},
       "Movie must have 65535 frames or fewer.",
       "reelmint: ffmpeg keeps the first 65535 frames: ffmpeg -i m.avi -frames:v 65535 -c copy "
       "m_cut.avi\n"},
      // The header ends before the movie list.
      {riff(header_list(movie("DIB ", 8, 4, 24))),
       {},
       "Panic Exit!",
       ffmpeg_hint("m.avi", "m_rgb.avi")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    const std::string dir = temp_dir();
    write_file(dir + "/m.avi", c.bytes);
    Lines args = c.options;
    args.push_back("m.avi");
    auto r = run_tool(args, {dir});
    EXPECT_EQ(r.status, 1);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back(), c.refusal);
    EXPECT_EQ(r.err, c.hint);
    EXPECT_EQ(files_in(dir), Lines{"m.avi"});
  }
}

// -best on Microsoft Video 1 goes on without it, and points to -global, which serves it.
TEST(Hints, GlobalForBestOnVideo1) {
  const std::string dir = temp_dir();
  Movie m = movie("MSVC", 8, 4, 16);
  m.chunks = {chunk("00dc", "")};
  write_file(dir + "/m.avi", avi(m));
  auto r = run_tool({"-debug", "-best", "m.avi", "-best"}, {dir});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(std::find(r.lines.begin(), r.lines.end(),
                      "Best colour mode only works with uncompressed 24bit AVI files"),
            r.lines.end());
  EXPECT_EQ(r.err,
            "reelmint: -global makes one palette for the whole movie, Microsoft Video 1 "
            "too: " +
                tool_line("-global -debug m.avi\n"));
  // Both asked for: -global wins without a hint.
  EXPECT_EQ(run_tool({"-best", "-global", "m.avi"}, {dir}).err, "");
}

// The hint for a movie of too many frames does what it says.
TEST(Hints, FfmpegKeepsTheFirstFrames) {
  if (!can_run({"ffmpeg", "-version"})) GTEST_SKIP() << "ffmpeg not found (Debian: ffmpeg)";
  const std::string dir = temp_dir();
  Movie m = movie("DIB ", 4, 4, 24);
  m.frames = 65537;
  m.chunks.assign(65537, chunk("00db", std::string(4 * 4 * 3, '\x70')));
  write_file(dir + "/m.avi", avi(m));
  const std::string hint = run_tool({"m.avi"}, {dir}).err;
  const std::string prefix = "reelmint: ffmpeg keeps the first 65535 frames: ";
  ASSERT_TRUE(hint.starts_with(prefix)) << hint;
  std::istringstream words(hint.substr(prefix.size()));
  Lines command;
  for (std::string word; words >> word;) command.push_back(word);
  command.insert(command.begin() + 1, {"-nostdin", "-v", "error"});
  const auto cut = run_command(command, dir);
  ASSERT_EQ(cut.status, 0) << cut.err;
  auto r = run_tool({"m_cut.avi"}, {dir});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), "Frames: 65535"), r.lines.end());
}

// Where the output cannot be created or written, the system's reason follows the console's
// message.
TEST(Hints, SystemReasonForTheOutput) {
  const std::string dir = temp_dir();
  Movie m = movie("DIB ", 160, 100, 24);
  m.frames = 8;
  m.chunks = {chunk("00db", std::string(160 * 100 * 3, '\x33'))};
  write_file(dir + "/m.avi", avi(m));
  fs::create_directory(dir + "/folder");
  fs::create_directory(dir + "/locked");
  // The tool runs as an unprivileged user where the test runs as root, which may write anywhere.
  fs::permissions(dir, fs::perms::all, fs::perm_options::add);
  fs::permissions(dir + "/m.avi", fs::perms::others_read, fs::perm_options::add);
  fs::permissions(dir + "/locked",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const struct {
    std::string name;
    long size_limit;
    std::string line, reason;
  } cases[] = {
      {"missing/m.flc", -1, "Error creating output file", "No such file or directory"},
      {"m.avi/m.flc", -1, "Error creating output file", "Not a directory"},
      {"folder", -1, "Error creating output file", "Is a directory"},
      {"locked/m.flc", -1, "Error creating output file", "Permission denied"},
      {"m.flc", 10000, "Error writing output file", "File too large"},
  };
  for (const auto& c : cases) {
    RunOptions options{dir};
    options.file_size_limit = c.size_limit;
    options.uid = geteuid() == 0 ? 65534 : -1;
    auto r = run_tool({"m.avi", "-o", c.name}, options);
    EXPECT_EQ(r.status, 1) << c.name;
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back(), c.line + " " + c.name);
    EXPECT_EQ(r.err, "reelmint: " + c.name + ": " + c.reason + "\n");
  }
  EXPECT_EQ(files_in(dir), (Lines{"folder", "locked", "m.avi"}));
}

// A rename the system refuses: in a sticky directory (as /tmp is), another user's file cannot
// be replaced. The failure is the rename's, told with the system's reason; nothing else changes.
TEST(Hints, SystemReasonForTheRename) {
  if (geteuid() != 0) GTEST_SKIP() << "running as another user takes root";
  const std::string dir = temp_dir();
  Movie m = movie("DIB ", 8, 4, 24);
  m.chunks = {chunk("00db", std::string(8 * 4 * 3, '\x33'))};
  write_file(dir + "/m.avi", avi(m));
  write_file(dir + "/m.flc", "another user's");
  fs::permissions(dir, fs::perms::all | fs::perms::sticky_bit);
  fs::permissions(dir + "/m.avi", fs::perms::others_read, fs::perm_options::add);
  RunOptions options{dir};
  options.uid = 65534;
  const auto r = run_tool({"m.avi", "-o", "m.flc"}, options);
  EXPECT_EQ(r.status, 1);
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines.back(), "Error writing output file m.flc");
  EXPECT_EQ(
      r.err,
      "reelmint: m.flc: the finished FLC could not take this name: Operation not permitted\n");
  EXPECT_EQ(files_in(dir), (Lines{"m.avi", "m.flc"}));
  EXPECT_EQ(read_file(dir + "/m.flc"), "another user's");
}

}  // namespace
