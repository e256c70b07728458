// Runs that fail part way: each says why and leaves the output name as it was, an earlier
// output byte for byte, and no other file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "command.h"
#include "riff.h"
#include "tool.h"

namespace {

using namespace fixture;
using Lines = std::vector<std::string>;

// A movie of 160 x 100 frames of scattered pixels of 64 colours, drawn from seed, with a padding
// chunk of the given size, if any, in the header list. It declares more frames than it holds:
// the last is repeated, as the end of the file is no error.
std::string movie(std::size_t padding, unsigned seed = 3) {
  Movie m;
  m.width = 160;
  m.height = 100;
  m.frames = 6;
  std::mt19937 rng(seed);
  for (int i = 0; i < 4; ++i) {
    std::string px(160 * 100 * 3, '\0');
    for (auto& c : px) c = static_cast<char>(rng() & 0xC0);
    m.chunks.push_back(chunk("00db", px));
  }
  std::string hdrl = avih(m.frames) + stream_list(m);
  if (padding > 0) hdrl += chunk("JUNK", std::string(padding, '\0'));
  return riff(list("hdrl", hdrl) + movi(m.chunks));
}

// strace makes the nth read of the file fail with EIO, as a failing disk would ("2+": the
// second and every later one). LeakSanitizer cannot work under a tracer, so the sanitizer build
// leaves leaks to the runs that are not traced.
Lines failing_read(const std::string& path, const std::string& n) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {"env",
          std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0",
          "strace",
          "-o",
          "/dev/null",
          "-P",
          path,
          "-e",
          "trace=read",
          "-e",
          "inject=read:error=EIO:when=" + n};
}

bool strace_runs() {
  return can_run({"strace", "-o", "/dev/null", "true"});
}

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every read of the movie in turn fails, in the header walk, among the frames, in -global's
// first reading and in its second: each run ends with the message and the system's reason. The
// padding makes the walk take reads of its own.
TEST(Failure, ReadErrorEndsTheRun) {
  if (!strace_runs()) {
    GTEST_SKIP() << "strace cannot run here: install the Debian package strace";
  }
  const std::string bytes = movie(100000);
  for (const std::string mode : {"-debug", "-global"}) {
    const std::string outname = mode == "-global" ? "in_global_qz.flc" : "in_qz.flc";
    int failed = 0;
    for (int n = 1; n < 100; ++n) {
      const std::string dir = temp_dir();
      write_file(dir + "/in.avi", bytes);
      write_file(dir + "/" + outname, "an earlier output");
      RunOptions options;
      options.dir = dir;
      options.wrapper = failing_read(dir + "/in.avi", std::to_string(n));
      auto r = run_tool({mode, "in.avi"}, options);
      if (r.status != 1) {
        EXPECT_EQ(r.status, 0) << mode << " read " << n << ": " << r.err;
        break;  // the run made fewer reads than n
      }
      ++failed;
      ASSERT_FALSE(r.lines.empty());
      EXPECT_EQ(r.lines.back(), "Error reading the file in.avi") << mode << " read " << n;
      EXPECT_EQ(r.err, "reelmint: in.avi: Input/output error\n") << mode << " read " << n;
      EXPECT_EQ(files_in(dir), (Lines{"in.avi", outname})) << mode << " read " << n;
      EXPECT_EQ(read_file(dir + "/" + outname), "an earlier output") << mode << " read " << n;
    }
    // The walk, four frames and the end of the file at the least; -global reads it all twice.
    EXPECT_GE(failed, mode == "-global" ? 12 : 6) << mode;
  }
}

// A movie whose frames compress well: bands of grey, the same in every frame, so that the file
// stays far below what whole pictures would take.
std::string still_movie(int frames) {
  Movie m;
  m.width = 160;
  m.height = 100;
  m.frames = frames;
  std::string px;
  for (int y = 0; y < 100; ++y) px += std::string(160 * 3, static_cast<char>(y * 2));
  m.chunks.assign(static_cast<std::size_t>(frames), chunk("00db", px));
  return avi(m);
}

