// Reading a pipe or a device ahead of the conversion, on a thread of its own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "failure.h"

namespace reelmint {

class Writer;

// While the conversion works on a frame, the program writing into the pipe (ffmpeg, say) would
// otherwise wait as soon as the pipe is full: a megabyte at most, less than a frame of a large
// picture. A thread reads the descriptor into a ring of a few frames' worth, so both run at once.
// The thread holds no stop signal (the main thread takes them, as without it) and stops when
// this object goes, whether the input has ended or not. With a copy to keep, the thread writes
// each byte to it as it reads it, so that the conversion's thread is spared that work.
class Prefetch {
 public:
  static constexpr std::size_t capacity = std::size_t{8} << 20;
  // What the pipe is asked to hold, the most an unprivileged process may ask for by default.
  static constexpr int pipe_size = 1 << 20;

  // copy: where every byte read is written too, or none; this object's alone while it lives.
  explicit Prefetch(int fd, Writer* copy = nullptr);
  ~Prefetch();
  Prefetch(const Prefetch&) = delete;
  Prefetch& operator=(const Prefetch&) = delete;

  // Copies n bytes into dst, fewer only where the input ends. Throws Failure::read where the
  // system failed to read, and Failure::copy where writing the copy failed, once the bytes read
  // before the failure have been taken.
  std::size_t take(void* dst, std::size_t n);

 private:
  void run();
  // Whether the thread is to stop; waits until there is room in the ring first.
  bool wait_for_room(std::size_t& room);
  void finish(int error, Failure failure = Failure::read);

  const int fd_;
  Writer* copy_;
  int wake_[2] = {-1, -1};  // a pipe whose reading end wakes the thread to stop
  std::unique_ptr<unsigned char[]> ring_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t taken_ = 0;  // bytes handed to the reader so far
  std::uint64_t read_ = 0;   // bytes read from the descriptor so far
  bool ended_ = false;
  int error_ = 0;  // the system's error number of a failed read or copy
  Failure failure_ = Failure::read;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace reelmint
