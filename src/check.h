// The checks between the header walk and the conversion: what the tool can convert, and the
// options a run then uses.
#pragma once

#include <optional>
#include <ostream>

#include "avi.h"
#include "options.h"

namespace reelmint {

// The most frames a movie may have: the FLC header counts them in 16 bits.
constexpr std::int64_t most_frames = 65535;

// Why a stream cannot be converted, the first reason the checks meet.
enum class Refusal {
  none,
  compression,  // neither uncompressed nor Microsoft Video 1
  size,         // larger than the options allow, or of a negative size
  width,        // no multiple of 4 where it must be
  bits,         // uncompressed at fewer than 24 bits per pixel
  depth,        // Microsoft Video 1 at other than 8 or 16 bits per pixel
  frames,       // more frames than the FLC header counts
  no_movie,     // the walk stopped before the movie list
};

Refusal refusal(const Stream& s, const Options& asked);

// Prints why a stream cannot be converted.
void say_refusal(Refusal why, const Stream& s, const Options& asked, std::ostream& out);

// Refuses what cannot be converted, printing why, and gives nothing then. Otherwise gives the
// options the conversion uses: the ones asked for, less best colour mode for Microsoft Video 1
// or with -global (each said in a line).
std::optional<Options> check_stream(const Stream& s, const Options& asked, std::ostream& out);

}  // namespace reelmint
