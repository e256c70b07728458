// The command line, the console messages and the exit status, run on the built binary.
#include <gtest/gtest.h>

#include <filesystem>

#include "riff.h"
#include "tool.h"

namespace {

using fixture::banner;
using fixture::run_tool;
using Lines = std::vector<std::string>;

Lines with_banner(const Lines& rest) {
  Lines all = banner();
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

// A valid 8 x 4 movie of one frame.
std::string small_movie() {
  fixture::Movie m;
  m.chunks = {fixture::chunk("00db", std::string(8 * 4 * 3, '\x40'))};
  return fixture::avi(m);
}

TEST(Cli, NoArgumentsShowsTheUsage) {
  auto r = run_tool({});
  EXPECT_EQ(r.lines, with_banner({"Usage: reelmint [option] myfile.avi",
                                  "Options: \t-best  : Optimised palette per frame. Slow!",
                                  "\t\t-debug : Lists frame method and sizes", "",
                                  "Avi should be uncompressed or MSVC encoded and the width "
                                  "divisble by 4."}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
}

TEST(Cli, InputThatCannotBeOpened) {
  const std::string dir = fixture::temp_dir();
  const struct {
    Lines args;
    std::string line;
  } cases[] = {
      {{"-best"}, "Error opening the file "},  // no file name: the empty name is still printed
      {{""}, "Error opening the file "},       // an empty argument is passed over
      {{dir + "/missing.avi"}, "Error opening the file " + dir + "/missing.avi"},
      {{dir}, "Error opening the file " + dir},  // a directory is no file
  };
  for (const auto& c : cases) {
    auto r = run_tool(c.args);
    EXPECT_EQ(r.lines, with_banner({c.line})) << c.args[0];
    EXPECT_EQ(r.status, 1);
  }
}

TEST(Cli, LastFileNameWinsAndOptionsGoAnywhere) {
  const std::string dir = fixture::temp_dir();
  fixture::write_file(dir + "/b.avi", small_movie());
  auto r = run_tool({"a.avi", "-debug", "b.avi"}, {dir});
  EXPECT_EQ(r.status, 0);
  ASSERT_GE(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[2], "In: b.avi");
  EXPECT_TRUE(fixture::exists(dir + "/b_qz.flc"));
  EXPECT_FALSE(fixture::exists(dir + "/a_qz.flc"));
}

TEST(Cli, OnlyExactOptionsCount) {
  const std::string dir = fixture::temp_dir();
  fixture::write_file(dir + "/clip.avi", small_movie());
  for (const char* option : {"-BEST", "-Best", "-b", "--best", "-bestx", "-debugx", "-"}) {
    auto r = run_tool({option, "clip.avi"}, {dir});
    EXPECT_EQ(r.status, 0) << option;
    EXPECT_TRUE(fixture::exists(dir + "/clip_qz.flc")) << option;
    EXPECT_FALSE(fixture::exists(dir + "/clip_best_qz.flc")) << option;
    for (const auto& line : r.lines) EXPECT_EQ(line.find(" . "), std::string::npos) << option;
  }
  // The same run whatever the order and repetition of the options.
  auto a = run_tool({"clip.avi", "-debug", "-best"}, {dir});
  auto b = run_tool({"-best", "-debug", "-debug", "clip.avi", "-best"}, {dir});
  EXPECT_EQ(a.lines, b.lines);
  EXPECT_TRUE(fixture::exists(dir + "/clip_best_qz.flc"));
}

TEST(Cli, TextFileIsNoAvi) {
  const std::string dir = fixture::temp_dir();
  fixture::write_file(dir + "/notes.txt", "just some text, nothing like a movie\n");
  auto r = run_tool({dir + "/notes.txt"});
  EXPECT_EQ(r.lines,
            with_banner({"In: " + dir + "/notes.txt", "This does not look like an AVI file..."}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(std::filesystem::directory_iterator(dir)->path().filename(), "notes.txt");
}

}  // namespace
