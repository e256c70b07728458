/*
 * Moves bytes between C streams and callers through one buffer per Reader or Writer, with stdio's
 * own buffering off. Reader::read empties the buffer and refills it through fill; fill and large
 * requests alike get their bytes from from_file, which asks the prefetcher where there is one and
 * fread elsewhere. A Reader throws Failed, whereas a Writer remembers its first failure and drops
 * later output, so its state has to be checked. Bytes left in a Writer's buffer reach the file
 * only through flush or patch.
 */
#include "fileio.h"

#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace reelmint {

namespace {

File unbuffered(std::FILE* file) {
  File f(file);
  // setvbuf has to come before any other operation on the stream.
  if (f) std::setvbuf(f.get(), nullptr, _IONBF, 0);
  return f;
}

// Whether the file is open on a descriptor of something other than a regular file: a pipe, a
// device or a directory, which the system does not read ahead by itself.
bool streamed(std::FILE* file) {
  struct stat st {};
  const int fd = fileno(file);
  return fd >= 0 && fstat(fd, &st) == 0 && !S_ISREG(st.st_mode);
}

}  // namespace

File open_file(const char* name, const char* mode) {
  return unbuffered(std::fopen(name, mode));
}

File adopt_file(int fd, const char* mode) {
  return unbuffered(fdopen(fd, mode));
}

bool is_same_file(std::FILE* file, const std::string& name) {
  struct stat open {
  }, named{};
  return fstat(fileno(file), &open) == 0 && stat(name.c_str(), &named) == 0 &&
         same_file(open, named);
}

bool regular(std::FILE* file) {
  struct stat st {};
  return fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
}

bool same_file(const struct stat& a, const struct stat& b) {
  // Inode numbers are unique only within one device, so both must match.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Reader::Reader(std::FILE* file, std::FILE* copy) : Buffered(file), copyfile_(copy) {
  if (copy != nullptr) copy_ = std::make_unique<Writer>(copy);
  if (streamed(file)) prefetch_ = std::make_unique<Prefetch>(fileno(file), copy_.get());
}

// Members are destroyed in reverse order of declaration, so prefetch_ goes before copy_, whose
// writer it was given.
Reader::~Reader() = default;

std::size_t Reader::from_file(void* dst, std::size_t n) {
  std::size_t got = 0;
  if (prefetch_) {
    got = prefetch_->take(dst, n);
  } else {
    // Cleared so that an error that sets no errno is reported as EIO, not as a stale number.
    errno = 0;
    got = std::fread(dst, 1, n, file_);
    if (std::ferror(file_)) throw Failed(Failure::read, errno != 0 ? errno : EIO);
  }
  // The prefetcher got the copy's writer at construction, so only bytes from fread are copied
  // here.
  if (copy_ && !prefetch_) {
    copy_->write(dst, got);
    if (copy_->failed()) throw Failed(Failure::copy, copy_->error());
  }
  return got;
}

bool Reader::fill() {
  if (ended_) return false;
  pos_ = 0;
  len_ = from_file(buf_.get(), buffer_size);
  if (len_ == 0) ended_ = true;
  return len_ > 0;
}

std::size_t Reader::read(void* dst, std::size_t n) {
  auto* out = static_cast<unsigned char*>(dst);
  std::size_t got = 0;
  while (got < n) {
    if (pos_ == len_) {
      // A large request with an empty buffer goes straight from the file, as stdio does.
      if (n - got >= direct_size && !ended_) {
        // With 3000 bytes buffered and n = 10000, the 3000 are copied first and the other 7000
        // come this way. A short count is taken as the end of the input.
        std::size_t direct = from_file(out + got, n - got);
        got += direct;
        if (got < n) ended_ = true;
        continue;
      }
      if (!fill()) break;
    }
    std::size_t take = std::min(n - got, len_ - pos_);
    std::memcpy(out + got, buf_.get() + pos_, take);
    pos_ += take;
    got += take;
  }
  return got;
}

void Reader::rewind() {
  // The prefetcher goes first, as it was given the writer that is flushed and destroyed next.
  prefetch_.reset();
  if (copy_) {
    if (!copy_->flush()) throw Failed(Failure::copy, copy_->error());
    copy_.reset();
    file_ = copyfile_;
  }
  if (std::fseek(file_, 0, SEEK_SET) != 0) throw Failed(Failure::read, errno);
  pos_ = len_ = 0;
  ended_ = false;
}

Reader::Stamp Reader::stamp() const {
  struct stat st {};
  if (fstat(fileno(file_), &st) != 0) throw Failed(Failure::read, errno);
  return {st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

bool Reader::skip(std::uint64_t n) {
  while (n > 0) {
    if (pos_ == len_ && !fill()) return false;
    std::uint64_t take = std::min<std::uint64_t>(n, len_ - pos_);
    pos_ += static_cast<std::size_t>(take);
    n -= take;
  }
  return true;
}

void Writer::fail() {
  if (!failed_) error_ = errno;
  failed_ = true;
}

bool Writer::put(const void* src, std::size_t n) {
  if (!failed_ && std::fwrite(src, 1, n, file_) != n) fail();
  return !failed_;
}

// The buffer is handed on only when full, so every write but the last covers whole blocks of
// the file; whole blocks of a large write go straight from the caller's memory.
void Writer::write(const void* src, std::size_t n) {
  const auto* in = static_cast<const unsigned char*>(src);
  written_ += n;
  while (n > 0) {
    if (len_ == 0 && n >= buffer_size) {
      // 600000 bytes give 524288 here, two blocks, and leave 75712 for the buffer.
      const std::size_t whole = n - n % buffer_size;
      put(in, whole);
      in += whole;
      n -= whole;
      continue;
    }
    const std::size_t take = std::min(n, buffer_size - len_);
    std::memcpy(buf_.get() + len_, in, take);
    len_ += take;
    in += take;
    n -= take;
    if (len_ == buffer_size) {
      put(buf_.get(), len_);
      len_ = 0;
    }
  }
}

bool Writer::flush() {
  put(buf_.get(), len_);
  len_ = 0;
  if (!failed_ && std::fflush(file_) != 0) fail();
  return !failed_;
}

bool Writer::patch(std::uint64_t offset, const void* src, std::size_t n) {
  // Buffered bytes must land before the seek, or they would go to the patched offset. The patch
  // itself uses put, which leaves written_ alone.
  if (!flush()) return false;
  if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0 || !put(src, n) ||
      std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_END) != 0) {
    fail();
  }
  return !failed_;
}

}  // namespace reelmint
