// The reader's contract, on which the walk and the movie's reading rely: every byte once and in
// order whatever the requests and however the input delivers them, a short read only at the
// end, skipping past the end, going back to a regular file's start, and failures of the system
// thrown rather than taken for the end; and the writer's, every byte once and in order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fileio.h"
#include "tool.h"

namespace {

using reelmint::Failed;
using reelmint::Failure;
using reelmint::Reader;
using Bytes = std::vector<std::uint8_t>;

// Past the reader's 64 KiB buffer and its 4 KiB direct requests, and not a multiple of either.
constexpr std::size_t kSize = 150001;
constexpr std::uint8_t kStale = 0xA5;

Bytes data() {
  Bytes b(kSize);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 131 + i / 251);
  return b;
}

// How the input comes: a regular file, or a pipe whose writer hands it over in pieces, as small
// as a byte, with pauses between them so that the system's reads come short.
enum class Kind { file, pipe_in_pieces, pipe_whole };

const char* name(Kind k) {
  return k == Kind::file ? "file" : k == Kind::pipe_in_pieces ? "pipe in pieces" : "pipe whole";
}

// The input of one case, as a stdio stream for a Reader.
class Feed {
 public:
  Feed(Kind kind, const Bytes& bytes) {
    if (kind == Kind::file) {
      const std::string path = fixture::temp_dir() + "/in";
      fixture::write_file(path, std::string(bytes.begin(), bytes.end()));
      file_ = reelmint::open_file(path.c_str(), "rb");
      return;
    }
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    file_ = reelmint::adopt_file(fds[0], "rb");
    writer_ = std::thread([fd = fds[1], &bytes, kind] {
      static constexpr std::size_t pieces[] = {1, 7, 3, 4095, 2, 5000, 1, 300};
      std::size_t at = 0;
      for (std::size_t i = 0; at < bytes.size(); ++i) {
        const std::size_t n = kind == Kind::pipe_whole ? bytes.size() - at
                                                       : std::min(pieces[i % 8], bytes.size() - at);
        const ssize_t put = write(fd, bytes.data() + at, n);
        if (put <= 0) break;
        at += static_cast<std::size_t>(put);
        if (kind == Kind::pipe_in_pieces)
          std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      close(fd);
    });
  }
  ~Feed() {
    if (writer_.joinable()) {
      // The rest is drained, so that the writer ends without a broken pipe.
      char rest[4096];
      while (std::fread(rest, 1, sizeof rest, file_.get()) > 0) {
      }
      writer_.join();
    }
  }
  std::FILE* get() const { return file_.get(); }

 private:
  reelmint::File file_;
  std::thread writer_;
};

const std::vector<Kind> kinds = {Kind::file, Kind::pipe_in_pieces, Kind::pipe_whole};

// Requests of each size in turn until one comes short: sizes on both sides of the direct size
// and of the buffer, and one request for more than the whole input.
const std::vector<std::pair<const char*, std::vector<std::size_t>>> plans = {
    {"bytes", {1}},
    {"small and odd", {3, 8, 1, 4095}},
    {"direct from empty buffer", {4096, 4097}},
    {"across the buffer", {65535, 2, 65536, 100}},
    {"straddling", {10, 70000, 1, 4096 * 5}},
    {"all at once", {kSize + 1000}},
};

TEST(Reader, EveryByteOnceInOrderAndShortOnlyAtTheEnd) {
  const Bytes bytes = data();
  for (const Kind kind : kinds) {
    for (const auto& [plan, sizes] : plans) {
      SCOPED_TRACE(std::string(name(kind)) + ", " + plan);
      Feed input(kind, bytes);
      Reader in(input.get());
      Bytes got;
      for (std::size_t i = 0;; ++i) {
        const std::size_t n = sizes[i % sizes.size()];
        Bytes dst(n, kStale);
        const std::size_t came = in.read(dst.data(), n);
        ASSERT_LE(came, n);
        got.insert(got.end(), dst.begin(), dst.begin() + static_cast<std::ptrdiff_t>(came));
        if (came < n) {
          // Short only once the input is over, and the rest of dst as it was.
          EXPECT_EQ(got.size(), bytes.size());
          EXPECT_EQ(Bytes(dst.begin() + static_cast<std::ptrdiff_t>(came), dst.end()),
                    Bytes(n - came, kStale));
          break;
        }
        // Never ended while bytes remain.
        ASSERT_FALSE(in.ended() && got.size() < bytes.size()) << "after " << got.size();
        ASSERT_LE(got.size(), bytes.size());
      }
      EXPECT_EQ(got, bytes);
      EXPECT_TRUE(in.ended());
      // Every later read gives nothing and leaves dst alone, small or direct.
      for (const std::size_t n : {std::size_t{1}, std::size_t{8192}}) {
        Bytes dst(n, kStale);
        EXPECT_EQ(in.read(dst.data(), n), 0u);
        EXPECT_EQ(dst, Bytes(n, kStale));
        EXPECT_TRUE(in.ended());
      }
    }
  }
}

// A step of a plan over the input: skip n bytes, or read n bytes; either expected to come whole
// or not.
struct Step {
  bool skip;
  std::uint64_t n;
  bool whole;
};

TEST(Reader, SkipsAndReadsFromWhereTheSkipEnds) {
  const Bytes bytes = data();
  const std::vector<std::pair<const char*, std::vector<Step>>> cases = {
      {"small skips", {{true, 1, true}, {false, 5, true}, {true, 0, true}, {false, 3, true}}},
      {"past the buffer",
       {{false, 10, true}, {true, 70000, true}, {false, 100, true}, {true, 65536, true}}},
      {"to the end exactly, then past it",
       {{true, kSize - 4, true}, {false, 4, true}, {true, 1, false}, {true, 0, true}}},
      {"past the end", {{false, 7, true}, {true, kSize, false}, {false, 1, false}}},
      {"far past the end", {{true, std::uint64_t{1} << 40, false}, {false, 5000, false}}},
      {"after a direct read", {{false, 5000, true}, {true, 3, true}, {false, 4100, true}}},
  };
  for (const Kind kind : kinds) {
    for (const auto& [plan, steps] : cases) {
      SCOPED_TRACE(std::string(name(kind)) + ", " + plan);
      Feed input(kind, bytes);
      Reader in(input.get());
      std::uint64_t at = 0;
      for (const Step& step : steps) {
        const std::uint64_t left = bytes.size() - std::min<std::uint64_t>(at, bytes.size());
        if (step.skip) {
          EXPECT_EQ(in.skip(step.n), step.whole) << "skip " << step.n << " at " << at;
        } else {
          Bytes dst(step.n);
          const std::size_t came = in.read(dst.data(), dst.size());
          EXPECT_EQ(came, std::min<std::uint64_t>(step.n, left)) << "read at " << at;
          EXPECT_TRUE(std::equal(dst.begin(), dst.begin() + static_cast<std::ptrdiff_t>(came),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(at)))
              << "read at " << at;
        }
        at += step.n;
        // Ended once a step came short, and never while bytes remain.
        if (!step.whole || at < bytes.size()) {
          EXPECT_EQ(in.ended(), !step.whole) << "at " << at;
        }
      }
    }
  }
}

TEST(Reader, RegularFileGoesBackToItsStart) {
  const Bytes bytes = data();
  Feed input(Kind::file, bytes);
  Reader in(input.get());
  EXPECT_TRUE(in.regular());
  // Back from the middle of the buffer, from after a direct read, and from the end.
  const std::vector<std::pair<const char*, std::vector<std::size_t>>> before = {
      {"buffered", {10}},
      {"direct", {10, 65526, 8000}},
      {"ended", {kSize + 1}},
  };
  for (const auto& [what, reads] : before) {
    SCOPED_TRACE(what);
    Bytes dst(kSize + 1);
    for (const std::size_t n : reads) in.read(dst.data(), n);
    in.rewind();
    EXPECT_FALSE(in.ended());
    Bytes head(3);
    ASSERT_EQ(in.read(head.data(), head.size()), head.size());
    EXPECT_EQ(head, Bytes(bytes.begin(), bytes.begin() + 3));
    ASSERT_TRUE(in.skip(100));
    Bytes rest(kSize);
    ASSERT_EQ(in.read(rest.data(), rest.size()), kSize - 103);
    EXPECT_TRUE(std::equal(bytes.begin() + 103, bytes.end(), rest.begin()));
    EXPECT_TRUE(in.ended());
    in.rewind();
  }
}

TEST(Reader, PipeCannotGoBack) {
  const Bytes bytes = data();
  Feed input(Kind::pipe_whole, bytes);
  Reader in(input.get());
  EXPECT_FALSE(in.regular());
  Bytes dst(10);
  ASSERT_EQ(in.read(dst.data(), dst.size()), dst.size());
  try {
    in.rewind();
    ADD_FAILURE() << "rewind on a pipe did not throw";
  } catch (const Failed& e) {
    EXPECT_EQ(e.failure(), Failure::read);
    EXPECT_EQ(e.error(), ESPIPE);
  }
}

// A pipe is read ahead on a thread of its own through a ring: a movie many times the ring's
// size comes whole and in order, its requests crossing the ring's end at every offset.
TEST(Reader, PipeLongerThanTheReadAheadComesInOrder) {
  Bytes bytes(3 * reelmint::Prefetch::capacity + 12345);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 4099);
  }
  Feed input(Kind::pipe_whole, bytes);
  Reader in(input.get());
  Bytes got;
  static constexpr std::size_t sizes[] = {1000003, 7, 65536, 3000001};
  for (std::size_t i = 0;; ++i) {
    Bytes dst(sizes[i % 4]);
    const std::size_t came = in.read(dst.data(), dst.size());
    got.insert(got.end(), dst.begin(), dst.begin() + static_cast<std::ptrdiff_t>(came));
    if (came < dst.size()) break;
  }
  EXPECT_TRUE(got == bytes);
  EXPECT_TRUE(in.ended());
}

