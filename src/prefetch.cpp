#include "prefetch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fileio.h"

namespace reelmint {

Prefetch::Prefetch(int fd, Writer* copy)
    : fd_(fd), copy_(copy), ring_(std::make_unique_for_overwrite<unsigned char[]>(capacity)) {
  if (pipe(wake_) != 0) throw Failed(Failure::read, errno);
#ifdef F_SETPIPE_SZ
  // A pipe of the system's default 64 KB wakes the writer and this thread some forty times for
  // each frame of a large picture; a larger one lets each take its turn in a few large steps.
  // Not a pipe, or not allowed: the size stays as it is.
  fcntl(fd_, F_SETPIPE_SZ, pipe_size);
#endif
  // The thread starts with every signal blocked, so that stop signals reach the main thread.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    close(wake_[0]);
    close(wake_[1]);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

Prefetch::~Prefetch() {
  {
    const std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  // The thread may be waiting for the descriptor, which need never become readable.
  const char stop = 0;
  while (write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
  close(wake_[0]);
  close(wake_[1]);
}

bool Prefetch::wait_for_room(std::size_t& room) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return quit_ || read_ - taken_ < capacity; });
  const std::size_t at = static_cast<std::size_t>(read_ % capacity);
  room = std::min(capacity - static_cast<std::size_t>(read_ - taken_), capacity - at);
  return !quit_;
}

void Prefetch::finish(int error, Failure failure) {
  {
    const std::lock_guard lock(mutex_);
    ended_ = true;
    error_ = error;
    failure_ = failure;
  }
  changed_.notify_all();
}

void Prefetch::run() {
  std::size_t room = 0;
  while (wait_for_room(room)) {
    pollfd ready[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      finish(errno);
      return;
    }
    if (ready[1].revents != 0) return;
    // The ring's free part past read_ belongs to this thread alone until read_ moves.
    const ssize_t got = read(fd_, ring_.get() + read_ % capacity, room);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      finish(errno);
      return;
    }
    if (got == 0) {
      finish(0);
      return;
    }
    if (copy_ != nullptr) {
      copy_->write(ring_.get() + read_ % capacity, static_cast<std::size_t>(got));
      if (copy_->failed()) {
        finish(copy_->error(), Failure::copy);
        return;
      }
    }
    {
      const std::lock_guard lock(mutex_);
      read_ += static_cast<std::uint64_t>(got);
    }
    changed_.notify_all();
  }
}

std::size_t Prefetch::take(void* dst, std::size_t n) {
  auto* out = static_cast<unsigned char*>(dst);
  std::size_t got = 0;
  while (got < n) {
    std::size_t size = 0;
    std::size_t at = 0;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return read_ > taken_ || ended_; });
      if (read_ == taken_) {
        if (error_ != 0) throw Failed(failure_, error_);
        return got;
      }
      at = static_cast<std::size_t>(taken_ % capacity);
      size = std::min({n - got, static_cast<std::size_t>(read_ - taken_), capacity - at});
    }
    // The bytes between taken_ and read_ are this reader's alone until taken_ moves.
    std::memcpy(out + got, ring_.get() + at, size);
    got += size;
    {
      const std::lock_guard lock(mutex_);
      taken_ += size;
    }
    changed_.notify_all();
  }
  return got;
}

}  // namespace reelmint
