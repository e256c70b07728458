// -o NAME: the FLC goes to NAME, in any directory, with the same bytes as under the name made
// from the input, and as whole or not at all; an output that is the input itself is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "riff.h"
#include "tool.h"

namespace {

using namespace fixture;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// A movie of two 8 x 4 frames.
std::string two_frames() {
  Movie m;
  m.frames = 2;
  m.chunks = {chunk("00db", std::string(8 * 4 * 3, '\x40')),
              chunk("00db", std::string(8 * 4 * 3, '\x90'))};
  return avi(m);
}

TEST(Outname, WritesTheSameFileUnderTheNameGiven) {
  const std::string dir = temp_dir();
  write_file(dir + "/m.avi", two_frames());
  fs::create_directories(dir + "/elsewhere/deeper");
  const struct {
    Lines options;
    std::string made;  // the name made from the input
  } cases[] = {
      {{}, "m_qz.flc"},
      {{"-best", "-delta"}, "m_best_qz.flc"},
      {{"-global", "-delta"}, "m_global_qz.flc"},
      {{"-scenes", "-delta"}, "m_scenes_qz.flc"},
  };
  for (const auto& c : cases) {
    Lines args = c.options;
    args.push_back("m.avi");
    auto plain = run_tool(args, {dir});
    ASSERT_EQ(plain.status, 0) << c.made;
    for (const std::string& name : Lines{"elsewhere/deeper/out.flc", dir + "/elsewhere/Out Put"}) {
      Lines named = args;
      named.insert(named.begin(), {"-o", name});
      auto r = run_tool(named, {dir});
      EXPECT_EQ(r.status, 0) << name;
      EXPECT_EQ(r.err, "");
      // The console but for the name after "Saving as".
      Lines expected = plain.lines;
      for (auto& line : expected) {
        if (line == "Saving as " + c.made) line = "Saving as " + name;
      }
      EXPECT_EQ(r.lines, expected) << name;
      const std::string path = name.starts_with("/") ? name : dir + "/" + name;
      EXPECT_EQ(read_file(path), read_file(dir + "/" + c.made)) << name;
    }
    EXPECT_EQ(files_in(dir + "/elsewhere/deeper"), Lines{"out.flc"});
  }
  EXPECT_EQ(files_in(dir + "/elsewhere"), (Lines{"Out Put", "deeper"}));
}

// Whatever the name it goes by, the input is never the output: the run stops before "Saving
// as" and the movie stays as it was. The name made from the input counts as well, when a link
// there leads to the movie.
TEST(Outname, OutputThatIsTheInputIsRefused) {
  const std::string movie = two_frames();
  const struct {
    std::string link;  // made to lead to films/m.avi, when given
    bool symbolic;
    std::string cwd;  // where the run starts, below the test's directory
    Lines args;
    std::string output;  // as the message names it
  } cases[] = {
      {"", false, "", {"-o", "films/m.avi", "films/m.avi"}, "films/m.avi"},
      {"", false, "", {"films/m.avi", "-o", "./films/../films/m.avi"}, "./films/../films/m.avi"},
      {"", false, "films", {"-global", "-o", "m.avi", "../films/m.avi"}, "m.avi"},
      {"copy.avi", false, "", {"-o", "copy.avi", "films/m.avi"}, "copy.avi"},
      {"link.avi", true, "", {"-o", "link.avi", "films/m.avi"}, "link.avi"},
      {"films/m_qz.flc", true, "", {"films/m.avi"}, "films/m_qz.flc"},
      {"films/m_best_qz.flc", false, "", {"-best", "films/m.avi"}, "films/m_best_qz.flc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string dir = temp_dir();
    fs::create_directory(dir + "/films");
    write_file(dir + "/films/m.avi", movie);
    if (c.symbolic) {
      fs::create_symlink(dir + "/films/m.avi", dir + "/" + c.link);
    } else if (!c.link.empty()) {
      fs::create_hard_link(dir + "/films/m.avi", dir + "/" + c.link);
    }
    const Lines before = files_in(dir), films = files_in(dir + "/films");
    auto r = run_tool(c.args, {dir + "/" + c.cwd});
    EXPECT_EQ(r.status, 1);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_TRUE(r.lines.back().starts_with("Size:")) << r.lines.back();
    EXPECT_EQ(r.err, "reelmint: the output " + c.output +
                         " is the input file itself; name another with -o\n");
    EXPECT_EQ(read_file(dir + "/films/m.avi"), movie);
    EXPECT_EQ(files_in(dir), before);
    EXPECT_EQ(files_in(dir + "/films"), films);
  }
}

// As under the name made from the input: a run that fails leaves what NAME held, and no other
// file, and a run that succeeds replaces it whole.
TEST(Outname, NothingLostUnderTheNameGiven) {
  const std::string dir = temp_dir();
  Movie m;
  m.frames = 40;
  m.width = 160;
  m.height = 100;
  m.chunks = {chunk("00db", std::string(160 * 100 * 3, '\x20'))};
  write_file(dir + "/m.avi", avi(m));
  fs::create_directory(dir + "/out");
  write_file(dir + "/out/kept.flc", "an earlier output");
  RunOptions limited{dir};
  limited.file_size_limit = 20000;
  auto failed = run_tool({"m.avi", "-o", "out/kept.flc"}, limited);
  EXPECT_EQ(failed.status, 1);
  ASSERT_FALSE(failed.lines.empty());
  EXPECT_EQ(failed.lines.back(), "Error writing output file out/kept.flc");
  EXPECT_EQ(read_file(dir + "/out/kept.flc"), "an earlier output");
  EXPECT_EQ(files_in(dir + "/out"), Lines{"kept.flc"});

  ASSERT_EQ(run_tool({"m.avi", "-o", "out/kept.flc"}, {dir}).status, 0);
  ASSERT_EQ(run_tool({"m.avi"}, {dir}).status, 0);
  EXPECT_EQ(read_file(dir + "/out/kept.flc"), read_file(dir + "/m_qz.flc"));
  EXPECT_EQ(files_in(dir + "/out"), Lines{"kept.flc"});
}

// The name made from the input's: less its last four bytes, normally ".avi", whatever they are;
// but where they hold a '/', cutting them would put the output in another directory, so the
// whole name is kept.
TEST(Outname, NameMadeFromTheInput) {
  const struct {
    Lines options;
    std::string input;
    std::string output;
  } cases[] = {
      {{}, "m.avi", "m_qz.flc"},
      {{}, "movie", "m_qz.flc"},
      {{}, "x.av", "_qz.flc"},
      {{}, "abc", "abc_qz.flc"},
      {{}, "mv/abcd", "mv/_qz.flc"},
      {{}, "mv/a/b", "mv/a/b_qz.flc"},
      {{}, "mv/a/bc", "mv/a/bc_qz.flc"},
      {{}, "mv/a.b/c", "mv/a.b/c_qz.flc"},
      {{}, "./ab", "./ab_qz.flc"},
      {{"-global"}, "mv/a/b", "mv/a/b_global_qz.flc"},
      {{"-best"}, "mv/a/bc", "mv/a/bc_best_qz.flc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string dir = temp_dir();
    fs::create_directories(fs::path(dir + "/" + c.input).parent_path());
    write_file(dir + "/" + c.input, two_frames());
    Lines args = c.options;
    args.push_back(c.input);
    auto r = run_tool(args, {dir});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), "Saving as " + c.output), r.lines.end());
    // The output beside the input, and no other file anywhere.
    Lines made;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (entry.is_regular_file()) made.push_back(entry.path().lexically_relative(dir).string());
    }
    std::sort(made.begin(), made.end());
    Lines expected = {fs::path(c.input).lexically_normal().string(),
                      fs::path(c.output).lexically_normal().string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(made, expected);
  }
}

