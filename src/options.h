// The command line's switches, as the run hands them on.
#pragma once

namespace reelmint {

struct Options {
  bool best = false;    // -best: every frame of an uncompressed movie gets a palette of its own
  bool debug = false;   // -debug: one line per frame
  bool delta = false;   // -delta: later frames may store only what changed
  bool large = false;   // -large: pictures up to 4096 x 4096, of any uncompressed width
  bool global = false;  // -global: one palette made for the whole movie
  bool dither = false;  // -dither: colours shown as patterns of palette entries

  // Whether the file may hold FLI_COPY frames: only with the original options (-best, -debug),
  // whose files stay as they always were. GStreamer's decoder skips such frames, so with any
  // other option BYTE_RUN stands in for them.
  bool copies() const { return !delta && !large && !global && !dither; }
};

}  // namespace reelmint
