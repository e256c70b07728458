// Runs that fail part way: each says why and leaves the output name as it was, an earlier
// output byte for byte, and no other file.
#include <gtest/gtest.h>

#include <random>

#include "command.h"
#include "riff.h"
#include "tool.h"

namespace {

using namespace fixture;
using Lines = std::vector<std::string>;

// A movie of 160 x 100 frames of scattered pixels of 64 colours behind a large padding chunk in the header list, so that
// the header walk, the frames and the end of the movie each take reads of their own. It declares
// more frames than it holds: the last is repeated, as the end of the file is no error.
std::string movie() {
  Movie m;
  m.width = 160;
  m.height = 100;
  m.frames = 6;
  std::mt19937 rng(3);
  for (int i = 0; i < 4; ++i) {
    std::string px(160 * 100 * 3, '\0');
    for (auto& c : px) c = static_cast<char>(rng() & 0xC0);
    m.chunks.push_back(chunk("00db", px));
  }
  const std::string hdrl =
      list("hdrl", avih(m.frames) + stream_list(m) + chunk("JUNK", std::string(100000, '\0')));
  return riff(hdrl + movi(m.chunks));
}

// strace makes the nth read of the file fail with EIO, as a failing disk would.
Lines failing_read(const std::string& path, int n) {
  return {"strace",     "-o", "/dev/null",
          "-P",         path, "-e",
          "trace=read", "-e", "inject=read:error=EIO:when=" + std::to_string(n)};
}

// Every read of the movie in turn fails, in the header walk, among the frames, in -global's
// first reading and in its second: each run ends with the message and the system's reason.
TEST(Failure, ReadErrorEndsTheRun) {
  if (!can_run({"strace", "-o", "/dev/null", "true"})) {
    GTEST_SKIP() << "strace cannot run here: install the Debian package strace";
  }
  const std::string bytes = movie();
  for (const std::string mode : {"-debug", "-global"}) {
    const std::string outname = mode == "-global" ? "in_global_qz.flc" : "in_qz.flc";
    int failed = 0;
    for (int n = 1; n < 100; ++n) {
      const std::string dir = temp_dir();
      write_file(dir + "/in.avi", bytes);
      write_file(dir + "/" + outname, "an earlier output");
      RunOptions options;
      options.dir = dir;
      options.wrapper = failing_read(dir + "/in.avi", n);
      auto r = run_tool({mode, "in.avi"}, options);
      if (r.status == 0) break;  // the run made fewer reads than n
      ++failed;
      EXPECT_EQ(r.status, 1) << mode << " read " << n;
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

}  // namespace
