// Generated 24-bit test movies for the benchmarks, 160 x 100 unless another size is asked for.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "riff.h"
#include "tool.h"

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

// A zoom into the Mandelbrot set's edge, smoothly coloured, with sensor-like noise: thousands of
// distinct colours per frame, in gradients rather than at random. Frame t is zoomed in by `zoom`
// from the one before; rows bottom first, as an AVI stores them.
inline std::vector<std::uint8_t> fractal_frame(int t, std::mt19937& rng, double zoom = 0.8) {
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t{W} * H * 3);
  std::normal_distribution<double> noise(0.0, 2.5);
  const std::complex<double> centre(-0.743643887, 0.131825904);
  const double scale = 0.02 * std::pow(zoom, t);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const std::complex<double> c =
          centre + scale * std::complex<double>(x - W / 2.0, y - H / 2.0) / 50.0;
      std::complex<double> z = 0;
      int n = 0;
      for (; n < 200 && std::norm(z) < 256.0; ++n) z = z * z + c;
      const double v = n == 200 ? 0.0 : n + 1 - std::log2(std::log2(std::norm(z)) / 2);
      // Hue from the escape time, brightness falling off across the frame, as in a lit scene.
      const double light = 0.55 + 0.45 * std::cos(0.02 * (x - 3.0 * t)) * std::cos(0.03 * y);
      const double level[3] = {light * (0.5 + 0.5 * std::sin(0.11 * v + 0.3 * t)),
                               light * (0.5 + 0.5 * std::sin(0.07 * v + 1.7)),
                               light * (0.5 + 0.5 * std::sin(0.05 * v + 4.1 - 0.2 * t))};
      for (int ch = 2; ch >= 0; --ch) {  // stored blue, green, red
        const double value = n == 200 ? 10.0 : 255.0 * level[ch];
        out.push_back(static_cast<std::uint8_t>(std::clamp(value + noise(rng), 0.0, 255.0)));
      }
    }
  }
  return out;
}

// The zoom as a movie, each frame zoomed in by 3% from the one before.
inline void make_fractal(const std::string& path, int frames) {
  fixture::Movie m;
  m.frames = frames;
  m.width = W;
  m.height = H;
  std::mt19937 rng(7);
  for (int t = 0; t < frames; ++t) {
    const auto px = fractal_frame(t, rng, 0.97);
    m.chunks.push_back(fixture::chunk("00db", std::string(px.begin(), px.end())));
  }
  fixture::write_file(path, fixture::avi(m));
}

}  // namespace bench
