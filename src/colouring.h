// The colour stage of a conversion: each pass's picture as palette indices, and the palette that
// goes with them.
#pragma once

#include <cstdint>
#include <memory>

#include "avi.h"
#include "colour.h"
#include "options.h"
#include "source.h"

namespace reelmint {

class Colouring {
 public:
  virtual ~Colouring() = default;

  // Whether the movie is read once before the conversion, for gather.
  virtual bool reads_twice() const { return false; }
  // Reads the whole movie from source for what the conversion needs to know in advance.
  virtual void gather(Source& /*source*/) {}
  // Turns the pass's picture into the index image idxbuf, which holds the picture before.
  virtual void map(const Frame& frame, std::uint8_t* idxbuf) = 0;
  // Whether map paints over the picture before, which idxbuf must then still hold.
  virtual bool builds_on_before() const { return false; }
  // Whether every frame carries its palette, not only the first.
  virtual bool palette_every_frame() const { return false; }

  const Palette& palette() const { return palette_; }
  // The number of palette entries the frames carry, 0 standing for 256.
  std::uint8_t colours() const { return colours_; }

 protected:
  Palette palette_;
  std::uint8_t colours_ = 0;
};

// The colour stage for the movie and the options: the fixed palette, best colour mode's palette
// per frame, or -global's palette for the whole movie; each dithered with -dither.
std::unique_ptr<Colouring> make_colouring(const Stream& s, const Options& opts);

}  // namespace reelmint
