/*
 * Builds a palette by trial and maps pixels to it. optpalette refills the table from the pixels at
 * tolerance 0, 5, 10 and so on until every pixel finds a place in it. convert2 then gives each
 * pixel its nearest entry through getcol, so it needs the finished palette.
 */
#include "literal_palette.h"

#include <cstddef>
#include <cstdlib>

namespace literal {

using reelmint::Palette;
using reelmint::RawLayout;

namespace {

int distance(const std::array<std::int32_t, 3>& e, int r, int g, int b) {
  return std::abs(e[0] - r) + std::abs(e[1] - g) + std::abs(e[2] - b);
}

}  // namespace

void resetpal(Palette& palette) {
  palette.palcount = 1;
  palette.entry.fill({0, 0, 0});
}

bool inpal(int r, int g, int b, int tolerance, Palette& palette) {
  // After resetpal the unused entries are black like entry 0, so scanning all 256 gives the same
  // answer as scanning those in use.
  for (const auto& e : palette.entry) {
    if (distance(e, r, g, b) <= tolerance) return true;
  }
  if (palette.palcount >= 256) return false;
  palette.entry[static_cast<std::size_t>(palette.palcount++)] = {r, g, b};
  return true;
}

std::uint8_t getcol(int r, int g, int b, const Palette& palette) {
  // Above the largest distance between two 8-bit colours, 3 x 255 = 765, so some entry always
  // wins.
  int best = 999;
  int result = 0;
  for (int i = 0; i < 256; ++i) {
    const int d = distance(palette.entry[static_cast<std::size_t>(i)], r, g, b);
    if (d < best) {
      best = d;
      result = i;
    }
  }
  return static_cast<std::uint8_t>(result);
}

void optpalette(const std::uint8_t* rgbbuf, const RawLayout& raw, Palette& palette) {
  const std::size_t s = raw.stride();
  const std::size_t pixels = raw.pixels();
  // Ends at tolerance 765 at the latest, where black alone takes in every colour.
  for (int tolerance = 0;; tolerance += 5) {
    resetpal(palette);
    std::size_t k = 0;
    for (; k < pixels; ++k) {
      // Storage order; a row's pad bytes are no pixels.
      const std::size_t row = k / static_cast<std::size_t>(raw.width);
      const std::size_t x = k % static_cast<std::size_t>(raw.width);
      const std::uint8_t* p = rgbbuf + row * raw.row_bytes() + x * s;
      if (!inpal(p[2], p[1], p[0], tolerance, palette)) break;
    }
    if (k == pixels) return;
  }
}

void convert2(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const RawLayout& raw,
              const Palette& palette) {
  const std::size_t s = raw.stride();
  for (int y = 0; y < raw.height; ++y) {
    const std::uint8_t* p = rgbbuf + raw.row(y);
    for (int x = 0; x < raw.width; ++x, p += s) *idxbuf++ = getcol(p[2], p[1], p[0], palette);
  }
}

}  // namespace literal