// A pipe given a copy is read again from it: the thread reading ahead writes each byte to the
// copy as it reads it, so a movie longer than the ring comes whole a second time. A copy that
// cannot be written fails the reading with the system's reason.
TEST(Reader, PipeReadAgainFromItsCopy) {
  Bytes bytes(2 * reelmint::Prefetch::capacity + 4321);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i / 7 + i);
  auto read_all = [](Reader& in) {
    Bytes got(3 * reelmint::Prefetch::capacity);
    got.resize(in.read(got.data(), got.size()));
    return got;
  };
  {
    Feed input(Kind::pipe_in_pieces, bytes);
    const reelmint::File copy = reelmint::open_file((fixture::temp_dir() + "/copy").c_str(), "w+b");
    Reader in(input.get(), copy.get());
    EXPECT_TRUE(read_all(in) == bytes);
    in.rewind();
    EXPECT_TRUE(read_all(in) == bytes);
  }
  Feed input(Kind::pipe_whole, bytes);
  const reelmint::File full = reelmint::open_file("/dev/full", "r+b");
  ASSERT_TRUE(full);
  Reader in(input.get(), full.get());
  try {
    read_all(in);
    ADD_FAILURE() << "a copy that cannot be written did not fail the reading";
  } catch (const Failed& e) {
    EXPECT_EQ(e.failure(), Failure::copy);
    EXPECT_EQ(e.error(), ENOSPC);
  }
}

