#include "output.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#include "stale.h"
#include "stops.h"

namespace reelmint {

namespace {

// Takes the lock of a file just made, which tells cleaners that a live run writes it. A
// cleaner may have opened the file in the moment before: when it holds the lock, or has
// already removed the file, the name is given up for another. When the system gives no lock at
// all (a file system without locks), error tells why and the file stays unlocked.
bool lock_new(int fd, int& error) {
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    error = errno;
  }
  struct stat st {};
  return fstat(fd, &st) == 0 && st.st_nlink > 0;
}

// The kind of file the output name is when the FLC cannot be written into it in place, or
// nullptr for a device that can seek. fd is the name opened, or -1 before it is: a FIFO is never
// opened, as that waits for a reader.
const char* unfit_kind(const struct stat& st, int fd) {
  if (S_ISFIFO(st.st_mode)) return "a pipe or FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (!S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode)) return "neither a file nor a device";
  if (fd < 0) return nullptr;
  if (isatty(fd)) return "a terminal";
  if (lseek(fd, 0, SEEK_CUR) < 0) return "a device that cannot seek";
  return nullptr;
}

}  // namespace

Output::~Output() {
  drop();
}

bool Output::create(const std::string& name, std::FILE* input) {
  name_ = name;
  struct stat st {};
  if (name.empty()) return fail(Cause::system, ENOENT);
  if (stat(name.c_str(), &st) != 0) {
    // A name the system refuses (too long for the file system, say) would otherwise fail only
    // at the rename.
    if (errno != ENOENT) return fail(Cause::system, errno);
  } else if (S_ISDIR(st.st_mode)) {
    return fail(Cause::system, EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    return through(st);
  }
  return make_temp(input);
}

bool Output::fail(Cause cause, int error) {
  cause_ = cause;
  error_ = error;
  if (failed_.empty()) failed_ = name_;
  return false;
}

// Opens the device the output name is, to write the FLC into it in place.
bool Output::through(const struct stat& named) {
  unfit_ = unfit_kind(named, -1);
  if (unfit_) return fail(Cause::unfit, 0);
  // Should the name have become a FIFO since, the open does not wait for a reader.
  const int fd = open(name_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(Cause::system, errno);
  struct stat st {};
  int flags = -1;
  if (fstat(fd, &st) == 0) unfit_ = unfit_kind(st, fd);
  if (!unfit_ && (flags = fcntl(fd, F_GETFL)) >= 0 &&
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
    file_ = adopt_file(fd, "wb");
  }
  if (file_) return true;
  const int error = errno;
  close(fd);
  return fail(unfit_ ? Cause::unfit : Cause::system, error);
}

bool Output::make_temp(std::FILE* input) {
  const Pattern pattern = pattern_of(name_);
  std::random_device seed;
  std::mt19937_64 random(std::uint64_t{seed()} << 32 ^ seed() ^
                         static_cast<std::uint64_t>(getpid()));
  int error = 0;
  hold_stops();
  {
    const Blocked blocked;
    for (int attempt = 0; attempt < 100 && temp_.empty() && error == 0; ++attempt) {
      std::string temp = temp_name(pattern, random);
      // Exclusive: never an existing file, nor a link under that name. Mode 0666 less the
      // umask, as for any newly created file.
      const int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (errno != EEXIST) error = errno;
        continue;
      }
      int lock_error = 0;
      if (!lock_new(fd, lock_error)) {
        close(fd);
        continue;
      }
      // The lock stays with fd until the file is renamed or removed; the handle writes
      // through a descriptor of its own, so that closing it shows any error first.
      const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
      if (copy >= 0) file_ = adopt_file(copy, "w+b");
      if (!file_) {
        error = errno;
        if (copy >= 0) close(copy);
        unlink(temp.c_str());
        close(fd);
        continue;
      }
      temp_ = std::move(temp);
      lock_ = fd;
      lock_error_ = lock_error;
      stop_removes(temp_.c_str());
    }
  }
  if (temp_.empty()) {
    release_stops();
    return fail(Cause::system, error != 0 ? error : EEXIST);
  }
  struct stat movie {};
  if (fstat(fileno(input), &movie) == 0) clear_stale(pattern, &movie);
  return true;
}

bool Output::commit() {
  if (temp_.empty()) {
    return std::fclose(file_.release()) == 0 || fail(Cause::system, errno);
  }
  Cause cause = Cause::none;
  {
    const Blocked blocked;
    if (std::fclose(file_.release()) != 0) {
      cause = Cause::system;
    } else if (gone()) {
      cause = Cause::vanished;
      failed_ = temp_;
    } else if (std::rename(temp_.c_str(), name_.c_str()) != 0) {
      cause = Cause::rename;
    }
    error_ = errno;
    if (cause == Cause::none) {
      // Signals that came during the rename arrive once unblocked, and are ignored.
      stop_ignored();
      temp_.clear();
      close(lock_);
      lock_ = -1;
    }
  }
  if (cause != Cause::none) {
    fail(cause, error_);
    drop();
    return false;
  }
  release_stops();
  return true;
}

// Whether the temporary file is no longer under its name: another program removed or replaced
// it.
bool Output::gone() const {
  struct stat mine {};
  struct stat named {};
  return fstat(lock_, &mine) != 0 || mine.st_nlink == 0 || lstat(temp_.c_str(), &named) != 0 ||
         !same_file(mine, named);
}

Failed Output::failed(Failure as) const {
  switch (cause_) {
    case Cause::unfit:
      return {as, 0, name_,
              std::string(unfit_).append(
                  " cannot take the FLC, which needs a file or a device that can seek")};
    case Cause::vanished:
      return {as, 0, failed_,
              "the temporary file was removed by another program before the FLC was complete"};
    case Cause::rename:
      return {
          as, error_, name_,
          std::string("the finished FLC could not take this name: ").append(std::strerror(error_))};
    default:
      return {as, error_, failed_};
  }
}

void Output::drop() {
  if (temp_.empty()) return;
  {
    const Blocked blocked;
    file_.reset();
    // Only the run's own file: the name may lead to another's by now.
    if (!gone()) unlink(temp_.c_str());
    stop_ends();
    temp_.clear();
    close(lock_);
    lock_ = -1;
  }
  release_stops();
}

}  // namespace reelmint
