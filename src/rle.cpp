#include "rle.h"

#include <cstddef>

namespace reelmint {

int encode_rle(const std::uint8_t* idxbuf, std::uint8_t* out, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const long threshold = static_cast<long>(width) * height - 100;
  long pos = 0;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* line = idxbuf + static_cast<std::size_t>(y) * width;
    const long countpos = pos++;
    int packets = 0;
    std::uint8_t value = line[0];
    int run = 1;
    for (int x = 1; x < width; ++x) {
      if (line[x] == value && run < 126) {
        ++run;
      } else {
        out[pos++] = static_cast<std::uint8_t>(run);
        out[pos++] = value;
        ++packets;
        value = line[x];
        run = 1;
      }
      // Tested after every comparison but never after a line's closing run, so a result is
      // always at least 98 bytes shorter than a copy.
      if (pos > threshold) return -1;
    }
    out[pos++] = static_cast<std::uint8_t>(run);
    out[pos++] = value;
    ++packets;
    out[countpos] = static_cast<std::uint8_t>(packets > 255 ? 0 : packets);
  }
  return static_cast<int>(pos);
}

}  // namespace reelmint
