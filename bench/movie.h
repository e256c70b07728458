// Generated 24-bit test movies for the benchmarks, 160 x 100 unless another size is asked for.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>

#include "riff.h"

namespace bench {

constexpr int W = 160;
constexpr int H = 100;

enum class Clip { moving, still, noisy_still };

// A 24-bit movie of smooth colour fields. Moving: the fields drift, with a little noise in every
// frame as a camera gives. Still: they stay put and only a small box crosses the picture, as in
// a drawn animation; noisy still: the same with the camera's noise.
inline void make_movie(const std::string& path, int frames, Clip clip, int width = W,
                       int height = H) {
  fixture::Movie m;
  m.frames = frames;
  m.width = width;
  m.height = height;
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  std::ofstream f(path, std::ios::binary);
  f << fixture::riff(fixture::header_list(m) + "LIST" +
                     fixture::u32(static_cast<std::uint32_t>(4 + frames * (8 + w * h * 3))) +
                     "movi");
  std::string px(w * h * 3, '\0');
  std::uint32_t noise = 1;
  const bool still = clip != Clip::moving;
  for (int n = 0; n < frames; ++n) {
    const double t = still ? 0 : n * 0.05;
    const int box_x = n * 2 % (width - 12), box_y = 40 + n % 20;
    std::size_t i = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        noise = noise * 1664525u + 1013904223u;
        const int grain = clip == Clip::still ? 0 : static_cast<int>(noise >> 30);
        const bool box = still && x >= box_x && x < box_x + 12 && y >= box_y && y < box_y + 12;
        px[i++] = static_cast<char>(box ? 40 : 128 + 100 * std::sin(x * 0.03 + t));
        px[i++] = static_cast<char>(box ? 220 : 128 + 100 * std::sin(y * 0.05 - t) + grain);
        px[i++] = static_cast<char>(box ? 250 : (x + y + (still ? 0 : n)) / 4 * 4);
      }
    }
    f << fixture::chunk("00db", px);
  }
}

}  // namespace bench
