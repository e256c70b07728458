// The command line's switches, as the run hands them on.
#pragma once

#include <cstdint>
#include <limits>

namespace reelmint {

struct Options {
  bool best = false;    // -best: every frame of an uncompressed movie gets a palette of its own
  bool debug = false;   // -debug: one line per frame
  bool delta = false;   // -delta: later frames may store only what changed
  bool large = false;   // -large: pictures up to 4096 x 4096, of any uncompressed width
  bool global = false;  // -global: one palette made for the whole movie
  bool dither = false;  // -dither: colours shown as patterns of palette entries
  bool scenes = false;  // -scenes: a palette made as -global's for each scene of the movie

  // The most bytes the FLC file may take, short of the 4 GiB its header can count: lowered only
  // by REELMINT_FLC_LIMIT in the environment, so that tests reach the limit without writing
  // 4 GiB.
  std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();

  // Whether the file may hold FLI_COPY frames for pictures of this width: only with the
  // original options (-best, -debug), whose files stay as they always were, as GStreamer's
  // decoder skips such frames, and only for widths a multiple of 4, as ffmpeg reads their rows
  // padded to 4 bytes and Pillow reads them packed. Elsewhere BYTE_RUN stands in for them.
  bool copies(int width) const {
    return !delta && !large && !global && !dither && !scenes && width % 4 == 0;
  }
};

}  // namespace reelmint
