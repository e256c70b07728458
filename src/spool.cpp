#include "spool.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "stops.h"

namespace reelmint {

std::string spool_dir(const std::string& outname) {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
  const std::string dir = std::filesystem::path(outname).parent_path().string();
  return dir.empty() ? "." : dir;
}

File make_spool(const std::string& dir) {
  std::string name = dir + "/.reelmint-spool.XXXXXX";
  // A stop signal between the making and the unlinking would leave the name behind.
  const Blocked blocked;
  const int fd = mkstemp(name.data());
  if (fd < 0) return {};
  unlink(name.c_str());
  File file = adopt_file(fd, "w+b");
  if (!file) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}

}  // namespace reelmint
