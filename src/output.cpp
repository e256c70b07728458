#include "output.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string_view>
#include <utility>

#include "stops.h"

namespace reelmint {

namespace {

constexpr std::string_view letters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t random_letters = 6;

// Where the temporary files of an output name lie, and how their names begin: "." + the
// output's file name + ".", the file name cut short where needed so that the whole stays a
// valid name.
struct Pattern {
  std::string dir;
  std::string prefix;
};

Pattern pattern_of(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::string prefix = ".";
  prefix.append(name, start, 200).push_back('.');
  return {name.substr(0, start), std::move(prefix)};
}

bool is_temp(std::string_view entry, const Pattern& pattern) {
  return entry.size() == pattern.prefix.size() + random_letters &&
         entry.starts_with(pattern.prefix) &&
         entry.find_first_not_of(letters, pattern.prefix.size()) == std::string_view::npos;
}

// Takes the lock of a file just made, which tells cleaners that a live run writes it. A
// cleaner may have opened the file in the moment before: when it holds the lock, or has
// already removed the file, the name is given up for another. Where the file system has no
// locks, the file stays unlocked, and cleaners, unable to lock it either, leave it alone.
bool lock_new(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;
  struct stat st {};
  return fstat(fd, &st) == 0 && st.st_nlink > 0;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the temporary files of the pattern that no live run holds: those of runs that were
// killed outright. A file goes only while this run holds its lock, and only when the name still
// leads to the file locked; no other kind of file is opened.
void clear_stale(const Pattern& pattern) {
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
        fstatat(at, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(locked, now)) {
      unlinkat(at, name, 0);
    }
    close(fd);
  }
  closedir(dir);
}

// Why the name cannot take the finished file, or 0: a directory cannot, and a name the system
// refuses (too long for the file system, say) would otherwise fail only at the rename.
int refusal_of(const std::string& name) {
  struct stat st {};
  if (name.empty()) return ENOENT;
  if (stat(name.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? EISDIR : 0;
  return errno == ENOENT ? 0 : errno;
}

}  // namespace

Output::~Output() {
  drop();
}

bool Output::create(const std::string& name) {
  error_ = refusal_of(name);
  if (error_ != 0) return false;
  name_ = name;
  const Pattern pattern = pattern_of(name);
  std::random_device seed;
  std::mt19937_64 random(std::uint64_t{seed()} << 32 ^ seed() ^
                         static_cast<std::uint64_t>(getpid()));
  hold_stops();
  {
    const Blocked blocked;
    for (int attempt = 0; attempt < 100 && temp_.empty(); ++attempt) {
      std::string temp = pattern.dir + pattern.prefix;
      for (std::size_t i = 0; i < random_letters; ++i) temp += letters[random() % letters.size()];
      // Exclusive: never an existing file, nor a link under that name. Mode 0666 less the
      // umask, as for any newly created file.
      const int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) {
        error_ = errno;
        break;
      }
      if (fd < 0) continue;
      if (!lock_new(fd)) {
        close(fd);
        continue;
      }
      // The lock stays with fd until the file is renamed or removed; the handle writes
      // through a descriptor of its own, so that closing it shows any error first.
      const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
      if (copy >= 0) file_ = adopt_file(copy, "w+b");
      if (!file_) {
        error_ = errno;
        if (copy >= 0) close(copy);
        unlink(temp.c_str());
        close(fd);
        break;
      }
      temp_ = std::move(temp);
      lock_ = fd;
      stop_removes(temp_.c_str());
    }
  }
  if (temp_.empty()) {
    if (error_ == 0) error_ = EEXIST;
    release_stops();
    return false;
  }
  clear_stale(pattern);
  return true;
}

bool Output::commit() {
  bool in_place = false;
  {
    const Blocked blocked;
    in_place = std::fclose(file_.release()) == 0 && std::rename(temp_.c_str(), name_.c_str()) == 0;
    if (!in_place) error_ = errno;
    if (in_place) {
      // Signals that came during the rename arrive once unblocked, and are ignored.
      stop_ignored();
      temp_.clear();
      close(lock_);
      lock_ = -1;
    }
  }
  if (!in_place) {
    drop();
    return false;
  }
  release_stops();
  return true;
}

void Output::drop() {
  if (temp_.empty()) return;
  {
    const Blocked blocked;
    file_.reset();
    unlink(temp_.c_str());
    stop_ends();
    temp_.clear();
    close(lock_);
    lock_ = -1;
  }
  release_stops();
}

}  // namespace reelmint
