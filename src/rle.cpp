#include "rle.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace reelmint {

namespace {

// One bit for each of the eight bytes of a word, bit k for byte k: set where the byte is not 0.
std::uint64_t nonzero_bytes(std::uint64_t w) {
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
  const std::uint64_t high = (((w & low7) + low7) | w) & ~low7;
  return ((high >> 7) * 0x0102040810204080ULL) >> 56;
}

// Bit i set for each pixel from..from+63 (those inside the line) that closes a run: the line's
// last pixel, and every pixel whose right neighbour differs. Eight pixels at a time, with no
// branch on the picture's content.
std::uint64_t run_ends(const std::uint8_t* line, int from, int width) {
  const int end = std::min(from + 64, width);
  std::uint64_t ends = 0;
  int x = from;
  for (; x + 9 <= end + 1 && x + 9 <= width; x += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, line + x, 8);
    std::memcpy(&b, line + x + 1, 8);
    ends |= nonzero_bytes(a ^ b) << (x - from);
  }
  for (; x < end; ++x) {
    if (x + 1 == width || line[x] != line[x + 1]) ends |= std::uint64_t{1} << (x - from);
  }
  return ends;
}

}  // namespace

// The encoder's give-up test, made after every pixel comparison, can only change its answer
// when a packet has been written, so it is made at each line's first comparison and after each
// packet but the line's closing one: the same results, and the same bytes written, as testing
// after every pixel.
int encode_rle(const std::uint8_t* idxbuf, std::uint8_t* out, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const long threshold = static_cast<long>(width) * height - 100;
  long pos = 0;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* line = idxbuf + static_cast<std::size_t>(y) * width;
    const long countpos = pos++;
    if (width > 1 && pos > threshold) return -1;
    int packets = 0;
    int start = 0;  // the open run's first pixel
    for (int from = 0; from < width; from += 64) {
      for (std::uint64_t ends = run_ends(line, from, width); ends != 0; ends &= ends - 1) {
        const int last = from + __builtin_ctzll(ends);
        const std::uint8_t value = line[start];
        int length = last + 1 - start;
        start = last + 1;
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
        if (start < width && pos > threshold) return -1;  // the closing run is not tested
      }
    }
    out[countpos] = static_cast<std::uint8_t>(packets > 255 ? 0 : packets);
  }
  return static_cast<int>(pos);
}

}  // namespace reelmint
