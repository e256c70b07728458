// Buffered file input and output: each side reads or writes through a 4096-byte buffer,
// strictly front to back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace reelmint {

constexpr std::size_t iobuf_size = 4096;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file with the C library's own buffering switched off, so that the 4096-byte
// buffers below are the only ones. Gives an empty handle on failure.
File open_file(const char* name, const char* mode);

class Reader {
 public:
  explicit Reader(std::FILE* file) : file_(file) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Copies up to n bytes into dst and returns how many came. When the input ends first,
  // the rest of dst keeps what it held: callers rely on stale bytes surviving a short read.
  std::size_t read(void* dst, std::size_t n);
  // Reads and discards n bytes; false when the input ended first.
  bool skip(std::uint64_t n);
  // Whether the input has ended: every later read gives nothing.
  bool ended() const { return ended_ && pos_ == len_; }

 private:
  bool fill();

  std::FILE* file_;
  unsigned char buf_[iobuf_size];
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool ended_ = false;
};

class Writer {
 public:
  explicit Writer(std::FILE* file) : file_(file) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void write(const void* src, std::size_t n);
  // Hands the buffered bytes to the file; false once any write has failed.
  bool flush();
  // After a flush: overwrites n bytes at offset, then returns to the end of the file.
  bool patch(std::uint64_t offset, const void* src, std::size_t n);
  bool failed() const { return failed_; }
  // Bytes accepted so far, which is the file's length once flushed.
  std::uint64_t written() const { return written_; }

 private:
  bool put(const void* src, std::size_t n);

  std::FILE* file_;
  unsigned char buf_[iobuf_size];
  std::size_t len_ = 0;
  std::uint64_t written_ = 0;
  bool failed_ = false;
};

}  // namespace reelmint
