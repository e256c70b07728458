// Test pictures of blocks of colour that differ in every frame, and what the fixed palette makes
// of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reference.h"

namespace fixture {

// Stored frame i of width x height pixels (bottom row first, blue, green, red): blocks of colour
// 4 pixels wide and 2 high that differ in every frame.
inline std::string block_pixels(int i, int width = 16, int height = 8) {
  std::string px;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      px += static_cast<char>(i * 70 + x / 4 * 60);
      px += static_cast<char>(i * 30 + y / 2 * 50);
      px += static_cast<char>(250 - i * 25 - x / 4 * 10);
    }
  }
  return px;
}

// Frame i of 16 x 8 pixels as the fixed palette shows it, top row first.
inline std::vector<std::uint8_t> block_indices(int i) {
  const std::string px = block_pixels(i);
  std::vector<std::uint8_t> img(16 * 8);
  reference::convert(reinterpret_cast<const std::uint8_t*>(px.data()), img.data(), 16, 8, 24,
                     false);
  return img;
}

}  // namespace fixture
