// The colour stage of a conversion: each pass's picture as palette indices, and the palette that
// goes with them.
#pragma once

#include <cstdint>
#include <memory>

#include "avi.h"
#include "colour.h"
#include "options.h"
#include "source.h"
#include "workers.h"

namespace reelmint {

class Colouring {
 public:
  virtual ~Colouring() = default;

  // Whether map takes pictures in full colour, which the source then decodes Video 1 frames to.
  virtual bool colour() const { return true; }
  // Whether the movie is read once before the conversion, each pass handed to gather.
  virtual bool reads_twice() const { return false; }
  // One pass of the first reading, which counts for `count` passes (see each_pass).
  virtual void gather(const Frame& /*frame*/, std::int64_t /*count*/) {}
  // The first reading is over: builds what the conversion needs from it.
  virtual void gathered() {}
  // Turns the pass's picture into the index image idxbuf, which holds the picture before.
  virtual void map(const Frame& frame, std::uint8_t* idxbuf) = 0;
  // Whether every frame carries its palette, not only the first.
  virtual bool palette_every_frame() const { return false; }
  // Whether the pass just mapped shows another palette than the pass before, which its frame
  // then carries as far as it changed.
  virtual bool palette_changed() const { return false; }

  // Whether mapping a picture costs far more than storing it, so that each picture is best
  // stored on a thread of its own while the next one is mapped: storing it in bands would not
  // keep the threads as busy.
  virtual bool costly() const { return false; }

  // The threads that map may share its work among, from now on; none: the calling one alone.
  virtual void share(Workers& workers) { workers_ = &workers; }

  const Palette& palette() const { return palette_; }
  // The number of palette entries the frames carry, 0 standing for 256.
  std::uint8_t colours() const { return colours_; }

 protected:
  Palette palette_;
  std::uint8_t colours_ = 0;
  Workers* workers_ = nullptr;
};

// The colour stage for the movie and the options: the fixed palette, best colour mode's palette
// per frame, -global's palette for the whole movie or -scenes' for each stretch; each dithered
// with -dither.
std::unique_ptr<Colouring> make_colouring(const Stream& s, const Options& opts);

}  // namespace reelmint
