/*
 * Builds an uncompressed 24-bit AVI whose colour channels each follow their own gradient, moved on
 * by 5 a frame, with noise from a fixed seed, so equal arguments give equal movies.
 */
#include "noisy.h"

#include <algorithm>
#include <random>

#include "riff.h"

namespace fixture {

std::string noisy_movie(int width, int height, int frames) {
  Movie m;
  m.frames = frames;
  m.width = width;
  m.height = height;
  std::mt19937 rng(7);
  // Rows are padded to 4 bytes: width 5 has 15 bytes, stored as 16.
  const std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  for (int n = 0; n < frames; ++n) {
    std::string px(row * static_cast<std::size_t>(height), '\0');
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        for (int c = 0; c < 3; ++c) {
          // Ranges from -4 to 259, hence the clamp.
          const int v =
              (x * (c + 1) * 3 + y * (3 - c) * 2 + n * 5) % 256 + static_cast<int>(rng() % 9) - 4;
          px[static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x) * 3 +
             static_cast<std::size_t>(c)] = static_cast<char>(std::clamp(v, 0, 255));
        }
      }
    }
    m.chunks.push_back(chunk("00db", px));
  }
  return avi(m);
}

}  // namespace fixture
