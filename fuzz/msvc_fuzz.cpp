// The Microsoft Video 1 decoder on arbitrary payloads and picture sizes. The first two bytes
// choose the depth (8 bits per pixel when the first byte's top bit is set, else 16), the width
// (a multiple of 4 up to 160) and the height (0 to 100); the picture is kept from one input to
// the next, as a movie keeps it from frame to frame.
#include <algorithm>
#include <array>
#include <vector>

#include "msvc.h"

namespace {

// Keeps the picture of one depth between inputs. Each decode gets a copy of exactly the
// picture's size, so that a stray access is caught.
template <class Pixel, class Decode>
void decode_kept(std::vector<Pixel>& kept, int width, int height, Decode decode) {
  std::vector<Pixel> picture(kept.begin(), kept.begin() + width * height);
  decode(picture.data());
  std::copy(picture.begin(), picture.end(), kept.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static std::vector<std::uint8_t> kept(160 * 100);
  static std::vector<reelmint::Bgr> kept8(160 * 100);
  // Entry i: blue i, green 255 - i, red i / 2.
  static const std::array<std::uint8_t, 1024> table = [] {
    std::array<std::uint8_t, 1024> t{};
    for (int i = 0; i < 256; ++i) {
      t[4 * i] = static_cast<std::uint8_t>(i);
      t[4 * i + 1] = static_cast<std::uint8_t>(255 - i);
      t[4 * i + 2] = static_cast<std::uint8_t>(i / 2);
    }
    return t;
  }();
  const bool eight = data[0] & 0x80;
  const int width = 4 * ((data[0] & 0x7F) % 41);
  const int height = data[1] % 101;
  const std::vector<std::uint8_t> payload(data + 2, data + size);
  if (eight) {
    decode_kept(kept8, width, height, [&](reelmint::Bgr* picture) {
      reelmint::decode_msvc8(payload.data(), payload.size(), table.data(), picture, width, height);
    });
  } else {
    decode_kept(kept, width, height, [&](std::uint8_t* idxbuf) {
      reelmint::decode_msvc(payload.data(), payload.size(), idxbuf, width, height);
    });
  }
  return 0;
}
