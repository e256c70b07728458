#include "rle.h"

#include <cstddef>
#include <cstring>

namespace reelmint {

namespace {

// Index of the first pixel from `from` on that differs from v, or width when there is none.
int run_end(const std::uint8_t* line, int from, int width, std::uint8_t v) {
  const std::uint64_t pattern = 0x0101010101010101ULL * v;
  int x = from;
  for (; x + 8 <= width; x += 8) {
    std::uint64_t word;
    std::memcpy(&word, line + x, 8);
    if (const std::uint64_t diff = word ^ pattern) {
      return x + __builtin_ctzll(diff) / 8;  // pixels are little-endian bytes of the word
    }
  }
  while (x < width && line[x] == v) ++x;
  return x;
}

}  // namespace

// A run of equal pixels is found a word at a time. The encoder's give-up test, made after
// every pixel comparison, can only change its answer when a packet has been written, so it is
// made at each line's first comparison and after each packet but the line's closing one: the
// same results, and the same bytes written, as testing after every pixel.
int encode_rle(const std::uint8_t* idxbuf, std::uint8_t* out, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const long threshold = static_cast<long>(width) * height - 100;
  long pos = 0;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* line = idxbuf + static_cast<std::size_t>(y) * width;
    const long countpos = pos++;
    if (width > 1 && pos > threshold) return -1;
    int packets = 0;
    int x = 0;
    for (;;) {
      const std::uint8_t value = line[x];
      const int end = run_end(line, x + 1, width, value);
      int length = end - x;
      // Runs are at most 126 long; a longer one is closed at 126 and goes on as a new run.
      for (; length > 126; length -= 126) {
        out[pos++] = 126;
        out[pos++] = value;
        ++packets;
        if (pos > threshold) return -1;
      }
      out[pos++] = static_cast<std::uint8_t>(length);
      out[pos++] = value;
      ++packets;
      if (end == width) break;  // the line's closing run is not tested
      if (pos > threshold) return -1;
      x = end;
    }
    out[countpos] = static_cast<std::uint8_t>(packets > 255 ? 0 : packets);
  }
  return static_cast<int>(pos);
}

}  // namespace reelmint
