// Best colour mode done the plain way, as the reference for the tool's fast routines: every
// colour is compared with all 256 entries, and the scan starts over each time the tolerance
// widens.
#pragma once

#include <cstdint>

#include "colour.h"

namespace literal {

void resetpal(reelmint::Palette& palette);
// True when an entry lies within the tolerance of the colour; otherwise stores the colour as
// the next entry and returns true, or returns false when the table is full.
bool inpal(int r, int g, int b, int tolerance, reelmint::Palette& palette);
// The entry nearest to the colour; the lowest-numbered one on a tie.
std::uint8_t getcol(int r, int g, int b, const reelmint::Palette& palette);

void optpalette(const std::uint8_t* rgbbuf, const reelmint::RawLayout& raw,
                reelmint::Palette& palette);
void convert2(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const reelmint::RawLayout& raw,
              const reelmint::Palette& palette);

}  // namespace literal
