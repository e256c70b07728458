// The command line's switches, as the run hands them on.
#pragma once

namespace reelmint {

struct Options {
  bool best = false;    // -best: every frame of an uncompressed movie gets a palette of its own
  bool debug = false;   // -debug: one line per frame
  bool delta = false;   // -delta: later frames may store only what changed
  bool large = false;   // -large: pictures up to 4096 x 4096, of any uncompressed width
  bool global = false;  // -global: one palette made for the whole movie
};

}  // namespace reelmint
