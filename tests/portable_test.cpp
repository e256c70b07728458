// REELMINT_PORTABLE=1 runs the portable forms of the pixel routines end to end: every mode gives
// the same bytes as with the AVX-512 forms this machine may choose.
#include <gtest/gtest.h>

#include <cstdlib>

#include "noisy.h"
#include "tool.h"
#include "wide.h"

namespace {

// Returns the run's console lines, each ended with a newline, followed by the bytes of the FLC
// files in dir, so one string comparison covers both what the tool says and what it writes.
std::string converted(const std::string& dir, const std::string& name,
                      const std::vector<std::string>& options, bool portable) {
  if (portable) {
    setenv("REELMINT_PORTABLE", "1", 1);
  } else {
    // The choice reaches the tool through this process's environment, so a value already set there
    // must go, or this run would take the portable forms too.
    unsetenv("REELMINT_PORTABLE");
  }
  std::vector<std::string> args = options;
  args.push_back("-debug");
  args.push_back(name + ".avi");
  const auto r = fixture::run_tool(args, {dir});
  unsetenv("REELMINT_PORTABLE");
  EXPECT_EQ(r.status, 0) << name;
  std::string out;
  for (const auto& line : r.lines) out += line + '\n';
  // Nothing is removed from dir between cases, so FLC files of earlier movies are gathered as
  // well; they enter both strings of a pair alike.
  for (const auto& f : fixture::files_in(dir)) {
    if (f.ends_with(".flc")) out += fixture::read_file(dir + "/" + f);
  }
  return out;
}

TEST(Portable, EveryModeGivesTheSameBytes) {
  if (!reelmint::wide_available()) {
    GTEST_SKIP() << "the AVX-512 forms do not run here (not built, no such processor, or "
                    "REELMINT_PORTABLE=1): there is nothing to compare the portable forms with";
  }
  const std::string dir = fixture::temp_dir();
  fixture::write_file(dir + "/noisy.avi", fixture::noisy_movie(160, 100, 6));
  // 150 leaves 22 bytes after two 64-byte registers, where 160 leaves 32.
  fixture::write_file(dir + "/odd.avi", fixture::noisy_movie(150, 40, 4));
  fixture::write_file(dir + "/clip.avi",
                      fixture::read_file(REELMINT_SOURCE_DIR "/samples/clip.avi"));
  fixture::write_file(dir + "/msvc.avi",
                      fixture::read_file(REELMINT_SOURCE_DIR "/samples/msvc_clip.avi"));
  const struct {
    std::string movie;
    std::vector<std::string> options;
  } cases[] = {
      {"noisy", {}},
      {"noisy", {"-best"}},
      {"noisy", {"-delta"}},
      {"noisy", {"-global"}},
      {"noisy", {"-best", "-delta"}},
      {"odd", {"-large", "-best"}},
      {"odd", {"-large", "-global", "-delta"}},
      {"clip", {"-delta"}},
      {"msvc", {"-global", "-delta"}},
      {"noisy", {"-dither"}},
      {"noisy", {"-global", "-dither", "-delta"}},
      {"noisy", {"-best", "-dither"}},
      {"msvc", {"-dither", "-delta"}},
  };
  for (const auto& c : cases) {
    std::string flags;
    for (const auto& o : c.options) flags += o + " ";
    // The bytes are held in memory before the second run, which converts the same movie in the
    // same directory.
    const std::string wide = converted(dir, c.movie, c.options, false);
    const std::string portable = converted(dir, c.movie, c.options, true);
    // Two empty results would compare equal and prove nothing.
    EXPECT_FALSE(wide.empty());
    // Compared inside EXPECT_TRUE so that a mismatch prints the movie and flags, not the binary
    // contents.
    EXPECT_TRUE(wide == portable) << c.movie << " " << flags;
  }
}

}  // namespace
