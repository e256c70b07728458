// Generated clips of smooth colour, where a palette of 256 entries shows bands unless it is
// dithered: a soft glow moving over a two-colour gradient, and a landscape (sky with a sun,
// mountains, hills, a meadow) under a slow zoom. Both are drawn in normalised coordinates, so
// that every size shows the same picture, and carry no grain.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "riff.h"
#include "tool.h"

namespace bench {

enum class Scene { gradient, landscape };

inline const char* scene_name(Scene s) {
  return s == Scene::gradient ? "gradient" : "landscape";
}

namespace scene {

struct Rgb {
  double r, g, b;
};

inline Rgb mix(const Rgb& a, const Rgb& b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

inline double smooth(double lo, double hi, double x) {
  const double t = std::clamp((x - lo) / (hi - lo), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// Value noise on the integer lattice, from an integer hash, so that it is the same everywhere.
inline double lattice(int x, int y) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8DA6B343u ^
                    static_cast<std::uint32_t>(y) * 0xD8163841u ^ 0x9E3779B9u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return (h & 0xFFFFFF) / double(0xFFFFFF);
}

inline double noise(double x, double y) {
  const double fx = std::floor(x), fy = std::floor(y);
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  const double u = smooth(0, 1, x - fx), v = smooth(0, 1, y - fy);
  const double top = lattice(ix, iy) + (lattice(ix + 1, iy) - lattice(ix, iy)) * u;
  const double bottom = lattice(ix, iy + 1) + (lattice(ix + 1, iy + 1) - lattice(ix, iy + 1)) * u;
  return top + (bottom - top) * v;
}

// Fractal noise, 0 to 1: octaves of value noise, each twice as fine and half as strong.
inline double fbm(double x, double y, int octaves) {
  double sum = 0, weight = 0.5, total = 0;
  for (int o = 0; o < octaves; ++o, x *= 2, y *= 2, weight *= 0.5) {
    sum += weight * noise(x, y);
    total += weight;
  }
  return sum / total;
}

// Frame t of the glow: the picture is 1.6 units wide (x) and 1 high (y), top at 0.
inline Rgb gradient(double x, double y, int t) {
  const Rgb navy{24, 32, 96}, orange{250, 140, 40}, light{255, 244, 214};
  Rgb c = mix(navy, orange, smooth(0.15, 1.45, x + 0.25 * y));
  const double a = 2 * M_PI * t / 60;
  const double gx = 0.8 + 0.45 * std::sin(a), gy = 0.5 + 0.22 * std::cos(a);
  const double d2 = (x - gx) * (x - gx) + (y - gy) * (y - gy);
  return mix(c, light, 0.85 * std::exp(-d2 / (2 * 0.16 * 0.16)));
}

// The landscape in world units (1.6 wide, 1 high at the start), the horizon near y = 0.55.
inline Rgb landscape(double x, double y, double pixel) {
  // Sky: deep blue above, pale at the horizon, a sun with a warm halo and faint clouds.
  const Rgb zenith{38, 82, 168}, horizon{206, 214, 226}, warm{255, 226, 170}, sun{255, 248, 228};
  Rgb c = mix(zenith, horizon, smooth(-0.1, 0.58, y));
  const double sx = x - 1.12, sy = y - 0.3, sd = std::sqrt(sx * sx + sy * sy);
  c = mix(c, warm, 0.7 * std::exp(-sd / 0.12));
  c = mix(c, sun, smooth(0.045 + pixel, 0.045 - pixel, sd));
  const double cloud = smooth(0.55, 0.8, fbm(3 * x, 9 * y, 5)) * smooth(0.45, 0.1, y);
  c = mix(c, Rgb{236, 238, 244}, 0.5 * cloud);
  // Far mountains, blue with haze that thickens towards their foot.
  const double far_ridge = 0.45 + 0.4 * (fbm(2.5 * x + 7, 0.5, 5) - 0.5);
  if (y > far_ridge - pixel) {
    const double rock = fbm(9 * x, 9 * y + 3, 4);
    Rgb m = mix(Rgb{92, 104, 140}, Rgb{150, 160, 186}, smooth(far_ridge, 0.6, y));
    m = mix(m, Rgb{70, 80, 112}, 0.5 * rock);
    c = mix(c, m, smooth(far_ridge - pixel, far_ridge + pixel, y));
  }
  // Near hills, green going dark and brown in the folds.
  const double near_ridge = 0.6 + 0.25 * (fbm(1.6 * x + 31, 2.5, 4) - 0.5);
  if (y > near_ridge - pixel) {
    const double grass = fbm(6 * x + 11, 6 * y, 5);
    Rgb h = mix(Rgb{74, 118, 52}, Rgb{40, 70, 34}, smooth(near_ridge, 0.85, y));
    h = mix(h, Rgb{112, 96, 58}, smooth(0.55, 0.75, grass));
    c = mix(c, h, smooth(near_ridge - pixel, near_ridge + pixel, y));
  }
  // A meadow in front, yellow-green in the light.
  const double edge = 0.8 + 0.03 * std::sin(4 * x);
  if (y > edge - pixel) {
    const double field = fbm(14 * x, 30 * y, 4);
    const Rgb f = mix(Rgb{132, 150, 60}, Rgb{176, 168, 84}, field);
    c = mix(c, f, smooth(edge - pixel, edge + pixel, y));
  }
  return c;
}

}  // namespace scene

// Frame t of a scene, width x height pixels, as an AVI stores it: bottom row first, blue, green,
// red.
inline std::string scene_frame(Scene s, int t, int width, int height) {
  std::string px(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, '\0');
  // The landscape zooms in by half a percent a frame towards a point above the horizon.
  const double zoom = std::pow(0.995, t);
  const double unit = 1.0 / height;  // a pixel, in units of the picture's height
  std::size_t i = 0;
  for (int row = height - 1; row >= 0; --row) {
    for (int col = 0; col < width; ++col) {
      const double x = (col + 0.5) * unit, y = (row + 0.5) * unit;
      scene::Rgb c;
      if (s == Scene::gradient) {
        c = scene::gradient(x, y, t);
      } else {
        const double cx = 0.9, cy = 0.5;
        c = scene::landscape(cx + (x - cx) * zoom, cy + (y - cy) * zoom, unit * zoom);
      }
      for (const double v : {c.b, c.g, c.r}) {
        px[i++] = static_cast<char>(std::lround(std::clamp(v, 0.0, 255.0)));
      }
    }
  }
  return px;
}

// An uncompressed 24-bit movie of the scene.
inline void make_scene(const std::string& path, Scene s, int frames, int width, int height) {
  fixture::Movie m;
  m.frames = frames;
  m.width = width;
  m.height = height;
  for (int t = 0; t < frames; ++t) {
    m.chunks.push_back(fixture::chunk("00db", scene_frame(s, t, width, height)));
  }
  fixture::write_file(path, fixture::avi(m));
}

}  // namespace bench
