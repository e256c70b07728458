// Best colour mode: a palette built for each frame from its own colours, and the frame's pixels
// mapped to their nearest entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "colour.h"
#include "wide.h"
#include "workers.h"

namespace reelmint {

// Best colour mode for a run of frames: the frame's own palette and its index image, through
// working memory kept from frame to frame, so that a conversion allocates nothing once warmed up.
class Best {
 public:
  Best();
  ~Best();

  // The threads that the work on large frames may be shared among, from now on.
  void share(Workers& workers);

  // optpalette alone, for a frame whose indices come another way.
  void palette(const std::uint8_t* rgbbuf, const RawLayout& raw, Palette& palette,
               bool wide = wide_available());
  // optpalette, then convert2 through the palette it built, sharing their work on the frame.
  void map(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const RawLayout& raw, Palette& palette,
           bool wide = wide_available());
  // convert2 alone, through a palette made elsewhere.
  void convert(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const RawLayout& raw,
               const Palette& palette, bool wide = wide_available());

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Best colour mode, palette: entry 0 black, then the frame's colours in storage order, each
// taken unless an entry lies within the tolerance (sum of the absolute red, green and blue
// differences); the tolerance starts at 0 and widens by 5 until at most 256 entries suffice.
// Entries from palcount on are black. wide picks the AVX-512 forms, which give the same results.
void optpalette(const std::uint8_t* rgbbuf, const RawLayout& raw, Palette& palette,
                bool wide = wide_available());
// Best colour mode, conversion: every pixel becomes the palette entry at the smallest distance,
// the lowest-numbered one on a tie.
void convert2(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const RawLayout& raw,
              const Palette& palette, bool wide = wide_available());
// Bytes of working memory best colour mode takes for frames of this layout.
std::size_t best_memory(const RawLayout& raw);

}  // namespace reelmint
