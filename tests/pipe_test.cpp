// Movies whose header does not tell the frame count (a count of 0: written to a pipe, or cut off
// while being written), and movies read from standard input ("-"), -global's among them, which
// keeps a copy of a pipe for its second reading.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "blocks.h"
#include "command.h"
#include "flc_reader.h"
#include "riff.h"
#include "tool.h"

namespace {

using namespace fixture;
using Lines = std::vector<std::string>;
using Image = std::vector<std::uint8_t>;

constexpr int W = 16;
constexpr int H = 8;

Movie movie(std::int32_t frames, std::vector<std::string> chunks) {
  Movie m;
  m.width = W;
  m.height = H;
  m.frames = frames;
  m.chunks = std::move(chunks);
  return m;
}

// A sound chunk, as a stream with sound has between its frames.
std::string sound(int n) {
  return chunk("01wb", std::string(static_cast<std::size_t>(n), '\x40'));
}

struct Converted {
  Result run;
  std::string dir;
  std::string bytes;
  std::optional<Flc> flc;
  std::vector<Picture> pictures;
};

// Converts the movie, given as a file or through a pipe as standard input, into out.flc.
Converted convert(const std::string& bytes, bool piped, Lines args = {}) {
  Converted c;
  c.dir = temp_dir();
  args.insert(args.end(), {"-o", "out.flc"});
  if (piped) {
    args.push_back("-");
    c.run = run_piped(args, bytes, {c.dir});
  } else {
    write_file(c.dir + "/in.avi", bytes);
    args.push_back("in.avi");
    c.run = run_tool(args, {c.dir});
  }
  c.bytes = read_file(c.dir + "/out.flc");
  c.flc = parse_flc(c.bytes);
  if (c.flc) c.pictures = play(*c.flc);
  return c;
}

const char* const cut_note =
    "the last video chunk is cut short by the end of the input: it is no frame\n";

// A header count of 0 over real frames, with sound between them, as an interrupted capture
// leaves it: every whole frame chunk is a frame, the FLC header counts them, and a chunk the end
// cut short is none, said on standard error. The same through a pipe.
TEST(Pipe, CountZeroTakesEveryWholeFrame) {
  const std::vector<std::string> whole = {chunk("00db", block_pixels(0)), sound(30),
                                          chunk("00db", block_pixels(1)), sound(31),
                                          chunk("00db", block_pixels(2))};
  const std::string full = block_pixels(3);
  const struct {
    std::string tail;  // what follows the whole chunks, up to the end of the input
    bool cut;          // a video chunk is cut short
  } tails[] = {
      {"", false},
      {sound(20), false},
      {"00d", false},  // a chunk header cut short: no chunk known
      {"00db" + u32(W * H * 3), true},
      {"00db" + u32(W * H * 3) + full.substr(0, 100), true},
      {"00db" + u32(W * H * 3 + 2) + full, true},  // larger than a frame, its rest missing
      {chunk("00db", full).substr(0, 8 + full.size() - 1), true},
  };
  for (const auto& t : tails) {
    std::string bytes = avi(movie(0, whole)) + t.tail;
    for (const bool piped : {false, true}) {
      SCOPED_TRACE(testing::Message() << t.tail.size() << (piped ? " piped" : " file"));
      auto c = convert(bytes, piped);
      ASSERT_EQ(c.run.status, 0) << c.run.err;
      EXPECT_EQ(c.run.lines[3], "Frames: 0");
      ASSERT_TRUE(c.flc);
      EXPECT_EQ(c.flc->frames, 3);
      EXPECT_EQ(c.flc->file_size, c.bytes.size());
      ASSERT_EQ(c.pictures.size(), 4u);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(c.pictures[i].pixels, block_indices(i % 3)) << i;
      const std::string name = piped ? "-" : "in.avi";
      EXPECT_EQ(c.run.err, t.cut ? "reelmint: " + name + ": " + cut_note : "");
    }
  }
}

// The same for every mode, compared with the count given: the files are equal but for the FLC
// header's frame count, which is the same.
TEST(Pipe, CountZeroConvertsAsTheCountGiven) {
  std::vector<std::string> chunks;
  for (int i = 0; i < 5; ++i)
    chunks.insert(chunks.end(), {chunk("00db", block_pixels(i)), sound(9)});
  for (const Lines& args :
       {Lines{}, Lines{"-best"}, Lines{"-global"}, Lines{"-global", "-dither", "-delta"},
        Lines{"-delta"}, Lines{"-large"}, Lines{"-dither"}}) {
    const std::string mode = args.empty() ? "default" : args[0];
    auto known = convert(avi(movie(5, chunks)), false, args);
    for (const bool piped : {false, true}) {
      auto c = convert(avi(movie(0, chunks)), piped, args);
      EXPECT_EQ(c.run.status, 0) << mode << c.run.err;
      EXPECT_EQ(c.bytes, known.bytes) << mode << (piped ? " piped" : "");
    }
  }
}

// An OpenDML movie whose extended header says 0, in the main header what the first part holds:
// "Frames:" shows the main header's count, and every part's frames are converted, from a file
// or a pipe.
TEST(Pipe, OpenDmlCountZero) {
  std::vector<std::string> chunks;
  for (int i = 0; i < 7; ++i) chunks.push_back(chunk("00db", block_pixels(i)));
  const std::string bytes = opendml(movie(0, chunks), {3, 2, 2});
  for (const bool piped : {false, true}) {
    for (const Lines& args : {Lines{}, Lines{"-global"}}) {
      auto c = convert(bytes, piped, args);
      ASSERT_EQ(c.run.status, 0) << c.run.err;
      EXPECT_EQ(c.run.lines[3], "Frames: 3");
      ASSERT_TRUE(c.flc);
      EXPECT_EQ(c.flc->frames, 7);
      ASSERT_EQ(c.pictures.size(), 8u);
      if (!args.empty()) continue;  // -global's palette is its own
      for (int i = 0; i < 8; ++i) EXPECT_EQ(c.pictures[i].pixels, block_indices(i % 7)) << i;
    }
  }
}

// Counted frames are held to the FLC header's limit as given counts are: 65535 converted, one
// more refused with nothing left, in both readings of -global.
TEST(Pipe, CountedFramesWithinTheLimit) {
  Movie m = movie(0, {});
  m.width = 4;
  m.height = 1;
  const std::string frame = chunk("00db", std::string(12, '\x77'));
  for (const int frames : {65535, 65536}) {
    std::string body;
    body.reserve(frame.size() * static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) body += frame;
    const std::string bytes = riff(header_list(m) + list("movi", body));
    for (const Lines& args : {Lines{}, Lines{"-global"}}) {
      SCOPED_TRACE(testing::Message() << frames << " " << args.size());
      auto c = convert(bytes, true, args);
      if (frames == 65535) {
        EXPECT_EQ(c.run.status, 0);
        ASSERT_TRUE(c.flc);
        EXPECT_EQ(c.flc->frames, 65535);
        EXPECT_EQ(c.flc->chunks.size(), 65536u);
        continue;
      }
      EXPECT_EQ(c.run.status, 1);
      EXPECT_EQ(c.run.lines.back(), "Movie must have 65535 frames or fewer.");
      EXPECT_EQ(files_in(c.dir), Lines{});
    }
  }
}

// An empty stream is no AVI; a stream without any video chunk gives what the same file gives.
TEST(Pipe, EmptyStreams) {
  auto empty = convert("", true);
  EXPECT_EQ(empty.run.status, 1);
  EXPECT_EQ(empty.run.lines.back(), "This does not look like an AVI file...");
  EXPECT_EQ(files_in(empty.dir), Lines{});

  const std::string silent = avi(movie(0, {sound(40)}));
  const auto file = convert(silent, false);
  const auto piped = convert(silent, true);
  EXPECT_EQ(piped.run.status, 0);
  EXPECT_EQ(piped.bytes, file.bytes);
  ASSERT_TRUE(piped.flc);
  EXPECT_EQ(piped.flc->frames, 0);
  EXPECT_EQ(piped.flc->chunks.size(), 1u);
}

// Standard input gives no name to make the output's from, and an FLC cannot go to standard
// output: both refused before anything is read, so a pipe that never ends does not hold the run.
TEST(Pipe, StandardInputNeedsAnOutputName) {
  const struct {
    Lines args;
    std::string err;
  } cases[] = {
      {{"-"},
       "reelmint: a movie read from standard input (-) gives no name to make the output's "
       "from; name it with -o NAME\n"},
      {{"-global", "-"},
       "reelmint: a movie read from standard input (-) gives no name to make the output's "
       "from; name it with -o NAME\n"},
      {{"-o", "-", "-"},
       "reelmint: -o - would write the FLC to standard output, but its header holds counts and "
       "offsets known only at its end; name a file with -o NAME\n"},
      {{"-o", "-", "in.avi"},
       "reelmint: -o - would write the FLC to standard output, but its header holds counts and "
       "offsets known only at its end; name a file with -o NAME\n"},
  };
  for (const auto& k : cases) {
    const std::string dir = temp_dir();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Started run = start_tool(k.args, {.dir = dir, .input = fds[0]});
    close(fds[0]);
    const Result r = finish(run);  // the pipe is still open for writing
    close(fds[1]);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.lines, banner());
    EXPECT_EQ(r.err, k.err);
    EXPECT_EQ(files_in(dir), Lines{});
  }
}