// The FLC header gives the file size in 32 bits. REELMINT_FLC_LIMIT lowers that limit for the
// test: a file of exactly the limit is written; the frame that would pass it is not, and the run
// ends there. Nothing is refused on what whole pictures would take.
TEST(Failure, FileSizeLimit) {
  const std::string dir = temp_dir();
  write_file(dir + "/in.avi", still_movie(50));
  ASSERT_EQ(run_tool({"in.avi"}, {dir}).status, 0);
  const auto size = std::filesystem::file_size(dir + "/in_qz.flc");
  ASSERT_LT(size, 50 * 16000u);  // far from whole pictures
  const struct {
    std::uintmax_t limit;
    std::string last_debug;  // the line of the last frame written
  } cases[] = {
      {size, "50 . RLE   500 Colours: 0"},
      {size - 1, "Ring/Loop Frame:"},
      // The header and the first frame (a palette and a copy) take 16,928 bytes, each later
      // frame 522.
      {16928 + 522, "1 . RLE   500 Colours: 0"},
      {16928 - 1, "Saving as in_qz.flc"},
  };
  for (const auto& c : cases) {
    write_file(dir + "/in_qz.flc", "an earlier output");
    RunOptions options;
    options.dir = dir;
    options.wrapper = {"env", "REELMINT_FLC_LIMIT=" + std::to_string(c.limit)};
    auto r = run_tool({"-debug", "in.avi"}, options);
    const bool fits = c.limit == size;
    EXPECT_EQ(r.status, fits ? 0 : 1) << c.limit;
    ASSERT_GE(r.lines.size(), 2u);
    EXPECT_EQ(files_in(dir), (Lines{"in.avi", "in_qz.flc"})) << c.limit;
    if (fits) {
      EXPECT_EQ(r.lines.back(), c.last_debug);
      EXPECT_EQ(std::filesystem::file_size(dir + "/in_qz.flc"), size);
      continue;
    }
    // The limit in force is told, not the 4 GiB of the header.
    const std::string most = std::to_string(c.limit) + " bytes";
    EXPECT_EQ(r.lines.back(), "Output file must fit in " + most + ": in_qz.flc") << c.limit;
    EXPECT_EQ(r.lines[r.lines.size() - 2], c.last_debug) << c.limit;
    EXPECT_TRUE(r.err.starts_with("reelmint: in_qz.flc: frame ")) << r.err;
    EXPECT_TRUE(r.err.ends_with("would take the file past " + most +
                                ", the limit REELMINT_FLC_LIMIT sets\n"))
        << r.err;
    EXPECT_EQ(read_file(dir + "/in_qz.flc"), "an earlier output") << c.limit;
  }
}

// -global and -scenes read the movie twice, which a pipe cannot give: refused after the header,
// before the output is made.
TEST(Failure, ModesThatReadTwiceRefuseAPipe) {
  for (const std::string mode : {"-global", "-scenes"}) {
    SCOPED_TRACE(mode);
    const std::string dir = temp_dir();
    ASSERT_EQ(mkfifo((dir + "/in.avi").c_str(), 0600), 0);
    write_file(dir + "/out.flc", "an earlier output");
    // A writer that gives the movie and closes the pipe, so that the run sees its end.
    const std::string bytes = still_movie(1);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      const int fd = open((dir + "/in.avi").c_str(), O_WRONLY);
      _exit(fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())
                ? 0
                : 1);
    }
    // Named with -o, as the input's name gives no output name.
    auto r = run_tool({mode, "in.avi", "-o", "out.flc"}, {dir});
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.lines.back(),
              mode + " reads the movie twice: it must be a file, not a pipe or a device.");
    // Standard input can be read twice: the hint says how.
    EXPECT_EQ(r.err, "reelmint: - as the movie's name reads standard input, which " + mode +
                         " keeps for its second reading, a pipe too: reelmint " + mode +
                         " -o out.flc - < in.avi\n");
    EXPECT_EQ(files_in(dir), (Lines{"in.avi", "out.flc"}));
    EXPECT_EQ(read_file(dir + "/out.flc"), "an earlier output");
  }
}

