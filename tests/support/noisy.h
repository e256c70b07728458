// A movie of many colours in noisy gradients, so that every pixel routine has work to do.
#pragma once

#include <string>

namespace fixture {

std::string noisy_movie(int width, int height, int frames);

}  // namespace fixture