// A movie of 300 KB: ten frames of 160 x 100.
std::string large_movie() {
  Movie m = movie(0, {});
  m.width = 160;
  m.height = 100;
  for (int i = 0; i < 10; ++i) m.chunks.push_back(chunk("00db", block_pixels(i, 160, 100)));
  return avi(m);
}

// -global's copy of the pipe that cannot be written: a clear error, exit 1, nothing left. Under
// a file size limit (EFBIG), and on a full file system where one can be mounted (ENOSPC).
TEST(Pipe, GlobalCopyThatCannotBeWritten) {
  const std::string bytes = large_movie();
  const std::string dir = temp_dir();
  auto r = run_piped({"-global", "-o", "out.flc", "-"}, bytes,
                     {.dir = dir, .file_size_limit = 64 * 1024, .env = {"TMPDIR="}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.lines.back(), "Error writing the copy of the movie for its second reading");
  EXPECT_EQ(r.err, "reelmint: .: File too large\n");
  EXPECT_EQ(files_in(dir), Lines{});

  const std::string full = dir + "/full";
  std::filesystem::create_directory(full);
  if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=128k") != 0) {
    GTEST_SKIP() << "no tmpfs mounted (needs root): the full file system is not tried";
  }
  r = run_piped({"-global", "-o", "out.flc", "-"}, bytes, {.dir = dir, .env = {"TMPDIR=" + full}});
  const Lines left = files_in(full);
  umount(full.c_str());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.lines.back(), "Error writing the copy of the movie for its second reading");
  EXPECT_EQ(r.err, "reelmint: " + full + ": No space left on device\n");
  EXPECT_EQ(left, Lines{});
  EXPECT_EQ(files_in(dir), Lines{"full"});
}

