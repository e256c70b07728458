// The output file is made whole or not at all: runs that fail or are stopped leave the
// output name as it was, a link under that name is replaced rather than written through, and
// runs at the same time each leave a whole file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "flc_reader.h"
#include "riff.h"
#include "tool.h"

namespace {

using namespace fixture;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// A movie of noisy 160 x 100 frames that declares many more frames than it holds: the last
// picture is repeated, so best colour mode keeps the run busy for a while.
std::string busy_movie(int frames) {
  Movie m;
  m.frames = frames;
  m.width = 160;
  m.height = 100;
  std::mt19937 rng(5);
  for (int i = 0; i < 3; ++i) {
    std::string px(160 * 100 * 3, '\0');
    for (auto& c : px) c = static_cast<char>(rng());
    m.chunks.push_back(chunk("00db", px));
  }
  return avi(m);
}

// Waits until the run has written more than its header to a temporary file.
bool writing(const std::string& dir) {
  for (int i = 0; i < 1000; ++i) {
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (name.starts_with(".clip_best_qz.flc.") && e.file_size() > 1000) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Output, StoppedRunLeavesTheOutputNameAsItWas) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    const std::string dir = temp_dir();
    write_file(dir + "/clip.avi", busy_movie(4000));
    write_file(dir + "/clip_best_qz.flc", "an earlier output");
    Started run = start_tool({"-best", "clip.avi"}, {dir});
    ASSERT_TRUE(writing(dir)) << sig;
    kill(run.pid, sig);
    int status = 0;
    finish(run, &status);
    ASSERT_TRUE(WIFSIGNALED(status)) << sig;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(files_in(dir), (Lines{"clip.avi", "clip_best_qz.flc"})) << sig;
    EXPECT_EQ(read_file(dir + "/clip_best_qz.flc"), "an earlier output") << sig;
  }
}

// With the output name a symbolic or a hard link to another file, that file is left as it was
// and the link is replaced by the new file. (A link to the movie itself is refused: see the
// tests of -o.)
TEST(Output, LinkUnderTheOutputNameIsReplaced) {
  Movie m;
  m.frames = 2;
  m.chunks = {chunk("00db", std::string(8 * 4 * 3, '\x40')),
              chunk("00db", std::string(8 * 4 * 3, '\x90'))};
  const std::string movie = avi(m);
  for (const bool symbolic : {true, false}) {
    const std::string dir = temp_dir();
    write_file(dir + "/m.avi", movie);
    write_file(dir + "/other", "another file");
    if (symbolic) {
      fs::create_symlink("other", dir + "/m_qz.flc");
    } else {
      fs::create_hard_link(dir + "/other", dir + "/m_qz.flc");
    }
    auto r = run_tool({"m.avi"}, {dir});
    EXPECT_EQ(r.status, 0) << symbolic;
    EXPECT_EQ(read_file(dir + "/other"), "another file") << symbolic;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir + "/m_qz.flc"))) << symbolic;
    EXPECT_EQ(fs::hard_link_count(dir + "/other"), 1u) << symbolic;
    const auto flc = parse_flc(read_file(dir + "/m_qz.flc"));
    ASSERT_TRUE(flc) << symbolic;
    EXPECT_EQ(play(*flc).size(), 3u) << symbolic;
  }
}

TEST(Output, RunsAtTheSameTimeEachLeaveAWholeFile) {
  const std::string dir = temp_dir();
  write_file(dir + "/clip.avi", busy_movie(40));
  ASSERT_EQ(run_tool({"-best", "clip.avi"}, {dir}).status, 0);
  const std::string single = read_file(dir + "/clip_best_qz.flc");
  fs::remove(dir + "/clip_best_qz.flc");
  std::vector<Started> runs;
  for (int i = 0; i < 8; ++i) runs.push_back(start_tool({"-best", "clip.avi"}, {dir}));
  for (auto& run : runs) EXPECT_EQ(finish(run).status, 0);
  EXPECT_EQ(files_in(dir), (Lines{"clip.avi", "clip_best_qz.flc"}));
  EXPECT_EQ(read_file(dir + "/clip_best_qz.flc"), single);
}

// The new file gets the mode any newly created file gets: 0666 less the umask.
TEST(Output, ModeFollowsTheUmask) {
  Movie m;
  m.chunks = {chunk("00db", std::string(8 * 4 * 3, '\x40'))};
  for (const int mask : {0, 022, 077}) {
    const std::string dir = temp_dir();
    write_file(dir + "/m.avi", avi(m));
    write_file(dir + "/m_qz.flc", "");
    fs::permissions(dir + "/m_qz.flc", fs::perms::owner_read | fs::perms::owner_write);
    RunOptions options;
    options.dir = dir;
    options.umask = mask;
    ASSERT_EQ(run_tool({"m.avi"}, options).status, 0);
    struct stat st {};
    ASSERT_EQ(stat((dir + "/m_qz.flc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~static_cast<unsigned>(mask)) << mask;
  }
}

}  // namespace