// The read-ahead stops with its reader although the pipe's writer neither writes nor ends.
TEST(Reader, ReadAheadStopsWithItsReaderOnAnOpenPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "movie", 5), 5);
  reelmint::File file = reelmint::adopt_file(fds[0], "rb");
  {
    Reader in(file.get());
    // The thread has the bytes there are, or soon will, and then waits for more.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  close(fds[1]);
}

// A failing system read is a read failure with the system's reason, whichever way the request
// goes: through the buffer, straight into the caller's memory, or passed over.
TEST(Reader, FailedReadsThrowTheSystemsReason) {
  const std::string dir = fixture::temp_dir();
  fixture::write_file(dir + "/out", "some bytes");
  const struct {
    const char* what;
    std::string path;
    const char* mode;
    int error;
  } inputs[] = {
      {"a directory", dir, "rb", EISDIR},
      {"a file open only for writing", dir + "/out", "ab", EBADF},
  };
  enum class Way { buffered, direct, skip };
  for (const auto& input : inputs) {
    for (const Way way : {Way::buffered, Way::direct, Way::skip}) {
      SCOPED_TRACE(std::string(input.what) + ", way " + std::to_string(static_cast<int>(way)));
      reelmint::File f = reelmint::open_file(input.path.c_str(), input.mode);
      ASSERT_TRUE(f);
      Reader in(f.get());
      Bytes dst(8192);
      try {
        if (way == Way::skip) {
          in.skip(1);
        } else {
          in.read(dst.data(), way == Way::buffered ? 1 : dst.size());
        }
        ADD_FAILURE() << "no read failure";
      } catch (const Failed& e) {
        EXPECT_EQ(e.failure(), Failure::read);
        EXPECT_EQ(e.error(), input.error);
      }
    }
  }
}

}  // namespace

namespace {

// The writer hands the file every byte once and in order, whatever the sizes of the writes:
// small ones gathered in its buffer, large ones from an empty buffer straight through in whole
// blocks, and large ones onto a buffer partly filled.
TEST(Writer, EveryByteOnceInOrderWhateverTheWriteSizes) {
  constexpr std::size_t block = 256 * 1024;
  const std::vector<std::vector<std::size_t>> cases = {
      {1, 7, 4096},
      {block},
      {3 * block + 5, 1},
      {10, 2 * block, block - 10, block + 1},
      {block - 1, 1, block, 17},
  };
  for (const auto& sizes : cases) {
    std::size_t all = 0;
    for (const std::size_t n : sizes) all += n;
    SCOPED_TRACE(std::to_string(sizes.size()) + " writes, " + std::to_string(all) + " bytes");
    Bytes bytes(all);
    for (std::size_t i = 0; i < all; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 251);
    const std::string path = fixture::temp_dir() + "/out";
    {
      reelmint::File f = reelmint::open_file(path.c_str(), "wb");
      ASSERT_TRUE(f);
      reelmint::Writer w(f.get());
      std::size_t at = 0;
      for (const std::size_t n : sizes) {
        w.write(bytes.data() + at, n);
        at += n;
      }
      ASSERT_TRUE(w.flush());
      EXPECT_EQ(w.written(), all);
    }
    EXPECT_EQ(fixture::read_file(path), std::string(bytes.begin(), bytes.end()));
  }
}

}  // namespace