// The unlinked copy that the run has open in dir, by /proc: a name there ending in "(deleted)".
bool copy_open_in(int pid, const std::string& dir) {
  std::error_code ec;
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (target.starts_with(dir + "/") && target.ends_with(" (deleted)")) return true;
  }
  return false;
}

// A stop signal in -global's first reading leaves nothing: the copy, in TMPDIR where set and in
// the output's directory otherwise, has no name from the start.
TEST(Pipe, GlobalCopyLeavesNothingOnStop) {
  const std::string bytes = large_movie();
  for (const bool tmpdir : {true, false}) {
    const std::string dir = temp_dir();
    const std::string out = dir + "/out";
    const std::string tmp = dir + "/tmp";
    std::filesystem::create_directory(out);
    std::filesystem::create_directory(tmp);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Started run =
        start_tool({"-global", "-o", "out/movie.flc", "-"},
                   {.dir = dir, .input = fds[0], .env = {"TMPDIR=" + (tmpdir ? tmp : "")}});
    close(fds[0]);
    // Half the movie, then the pipe is kept open: the run waits in its first reading.
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size() / 2),
              static_cast<ssize_t>(bytes.size() / 2));
    const std::string where = tmpdir ? tmp : out;
    bool open = false;
    for (int i = 0; i < 500 && !(open = copy_open_in(run.pid, where)); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(open) << where;
    kill(run.pid, SIGTERM);
    int status = 0;
    finish(run, &status);
    close(fds[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(files_in(out), Lines{});
    EXPECT_EQ(files_in(tmp), Lines{});
  }
}

// ffmpeg's own pipe: a streamed AVI declares 0 frames, and its sizes say nothing either. For every
// mode the FLC made from the pipe is the one made from the same movie written to a file first.
TEST(Pipe, FfmpegPipeGivesTheFileFromTheSameMovie) {
  if (!can_run({"ffmpeg", "-version"}))
    GTEST_SKIP() << "ffmpeg not found: install the Debian package ffmpeg";
  const struct {
    Lines args;
    std::string size;
    std::string codec;
  } modes[] = {
      {{}, "160x100", "rawvideo"},
      {{"-best"}, "160x100", "rawvideo"},
      {{"-global"}, "160x100", "rawvideo"},
      {{"-global", "-dither", "-delta"}, "160x100", "rawvideo"},
      {{"-delta"}, "160x100", "rawvideo"},
      {{"-large"}, "320x200", "rawvideo"},
      {{"-large", "-global", "-dither", "-delta"}, "320x200", "rawvideo"},
      {{"-scenes", "-delta"}, "160x100", "rawvideo"},
      {{}, "160x100", "msvideo1"},
      {{"-global", "-dither", "-delta"}, "160x100", "msvideo1"},
  };
  for (const auto& k : modes) {
    std::string shown = k.codec + " " + k.size;
    for (const auto& a : k.args) shown += " " + a;
    SCOPED_TRACE(shown);
    const std::string dir = temp_dir();
    // A moving picture with sound, 12 frames.
    const Lines make = {
        "ffmpeg", "-nostdin", "-v",       "error",
        "-f",     "lavfi",    "-i",       "testsrc=size=" + k.size + ":rate=25",
        "-f",     "lavfi",    "-i",       "sine",
        "-t",     "0.48",     "-pix_fmt", k.codec == "msvideo1" ? "rgb555le" : "bgr24",
        "-c:v",   k.codec,    "-c:a",     "pcm_s16le"};
    Lines to_pipe = make;
    to_pipe.insert(to_pipe.end(), {"-f", "avi", "-"});
    const auto streamed = run_command(to_pipe);
    ASSERT_EQ(streamed.status, 0) << streamed.err;
    ASSERT_GT(streamed.out.size(), 0x30u);
    EXPECT_EQ(le32(streamed.out, 0x30), 0u) << "the streamed header's frame count";
    Lines to_file = make;
    to_file.push_back(dir + "/movie.avi");
    ASSERT_EQ(run_command(to_file).status, 0);

    Lines args = k.args;
    args.insert(args.end(), {"-o", "piped.flc", "-"});
    const auto piped = run_piped(args, streamed.out, {dir});
    args.resize(args.size() - 3);
    args.insert(args.end(), {"-o", "file.flc", "movie.avi"});
    const auto file = run_tool(args, {dir});
    ASSERT_EQ(piped.status, 0) << piped.err;
    ASSERT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(piped.err, "");
    const std::string flc = read_file(dir + "/file.flc");
    const auto parsed = parse_flc(flc);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->frames, 12);
    EXPECT_TRUE(read_file(dir + "/piped.flc") == flc) << "the two files differ";
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
