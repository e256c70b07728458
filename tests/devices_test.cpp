// Output names that are no file, and standard descriptors that come closed: a device that can
// seek is written through and stays the device it was; a FIFO, a socket or a terminal is
// refused before "Saving as", nothing changed; a closed standard descriptor never lets the
// console into the FLC.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "flc_reader.h"
#include "riff.h"
#include "tool.h"

namespace {

using namespace fixture;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// A movie of three 160 x 100 frames of different greys.
std::string grey_movie() {
  Movie m;
  m.frames = 3;
  m.width = 160;
  m.height = 100;
  for (const char grey : {'\x20', '\x70', '\xc0'}) {
    m.chunks.push_back(chunk("00db", std::string(160 * 100 * 3, grey)));
  }
  return avi(m);
}

// A socket bound under path, left open for the test's lifetime.
bool bind_socket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  return bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

// The terminal side of a new pseudo-terminal, its controlling side left open.
std::string new_terminal() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "";
  return ptsname(master);
}

TEST(Devices, OutputThatCannotSeekIsRefused) {
  const std::string dir = temp_dir();
  write_file(dir + "/m.avi", grey_movie());
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
  ASSERT_TRUE(bind_socket(dir + "/sock"));
  fs::create_symlink("fifo", dir + "/link");
  const std::string terminal = new_terminal();
  ASSERT_FALSE(terminal.empty());
  const struct {
    std::string name, kind;
  } cases[] = {
      {"fifo", "a pipe or FIFO"},
      {"link", "a pipe or FIFO"},
      {"sock", "a socket"},
      {terminal, "a terminal"},
  };
  const Lines before = files_in(dir);
  for (const auto& c : cases) {
    const auto r = run_tool({"m.avi", "-o", c.name}, {dir});
    EXPECT_EQ(r.status, 1) << c.name;
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back(), "Error creating output file " + c.name);
    EXPECT_EQ(r.err, "reelmint: " + c.name + ": " + c.kind +
                         " cannot take the FLC, which needs a file or a device that can seek\n");
    EXPECT_EQ(files_in(dir), before) << c.name;
    EXPECT_TRUE(fs::is_fifo(dir + "/fifo"));
    EXPECT_TRUE(fs::is_socket(dir + "/sock"));
    EXPECT_TRUE(fs::is_symlink(dir + "/link"));
  }
}

// Device nodes made in the test's directory: the null device takes the whole FLC, also through
// a link, and stays the device; the full device fails the write, which is told as any failed
// write.
TEST(Devices, SeekableDeviceIsWrittenThrough) {
  if (geteuid() != 0) GTEST_SKIP() << "making device nodes takes root";
  const std::string dir = temp_dir();
  write_file(dir + "/m.avi", grey_movie());
  ASSERT_EQ(mknod((dir + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  ASSERT_EQ(mknod((dir + "/full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  fs::create_symlink("null", dir + "/link");
  const auto plain = run_tool({"-debug", "m.avi", "-o", "m.flc"}, {dir});
  ASSERT_EQ(plain.status, 0);
  const struct {
    std::string name;
    int minor;
    int status;
    std::string err;
  } cases[] = {
      {"null", 3, 0, ""},
      {"link", 3, 0, ""},
      {"full", 7, 1, "reelmint: full: No space left on device\n"},
  };
  for (const auto& c : cases) {
    const auto r = run_tool({"-debug", "m.avi", "-o", c.name}, {dir});
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.err, c.err);
    Lines want = plain.lines;
    std::replace(want.begin(), want.end(), std::string("Saving as m.flc"), "Saving as " + c.name);
    if (c.status != 0) want.push_back("Error writing output file " + c.name);
    EXPECT_EQ(r.lines, want) << c.name;
    struct stat st {};
    ASSERT_EQ(stat((dir + "/" + c.name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << c.name;
    EXPECT_EQ(st.st_rdev, makedev(1, c.minor)) << c.name;
  }
  EXPECT_TRUE(fs::is_symlink(dir + "/link"));
  EXPECT_EQ(files_in(dir), (Lines{"full", "link", "m.avi", "m.flc", "null"}));
}

// Standard input, output or error closed at the start take no file of the run: the FLC is the
// one made with them open, the console nowhere in it.
TEST(Devices, ClosedStandardDescriptors) {
  const std::string dir = temp_dir();
  write_file(dir + "/m.avi", grey_movie());
  ASSERT_EQ(run_tool({"-debug", "m.avi", "-o", "open.flc"}, {dir}).status, 0);
  const std::string open = read_file(dir + "/open.flc");
  ASSERT_TRUE(parse_flc(open));
  for (const std::string closed : {"<&-", ">&-", "2>&-", "<&- >&-", "<&- >&- 2>&-"}) {
    fs::remove(dir + "/closed.flc");
    RunOptions options;
    options.dir = dir;
    options.wrapper = {"sh", "-c", "exec \"$0\" \"$@\" " + closed};
    const auto r = run_tool({"-debug", "m.avi", "-o", "closed.flc"}, options);
    EXPECT_EQ(r.status, 0) << closed;
    EXPECT_EQ(read_file(dir + "/closed.flc"), open) << closed;
    EXPECT_EQ(files_in(dir), (Lines{"closed.flc", "m.avi", "open.flc"})) << closed;
  }
}

}  // namespace