// An input that is not a regular file, a FIFO or /dev/stdin on a pipe, has no directory of its
// own to hold the output: without -o the run is refused with a hint before it opens anything,
// and writes nothing; with -o it converts to the same file as the movie read from a file.
TEST(Outname, InputThatIsNoFileNeedsTheOutputNamed) {
  const struct {
    std::string input;
    std::string feed;  // a shell command that gives the movie to the input
  } cases[] = {
      {"in.fifo", "cat m.avi > in.fifo & "},
      {"/dev/stdin", "cat m.avi | "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string dir = temp_dir();
    write_file(dir + "/m.avi", two_frames());
    ASSERT_EQ(mkfifo((dir + "/in.fifo").c_str(), 0600), 0);
    ASSERT_EQ(run_tool({"m.avi", "-o", "plain.flc"}, {dir}).status, 0);
    // Standard input an empty pipe; bounded in time, as a run that opened the FIFO would wait
    // for a writer.
    RunOptions refused{dir};
    refused.wrapper = {"timeout", "20", "sh", "-c", ": | exec \"$0\" \"$@\""};
    auto r = run_tool({c.input}, refused);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.lines, banner());
    EXPECT_EQ(r.err, "reelmint: " + c.input +
                         " is a pipe or a device, not a file: no output name is made from it; "
                         "name one with -o NAME\n");
    EXPECT_EQ(files_in(dir), (Lines{"in.fifo", "m.avi", "plain.flc"}));
    EXPECT_FALSE(exists("/dev/s_qz.flc"));

    RunOptions named{dir};
    named.wrapper = {"timeout", "20", "sh", "-c", c.feed + "exec \"$0\" \"$@\""};
    r = run_tool({c.input, "-o", "out.flc"}, named);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(read_file(dir + "/out.flc") == read_file(dir + "/plain.flc"));
    EXPECT_EQ(files_in(dir), (Lines{"in.fifo", "m.avi", "out.flc", "plain.flc"}));
  }
}

}  // namespace
