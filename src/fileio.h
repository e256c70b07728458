// Buffered file input and output, strictly front to back: small reads come from a buffer and
// large ones go straight into the caller's memory; output leaves in large whole blocks, so a
// file costs few system calls.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "failure.h"
#include "prefetch.h"

namespace reelmint {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file with the C library's own buffering switched off, so that the buffers below
// are the only ones. Gives an empty handle on failure.
File open_file(const char* name, const char* mode);
// The same for a file already open as a descriptor, which the handle then owns.
File adopt_file(int fd, const char* mode);
// Whether name is the open file, under whatever name: through a link or another path.
bool is_same_file(std::FILE* file, const std::string& name);
// Whether the file is a regular one, which can be read from its start again.
bool regular(std::FILE* file);
// Whether two statuses are of one file.
bool same_file(const struct stat& a, const struct stat& b);

class Writer;

// A file and the buffer of the bytes on their way in or out of it.
template <std::size_t size>
class Buffered {
 public:
  static constexpr std::size_t buffer_size = size;

 protected:
  explicit Buffered(std::FILE* file) : file_(file) {}

  std::FILE* file_;
  std::unique_ptr<unsigned char[]> buf_ = std::make_unique_for_overwrite<unsigned char[]>(size);
  std::size_t len_ = 0;  // bytes in the buffer
};

class Reader : Buffered<std::size_t{64} * 1024> {
 public:
  // copy: where every byte that comes from the file is written too, or none, so that rewind can
  // read an input that cannot go back, a pipe, again. The copy's file must be open for reading
  // and writing, and stay open while this Reader lives. Writing it failing throws Failure::copy
  // as the bytes come.
  explicit Reader(std::FILE* file, std::FILE* copy = nullptr);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Copies up to n bytes into dst and returns how many came. When the input ends first,
  // the rest of dst keeps what it held: callers rely on stale bytes surviving a short read.
  // Throws Failure::read when the system fails to read.
  std::size_t read(void* dst, std::size_t n);
  // Reads and discards n bytes; false when the input ended first. Throws as read does.
  bool skip(std::uint64_t n);
  // Whether the input has ended: every later read gives nothing.
  bool ended() const { return ended_ && pos_ == len_; }
  // Whether the input is a regular file, which can be read from its start again.
  bool regular() const { return reelmint::regular(file_); }
  // Goes back to the start of a regular file, or to that of the copy kept, which then holds
  // every byte read ahead. Throws Failure::read
  // when that fails, and Failure::copy when the copy cannot be completed.
  void rewind();
  // The file's size and last modification time, which change when it is written to.
  struct Stamp {
    std::int64_t size = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    bool operator==(const Stamp&) const = default;
  };
  // Throws Failure::read when the system cannot tell them.
  Stamp stamp() const;
  std::FILE* file() const { return file_; }
  // Whether the input is read again from a copy this reader keeps.
  bool copied() const { return copyfile_ != nullptr; }
  // Whether rewind can go back to the input's start: a regular file, or one whose copy is kept.
  bool rewindable() const { return copied() || regular(); }

 private:
  // Requests from this size on skip the buffer when it is empty.
  static constexpr std::size_t direct_size = 4096;

  bool fill();
  // Reads up to n bytes from the file; throws Failure::read when that fails.
  std::size_t from_file(void* dst, std::size_t n);

  std::size_t pos_ = 0;
  bool ended_ = false;
  std::FILE* copyfile_ = nullptr;
  std::unique_ptr<Writer> copy_;
  std::unique_ptr<Prefetch> prefetch_;  // for a pipe or a device
};

class Writer : Buffered<std::size_t{256} * 1024> {
 public:
  explicit Writer(std::FILE* file) : Buffered(file) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void write(const void* src, std::size_t n);
  // Hands the buffered bytes to the file; false once any write has failed.
  bool flush();
  // After a flush: overwrites n bytes at offset, then returns to the end of the file.
  bool patch(std::uint64_t offset, const void* src, std::size_t n);
  bool failed() const { return failed_; }
  // The system's error number of the first failure, once failed.
  int error() const { return error_; }
  // Bytes accepted so far, which is the file's length once flushed.
  std::uint64_t written() const { return written_; }

 private:
  bool put(const void* src, std::size_t n);
  // Marks the writer failed, keeping errno from the first failure.
  void fail();

  std::uint64_t written_ = 0;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace reelmint
