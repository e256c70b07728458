// The Microsoft Video 1 decoder on arbitrary payloads and picture sizes. The first two bytes
// choose the width (a multiple of 4 up to 160) and the height (0 to 100); the picture is kept
// from one input to the next, as a movie keeps it from frame to frame.
#include <algorithm>
#include <vector>

#include "msvc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static std::vector<std::uint8_t> kept(160 * 100);
  const int width = 4 * (data[0] % 41);
  const int height = data[1] % 101;
  // Exactly the picture's size, so that a stray write is caught.
  std::vector<std::uint8_t> idxbuf(kept.begin(), kept.begin() + width * height);
  const std::vector<std::uint8_t> payload(data + 2, data + size);
  reelmint::decode_msvc(payload.data(), payload.size(), idxbuf.data(), width, height);
  std::copy(idxbuf.begin(), idxbuf.end(), kept.begin());
  return 0;
}