// -global reads the movie twice, and a movie changed in between is found: a frame's payload
// that differs (by its hash), the file's size or its modification time, or the header. The run
// then says so as a failed read does, and the output name keeps what it had. A command run
// between the two readings (REELMINT_BETWEEN_READINGS) changes the movie.
TEST(Failure, GlobalFindsAMovieChangedBetweenItsReadings) {
  const std::string scattered = movie(0);
  const std::string still = still_movie(6);
  const std::size_t frame_chunk = 8 + 160 * 100 * 3;
  const std::string keep_time = "touch -r in.avi time && ";
  const std::string restore_time = " && touch -r time in.avi";
  const struct {
    std::string what;
    std::string movie;    // in.avi before the run
    std::string command;  // run between the readings
  } cases[] = {
      {"unchanged", scattered, "true"},
      // The rest of the frames would repeat the last one left.
      {"truncated", scattered,
       "truncate -s " + std::to_string(scattered.size() - 2 * frame_chunk) + " in.avi"},
      // Its frames all alike, the payloads stay the same: only the size tells.
      {"a still movie cut short, its time kept", still,
       keep_time + "truncate -s " + std::to_string(still.size() - frame_chunk) + " in.avi" +
           restore_time},
      // The same size and header: only the payloads tell.
      {"replaced by another of the same size, its time kept", scattered,
       keep_time + "cat other.avi > in.avi" + restore_time},
      {"touched", scattered, "touch -d 2001-01-01 in.avi"},
      {"replaced by one of fewer frames", scattered, "cat fewer.avi > in.avi"},
  };
  for (const Lines& options : {Lines{"-global"}, Lines{"-global", "-delta", "-dither"}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what + " " + options.back());
      const std::string dir = temp_dir();
      write_file(dir + "/in.avi", c.movie);
      write_file(dir + "/other.avi", movie(0, 4));
      write_file(dir + "/fewer.avi", still_movie(5));
      ASSERT_EQ(movie(0, 4).size(), scattered.size());
      Lines args = options;
      args.push_back("in.avi");
      auto plain = run_tool(args + Lines{"-o", "plain.flc"}, {dir});
      ASSERT_EQ(plain.status, 0);
      write_file(dir + "/in_global_qz.flc", "an earlier output");
      RunOptions seam{dir};
      seam.wrapper = {"env", "REELMINT_BETWEEN_READINGS=" + c.command};
      auto r = run_tool(args, seam);
      Lines files = {"fewer.avi", "in.avi", "in_global_qz.flc", "other.avi", "plain.flc"};
      if (c.command.starts_with(keep_time)) files.push_back("time");
      EXPECT_EQ(files_in(dir), files);
      if (c.what == "unchanged") {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(read_file(dir + "/in_global_qz.flc") == read_file(dir + "/plain.flc"));
        continue;
      }
      EXPECT_EQ(r.status, 1);
      ASSERT_FALSE(r.lines.empty());
      EXPECT_EQ(r.lines.back(), "Error reading the file in.avi");
      EXPECT_EQ(r.err, "reelmint: in.avi: the movie changed between its two readings\n");
      EXPECT_TRUE(read_file(dir + "/in_global_qz.flc") == "an earlier output");
    }
  }
}

// An output that cannot be made is found before -global's first reading: strace fails every
// read of the movie after the first, which holds the header and the first frame, so a run that
// read on would say "Error reading the file". The system's reason goes to standard error.
TEST(Failure, GlobalFindsAnOutputThatCannotBeMadeFirst) {
  const std::string base(244, 'm');  // with "_global_qz.flc", too long a name for a directory
  const struct {
    std::string name;
    Lines limit;  // a command to run the tool under
    bool locked;  // in a directory the run may not write to
    std::string reason;
  } cases[] = {
      {base + ".avi", {}, false, "File name too long"},
      // Descriptors 0 to 2, and 3 for the movie.
      {"in.avi", {"prlimit", "--nofile=4"}, false, "Too many open files"},
      {"locked/in.avi", {}, true, "Permission denied"},
  };
  for (const auto& c : cases) {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' runtime needs descriptors of its own to check the program.
    if (!c.limit.empty()) continue;
#endif
    const std::string dir = temp_dir();
    if (c.locked) std::filesystem::create_directory(dir + "/locked");
    write_file(dir + "/" + c.name, movie(0));
    RunOptions options;
    options.dir = dir;
    if (c.locked) {
      // Run as another user where the test runs as root, whom no permission stops.
      namespace fs = std::filesystem;
      fs::permissions(dir, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
      fs::permissions(dir + "/locked", fs::perms::owner_write | fs::perms::group_write,
                      fs::perm_options::remove);
      fs::permissions(dir + "/" + c.name, fs::perms::others_read, fs::perm_options::add);
      options.uid = geteuid() == 0 ? 65534 : -1;
    }
    if (strace_runs()) options.wrapper = failing_read(dir + "/" + c.name, "2+");
    options.wrapper = options.wrapper + c.limit;
    const std::string outname = c.name.substr(0, c.name.size() - 4) + "_global_qz.flc";
    auto r = run_tool({"-global", c.name}, options);
    EXPECT_EQ(r.status, 1) << c.reason;
    ASSERT_FALSE(r.lines.empty()) << c.reason << ": " << r.err;
    EXPECT_EQ(r.lines.back(), "Error creating output file " + outname) << c.reason;
    EXPECT_EQ(r.err, "reelmint: " + outname + ": " + c.reason + "\n");
    const std::size_t slash = c.name.find('/') + 1;  // 0 where there is none
    EXPECT_EQ(files_in(dir + "/" + c.name.substr(0, slash)), Lines{c.name.substr(slash)})
        << c.reason;
  }
}

}  // namespace
