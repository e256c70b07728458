// The command line, the console messages and the exit status, run on the built binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "riff.h"
#include "tool.h"

namespace {

using fixture::banner;
using fixture::read_file;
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
  EXPECT_EQ(r.err, "reelmint: reelmint --help lists every option and which mode to pick\n");
}

TEST(Cli, InputThatCannotBeOpened) {
  const std::string dir = fixture::temp_dir();
  const struct {
    Lines args;
    std::string line;
    std::string err;  // the reason, on standard error
  } cases[] = {
      // no file name: the empty name is still printed
      {{"-best"}, "Error opening the file ", "no movie named; reelmint --help lists the options"},
      // an empty argument is passed over
      {{""}, "Error opening the file ", "no movie named; reelmint --help lists the options"},
      {{dir + "/missing.avi"},
       "Error opening the file " + dir + "/missing.avi",
       dir + "/missing.avi: No such file or directory"},
      // a directory is no file
      {{dir}, "Error opening the file " + dir, dir + ": Is a directory"},
  };
  for (const auto& c : cases) {
    auto r = run_tool(c.args);
    EXPECT_EQ(r.lines, with_banner({c.line})) << c.args[0];
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "reelmint: " + c.err + "\n");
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

// The first word of each of `names`, which are separated by ", ": "-o NAME, -h" gives -o, -h.
void add_names(std::string names, std::set<std::string>& to) {
  std::istringstream in(names);
  for (std::string name; std::getline(in, name, ',');) {
    std::istringstream words(name);
    std::string first;
    words >> first;
    to.insert(first);
  }
}

// The options --help lists: the lines that start with two blanks and a '-', up to the two
// blanks that end the option's column.
std::set<std::string> help_options(const Lines& help) {
  std::set<std::string> names;
  for (const auto& line : help) {
    if (line.starts_with("  -")) add_names(line.substr(2, line.find("  ", 2) - 2), names);
  }
  return names;
}

// The options of the README's table under "Command line": its rows' first cells, in backticks.
std::set<std::string> readme_options() {
  std::istringstream readme(read_file(REELMINT_SOURCE_DIR "/README.md"));
  std::set<std::string> names;
  bool inside = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.starts_with("#")) inside = line == "## Command line";
    if (!inside || !line.starts_with("| `-")) continue;
    std::string cell = line.substr(2, line.find(" |", 2) - 2);
    std::erase(cell, '`');
    add_names(cell, names);
  }
  return names;
}

// The options of the manual page: the tagged paragraphs of its section OPTIONS.
std::set<std::string> manual_options() {
  std::istringstream page(read_file(REELMINT_SOURCE_DIR "/doc/reelmint.1"));
  std::set<std::string> names;
  bool options = false, tag = false;
  for (std::string line; std::getline(page, line);) {
    if (line.starts_with(".SH")) options = line == ".SH OPTIONS";
    if (options && tag) {
      // Roff's escapes and requests out: \- is a hyphen, \fB and \fR change the font.
      for (const char* drop : {"\\fB", "\\fR", "\\fI", ".BI ", ".B ", "\""}) {
        for (std::size_t at; (at = line.find(drop)) != std::string::npos;) {
          line.erase(at, std::string(drop).size());
        }
      }
      for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) line.erase(at, 1);
      add_names(line, names);
    }
    tag = line == ".TP";
  }
  return names;
}

TEST(Cli, HelpListsEveryOption) {
  const std::set<std::string> all = {"-best",   "-debug", "-delta", "-dither", "-global",  "-large",
                                     "-scenes", "-o",     "-h",     "--help",  "--version"};
  for (const Lines& args : {Lines{"--help"}, Lines{"-h"}, Lines{"clip.avi", "-global", "-h"}}) {
    auto r = run_tool(args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.err, "");
    ASSERT_GT(r.lines.size(), 2u);
    EXPECT_EQ(Lines(r.lines.begin(), r.lines.begin() + 2), banner());
    EXPECT_EQ(help_options(r.lines), all);
    // One line each.
    for (const auto& option : {"-best ", "-debug ", "-delta ", "-dither ", "-global ", "-large ",
                               "-scenes ", "-o NAME "}) {
      EXPECT_EQ(std::count_if(
                    r.lines.begin(), r.lines.end(),
                    [&](const auto& line) { return line.starts_with(std::string("  ") + option); }),
                1)
          << option;
    }
    EXPECT_EQ(std::count_if(r.lines.begin(), r.lines.end(),
                            [](const auto& line) {
                              return line.starts_with("Which mode to pick: -global for the best");
                            }),
              1);
    EXPECT_FALSE(fixture::exists("clip_global_qz.flc"));
  }
  // The README and the manual page list the same options.
  EXPECT_EQ(readme_options(), all);
  EXPECT_EQ(manual_options(), all);
}

