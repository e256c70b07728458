// Colours with each channel's levels in an array of its own, so that a pass over all of them
// takes many at a time: the squared distances from one colour to every palette entry.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "grid.h"

namespace reelmint {

struct Levels {
  std::array<std::vector<int>, 3> channel;  // red, green, blue

  std::size_t size() const { return channel[0].size(); }
  void push(const Colour& c) {
    for (std::size_t k = 0; k < 3; ++k) channel[k].push_back(c[k]);
  }
};

// The squared distance from c to each of the colours, into out.
void squared_distances(const Levels& levels, const Colour& c, int* out);

}  // namespace reelmint
