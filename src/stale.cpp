#include "stale.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "fileio.h"
#include "flc.h"

namespace reelmint {

namespace {

constexpr std::string_view letters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t random_letters = 6;

bool is_temp(std::string_view entry, const Pattern& pattern) {
  return entry.size() == pattern.prefix.size() + random_letters &&
         entry.starts_with(pattern.prefix) &&
         entry.find_first_not_of(letters, pattern.prefix.size()) == std::string_view::npos;
}

// Whether the file open as fd begins as a run's FLC does until its end: the header is written
// first, its size field still 0 (a finished FLC, a copy kept aside, has it filled in).
bool begun_as_flc(int fd) {
  constexpr std::size_t head = flc::at_frames;
  const auto header = build_header({});
  std::uint8_t bytes[head];
  return pread(fd, bytes, head, 0) == static_cast<ssize_t>(head) &&
         std::equal(bytes, bytes + head, header.begin());
}

// Whether the file open as fd, st its status, is one a run of this user left and no longer
// writes, as far as can be told without its lock.
bool left_by_a_run(int fd, const struct stat& st, const struct stat* input) {
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid() &&
         !(input && same_file(st, *input)) && std::time(nullptr) - st.st_mtime >= stale_after &&
         (st.st_size == 0 || begun_as_flc(fd));
}

}  // namespace

Pattern pattern_of(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::string prefix = ".";
  prefix.append(name, start, 200).push_back('.');
  return {name.substr(0, start), std::move(prefix)};
}

std::string temp_name(const Pattern& pattern, std::mt19937_64& random) {
  std::string temp = pattern.dir + pattern.prefix;
  for (std::size_t i = 0; i < random_letters; ++i) temp += letters[random() % letters.size()];
  return temp;
}

// A file goes only while this run holds its lock, and only when the name still leads to the
// file locked; no other kind of file is opened.
void clear_stale(const Pattern& pattern, const struct stat* input) {
  DIR* dir = opendir(pattern.dir.empty() ? "." : pattern.dir.c_str());
  if (!dir) return;
  const int at = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    struct stat seen {};
    if (!is_temp(name, pattern) || fstatat(at, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(seen.st_mode)) {
      continue;
    }
    const int fd = openat(at, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat locked {};
    struct stat now {};
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &locked) == 0 &&
        left_by_a_run(fd, locked, input) && fstatat(at, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file(locked, now)) {
      unlinkat(at, name, 0);
    }
    close(fd);
  }
  closedir(dir);
}

}  // namespace reelmint
