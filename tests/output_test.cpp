// The output file is made whole or not at all: runs that fail or are stopped leave the
// output name as it was, and the exit status says which happened; a link under that name is
// replaced rather than written through; runs at the same time each leave a whole file; what a
// killed run leaves is cleared by the next.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>

#include "command.h"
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

// How many pictures a player shows for the FLC file at path; 0 when it is none.
std::size_t pictures_in(const std::string& path) {
  const auto flc = parse_flc(read_file(path));
  return flc ? play(*flc).size() : 0;
}

// The hidden temporary files in dir of the output name clip_best_qz.flc.
Lines temps_in(const std::string& dir) {
  Lines temps;
  for (const std::string& name : files_in(dir)) {
    if (name.starts_with(".clip_best_qz.flc.")) temps.push_back(name);
  }
  return temps;
}

// Makes the file at path look last changed 11 minutes ago: old enough for the cleaner, which
// leaves alone what changed within 10 minutes.
void age(const std::string& path) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(11));
}

// Waits until a run's temporary file holds at least least bytes: by default, more than the
// header, which the run writes once its buffer is full.
bool writing(const std::string& dir, std::uintmax_t least = 1000) {
  for (int i = 0; i < 1000; ++i) {
    for (const std::string& name : temps_in(dir)) {
      std::error_code ec;
      const std::uintmax_t size = fs::file_size(fs::path(dir) / name, ec);
      if (!ec && size >= least) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Every signal whose default action ends the process, faults aside, sent while the run writes:
// the temporary file goes, and the run ends by that very signal.
TEST(Output, StoppedRunLeavesTheOutputNameAsItWas) {
  for (const int sig :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGABRT, SIGALRM, SIGUSR1, SIGUSR2,
        SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS, SIGPOLL, SIGPWR, SIGRTMIN, SIGRTMAX}) {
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

// A stop signal at other moments before the rename: as the run starts, and as soon as the
// temporary file exists, before anything is written to it.
TEST(Output, StoppedEarlyRunLeavesTheOutputNameAsItWas) {
  for (const bool made : {false, true}) {
    const std::string dir = temp_dir();
    write_file(dir + "/clip.avi", busy_movie(4000));
    write_file(dir + "/clip_best_qz.flc", "an earlier output");
    Started run = start_tool({"-best", "clip.avi"}, {dir});
    if (made) {
      ASSERT_TRUE(writing(dir, 0));
    }
    kill(run.pid, SIGTERM);
    int status = 0;
    finish(run, &status);
    ASSERT_TRUE(WIFSIGNALED(status)) << made;
    EXPECT_EQ(WTERMSIG(status), SIGTERM) << made;
    EXPECT_EQ(files_in(dir), (Lines{"clip.avi", "clip_best_qz.flc"})) << made;
    EXPECT_EQ(read_file(dir + "/clip_best_qz.flc"), "an earlier output") << made;
  }
}

// A signal that comes as the new file is renamed into place (strace delivers it as the rename
// begins) finds the output made: it is ignored, and the run ends with status 0.
TEST(Output, SignalDuringTheRenameEndsWithStatusZero) {
  if (!can_run({"strace", "-o", "/dev/null", "true"})) GTEST_SKIP() << "strace cannot trace here";
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGUSR1}) {
    const std::string dir = temp_dir();
    write_file(dir + "/clip.avi", busy_movie(2));
    write_file(dir + "/clip_qz.flc", "an earlier output");
    const std::string renames = "rename,renameat,renameat2";
    // -E: in the sanitizer build, as LeakSanitizer cannot work under ptrace.
    const auto r = run_command({"strace", "-qq", "-o", dir + "/trace", "-e", "trace=" + renames,
                                "-e", "inject=" + renames + ":signal=" + std::to_string(sig), "-E",
                                "ASAN_OPTIONS=detect_leaks=0", REELMINT_EXE, "clip.avi"},
                               dir);
    EXPECT_EQ(r.status, 0) << sig;
    // The signal did come, and went to the program's handler.
    EXPECT_NE(read_file(dir + "/trace").find("--- SIG"), std::string::npos) << sig;
    fs::remove(dir + "/trace");
    EXPECT_EQ(files_in(dir), (Lines{"clip.avi", "clip_qz.flc"})) << sig;
    EXPECT_EQ(pictures_in(dir + "/clip_qz.flc"), 3u) << sig;
  }
}

// Signals ignored when the run starts (nohup, a script's background job) stay ignored.
TEST(Output, SignalsIgnoredAtTheStartStayIgnored) {
  const std::string dir = temp_dir();
  write_file(dir + "/clip.avi", busy_movie(40));
  write_file(dir + "/clip_best_qz.flc", "an earlier output");
  RunOptions options;
  options.dir = dir;
  options.ignored = {SIGHUP, SIGINT};
  Started run = start_tool({"-best", "clip.avi"}, options);
  ASSERT_TRUE(writing(dir));
  kill(run.pid, SIGHUP);
  kill(run.pid, SIGINT);
  EXPECT_EQ(finish(run).status, 0);
  EXPECT_EQ(files_in(dir), (Lines{"clip.avi", "clip_best_qz.flc"}));
  EXPECT_EQ(pictures_in(dir + "/clip_best_qz.flc"), 41u);
}

// -debug into a closed pipe (as `reelmint -debug movie.avi | head -1` meets it): the lines that
// go out meet SIGPIPE, whether among the frames or at the end, before the rename, and the run
// ends by it, leaving nothing. With SIGPIPE ignored from the start the run makes its file.
TEST(Output, DebugLinesIntoAClosedPipe) {
  struct Case {
    int frames;
    bool ignored;
  };
  for (const auto& [frames, ignored] : {Case{4000, false}, Case{3, false}, Case{3, true}}) {
    const std::string dir = temp_dir();
    write_file(dir + "/clip.avi", busy_movie(frames));
    write_file(dir + "/clip_qz.flc", "an earlier output");
    RunOptions options;
    options.dir = dir;
    if (ignored) options.ignored = {SIGPIPE};
    Started run = start_tool({"-debug", "clip.avi"}, options);
    close(run.out);
    run.out = -1;
    int status = 0;
    finish(run, &status);
    EXPECT_EQ(files_in(dir), (Lines{"clip.avi", "clip_qz.flc"})) << frames;
    if (ignored) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(pictures_in(dir + "/clip_qz.flc"), 4u);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << frames;
      EXPECT_EQ(WTERMSIG(status), SIGPIPE) << frames;
      EXPECT_EQ(read_file(dir + "/clip_qz.flc"), "an earlier output") << frames;
    }
  }
}

// A run killed outright (SIGKILL) leaves its temporary file; the next run of the same output
// name (clip.AVI makes the same as clip.avi) removes it once it has stood unchanged for 10
// minutes, as a run that cannot lock its file may still be writing it. It leaves alone a file
// held locked, as a live run holds its own, and every name outside the pattern ".NAME." and six
// letters or digits, and whatever is no plain file.
TEST(Output, NextRunClearsWhatKilledRunsLeft) {
  const std::string dir = temp_dir();
  write_file(dir + "/clip.avi", busy_movie(4000));
  Started killed = start_tool({"-best", "clip.avi"}, {dir});
  ASSERT_TRUE(writing(dir));
  kill(killed.pid, SIGKILL);
  finish(killed);
  ASSERT_EQ(temps_in(dir).size(), 1u);
  const std::string left = dir + "/" + temps_in(dir).at(0);

  const std::string held = dir + "/.clip_best_qz.flc.held01";
  write_file(held, read_file(left));
  age(held);
  const int fd = open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  const Lines others = {".clip_best_qz.flc.abc12",  ".clip_best_qz.flc.abc1234",
                        ".clip_best_qz.flc.abc-12", ".clip_best_qz.flc",
                        ".clip_qz.flc.abcdef",      "clip_best_qz.flc.abcdef",
                        "..clip_best_qz.flc.abcdef"};
  for (const std::string& name : others) write_file(fs::path(dir) / name, "");
  fs::create_symlink("clip.avi", dir + "/.clip_best_qz.flc.link01");
  fs::create_directory(dir + "/.clip_best_qz.flc.dir001");

  write_file(dir + "/clip.AVI", busy_movie(1));
  Lines want = others;
  want.insert(want.end(), {".clip_best_qz.flc.held01", ".clip_best_qz.flc.link01",
                           ".clip_best_qz.flc.dir001", "clip.AVI", "clip.avi", "clip_best_qz.flc"});
  std::sort(want.begin(), want.end());
  for (const bool old : {false, true}) {
    if (old) {
      age(left);
      for (const std::string& name : others) age(dir + "/" + name);
    }
    EXPECT_EQ(run_tool({"-best", "clip.AVI"}, {dir}).status, 0);
    Lines now = want;
    if (!old) now.push_back(fs::path(left).filename());
    std::sort(now.begin(), now.end());
    EXPECT_EQ(files_in(dir), now) << old;
  }
  close(fd);
}

// A file of the pattern's name goes only when all of it says that a killed run of this user
// left it: a plain file of one link, not the movie, unchanged for 10 minutes, empty or begun as
// an FLC whose end was never written (its size field still 0). A finished FLC kept aside under a
// six-letter word, other content, a young file, a second link and another user's file stay.
TEST(Output, CleanerRemovesOnlyWhatIsProvenItsOwn) {
  const std::string dir = temp_dir();
  write_file(dir + "/clip.avi", busy_movie(1));
  ASSERT_EQ(run_tool({"-best", "clip.avi"}, {dir}).status, 0);
  const std::string finished = read_file(dir + "/clip_best_qz.flc");
  std::string begun = finished.substr(0, 2000);
  begun.replace(0, 4, 4, '\0');
  const struct {
    std::string name, bytes;
    bool young, linked, foreign, removed;
  } cases[] = {
      {"backup", finished, false, false, false, false},
      {"ABC123", "notes kept beside the output", false, false, false, false},
      {"short0", begun.substr(0, 5), false, false, false, false},
      {"young0", begun, true, false, false, false},
      {"linked", begun, false, true, false, false},
      {"other0", begun, false, false, true, false},
      {"begun0", begun, false, false, false, true},
      {"empty0", "", false, false, false, true},
  };
  const bool root = geteuid() == 0;
  if (!root) std::cout << "not root: the file of another user is left out\n";
  Lines want = {"clip.avi", "clip_best_qz.flc"};
  for (const auto& c : cases) {
    if (c.foreign && !root) continue;
    const std::string path = dir + "/.clip_best_qz.flc." + c.name;
    write_file(path, c.bytes);
    if (c.linked) {
      fs::create_hard_link(path, dir + "/second_link");
      want.push_back("second_link");
    }
    if (c.foreign) {
      ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
    if (!c.young) age(path);
    if (!c.removed) want.push_back(fs::path(path).filename());
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(run_tool({"-best", "clip.avi"}, {dir}).status, 0);
  EXPECT_EQ(files_in(dir), want);
}

// The movie under a name of the pattern, and a second link to it, are no temporary files.
TEST(Output, CleanerLeavesTheInput) {
  const std::string dir = temp_dir();
  const std::string movie = busy_movie(1);
  write_file(dir + "/.m_qz.flc.abcdef", movie);
  fs::create_hard_link(dir + "/.m_qz.flc.abcdef", dir + "/.m_qz.flc.Linked");
  age(dir + "/.m_qz.flc.abcdef");
  EXPECT_EQ(run_tool({".m_qz.flc.abcdef", "-o", "m_qz.flc"}, {dir}).status, 0);
  EXPECT_EQ(files_in(dir), (Lines{".m_qz.flc.Linked", ".m_qz.flc.abcdef", "m_qz.flc"}));
  EXPECT_EQ(read_file(dir + "/.m_qz.flc.abcdef"), movie);
}

// A run that cannot lock its temporary file (strace makes every flock fail with ENOLCK, as on a
// file system without locks) says so and goes on to make its whole file. Another run at the
// same time leaves that file alone, as it is young, and the first goes on writing it.
TEST(Output, RunThatCannotLockGoesOn) {
  if (!can_run({"strace", "-o", "/dev/null", "true"})) GTEST_SKIP() << "strace cannot trace here";
  const std::string dir = temp_dir();
  write_file(dir + "/clip.AVI", busy_movie(1));
  RunOptions options;
  options.dir = dir;
  options.wrapper = {"strace", "-qq",
                     "-o",     "/dev/null",
                     "-e",     "trace=flock",
                     "-e",     "inject=flock:error=ENOLCK",
                     "-E",     "ASAN_OPTIONS=detect_leaks=0"};
  const auto said = [](const std::string& temp) {
    return "reelmint: " + temp +
           ": the temporary file cannot be locked (No locks available); going on, as other runs "
           "leave it alone until it has stood unchanged for 10 minutes\n";
  };
  for (const int frames : {2, 4000}) {
    write_file(dir + "/clip.avi", busy_movie(frames));
    Started unlocked = start_tool({"-best", "clip.avi"}, options);
    if (frames == 2) {
      const Result r = finish(unlocked);
      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(r.err.starts_with("reelmint: .clip_best_qz.flc.")) << r.err;
      EXPECT_EQ(r.err, said(r.err.substr(10, 24)));
      EXPECT_EQ(files_in(dir), (Lines{"clip.AVI", "clip.avi", "clip_best_qz.flc"}));
      EXPECT_EQ(pictures_in(dir + "/clip_best_qz.flc"), 3u);
      continue;
    }
    ASSERT_TRUE(writing(dir));
    const Lines temps = temps_in(dir);
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_EQ(run_tool({"-best", "clip.AVI"}, {dir}).status, 0);
    EXPECT_EQ(temps_in(dir), temps);
    ASSERT_TRUE(writing(dir, fs::file_size(dir + "/" + temps.at(0)) + 1));
    // The run itself, strace's child, is stopped: it removes its file.
    std::ifstream children("/proc/" + std::to_string(unlocked.pid) + "/task/" +
                           std::to_string(unlocked.pid) + "/children");
    int tool = 0;
    ASSERT_TRUE(children >> tool);
    kill(tool, SIGTERM);
    EXPECT_EQ(finish(unlocked).err, said(temps.at(0)));
    EXPECT_EQ(files_in(dir), (Lines{"clip.AVI", "clip.avi", "clip_best_qz.flc"}));
  }
}

// A temporary file removed under a run (by another program) is told as such, by its name; the
// output name keeps what it had.
TEST(Output, VanishedTemporaryFileIsNamed) {
  const std::string dir = temp_dir();
  write_file(dir + "/clip.avi", busy_movie(40));
  write_file(dir + "/clip_best_qz.flc", "an earlier output");
  Started run = start_tool({"-best", "clip.avi"}, {dir});
  ASSERT_TRUE(writing(dir));
  const Lines temps = temps_in(dir);
  ASSERT_EQ(temps.size(), 1u);
  fs::remove(dir + "/" + temps.at(0));
  const Result r = finish(run);
  EXPECT_EQ(r.status, 1);
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines.back(), "Error writing output file clip_best_qz.flc");
  EXPECT_EQ(r.err, "reelmint: " + temps.at(0) +
                       ": the temporary file was removed by another program before the FLC was "
                       "complete\n");
  EXPECT_EQ(files_in(dir), (Lines{"clip.avi", "clip_best_qz.flc"}));
  EXPECT_EQ(read_file(dir + "/clip_best_qz.flc"), "an earlier output");
}

// A live run's temporary file survives another run of the same output name, and the live run
// goes on: stopped later, it still removes its file itself.
TEST(Output, OtherRunsLeaveALiveRunsFile) {
  const std::string dir = temp_dir();
  write_file(dir + "/clip.avi", busy_movie(4000));
  write_file(dir + "/clip.AVI", busy_movie(1));
  Started live = start_tool({"-best", "clip.avi"}, {dir});
  ASSERT_TRUE(writing(dir));
  const Lines temps = temps_in(dir);
  EXPECT_EQ(run_tool({"-best", "clip.AVI"}, {dir}).status, 0);
  EXPECT_EQ(temps_in(dir), temps);
  ASSERT_TRUE(writing(dir, fs::file_size(dir + "/" + temps.at(0)) + 1));
  kill(live.pid, SIGTERM);
  int status = 0;
  finish(live, &status);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(files_in(dir), (Lines{"clip.AVI", "clip.avi", "clip_best_qz.flc"}));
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