TEST(Cli, VersionAlone) {
  for (const Lines& args : {Lines{"--version"}, Lines{"-best", "clip.avi", "--version"}}) {
    auto r = run_tool(args);
    EXPECT_EQ(r.lines, Lines{"reelmint 1.0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
}

// An unknown option is still passed over, so the console and the FLC stay as they were, but
// standard error names it.
TEST(Cli, UnknownOptionIsNamed) {
  const std::string dir = fixture::temp_dir();
  fixture::write_file(dir + "/clip.avi", small_movie());
  const auto plain = run_tool({"-debug", "clip.avi"}, {dir});
  ASSERT_EQ(plain.status, 0);
  const std::string flc = read_file(dir + "/clip_qz.flc");
  const auto warning = [](const std::string& option) {
    return "reelmint: unknown option " + option + " ignored; reelmint --help lists the options\n";
  };
  for (const std::string option : {"-glboal", "--global", "-Best", "-help", "--o"}) {
    std::filesystem::remove(dir + "/clip_qz.flc");
    auto r = run_tool({"-debug", option, "clip.avi"}, {dir});
    EXPECT_EQ(r.lines, plain.lines) << option;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir + "/clip_qz.flc"), flc) << option;
    EXPECT_EQ(r.err, warning(option));
  }
  auto r = run_tool({"-x", "clip.avi", "-y"}, {dir});
  EXPECT_EQ(r.err, warning("-x") + warning("-y"));
}

// A word after -o that starts with '-' and is no option was meant as the name: the one message
// says that -o needs a name, and the word is not warned of as an unknown option too.
TEST(Cli, OutputNameMustFollowO) {
  const std::string dir = fixture::temp_dir();
  fixture::write_file(dir + "/clip.avi", small_movie());
  for (const Lines& args : {Lines{"clip.avi", "-o"}, Lines{"-o", "-debug", "clip.avi"},
                            Lines{"-o", "", "clip.avi"}, Lines{"-o", "-x.flc", "clip.avi"}}) {
    auto r = run_tool(args, {dir});
    EXPECT_EQ(r.lines, banner()) << args[1];
    EXPECT_EQ(r.err, "reelmint: -o needs the name of the output file after it\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(fixture::files_in(dir), Lines{"clip.avi"});
  }
}

// A file that is no AVI gets ffmpeg's command line that makes one, the README's own with the
// file's name in it, quoted for the shell where needed.
TEST(Cli, NoAviGetsTheFfmpegCommand) {
  const std::string dir = fixture::temp_dir();
  const struct {
    std::string file, quoted, made;
  } cases[] = {
      {"notes.txt", "notes.txt", "notes_rgb.avi"},
      {"my film.mp4", "'my film.mp4'", "'my film_rgb.avi'"},
      {"it's.v1.webm", "'it'\\''s.v1.webm'", "'it'\\''s.v1_rgb.avi'"},
      {"noextension", "noextension", "noextension_rgb.avi"},
  };
  std::string readme_line;
  {
    std::istringstream readme(read_file(REELMINT_SOURCE_DIR "/README.md"));
    for (std::string line; std::getline(readme, line) && readme_line.empty();) {
      if (line.starts_with("    ffmpeg -i input.mp4")) readme_line = line.substr(4);
    }
  }
  ASSERT_FALSE(readme_line.empty());
  for (const auto& c : cases) {
    fixture::write_file(dir + "/" + c.file, "just some text, nothing like a movie\n");
    auto r = run_tool({c.file}, {dir});
    EXPECT_EQ(r.lines, with_banner({"In: " + c.file, "This does not look like an AVI file..."}));
    EXPECT_EQ(r.status, 1);
    std::string command = readme_line;
    command.replace(command.find("input.mp4"), 9, c.quoted);
    command.replace(command.rfind("movie.avi"), 9, c.made);
    EXPECT_EQ(r.err, "reelmint: ffmpeg makes a movie this tool reads: " + command + "\n");
  }
}

}  // namespace
