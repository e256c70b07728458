// The checks between the header walk and the conversion: what the tool can convert, and the
// options a run then uses.
#pragma once

#include <optional>
#include <ostream>

#include "avi.h"
#include "failure.h"
#include "options.h"

namespace reelmint {

// The most frames a movie may have: the FLC header counts them in 16 bits.
constexpr std::int64_t most_frames = 65535;

// Why a stream cannot be converted, the first reason the checks meet; nothing when it can be.
std::optional<Failure> refusal(const Stream& s, const Options& asked);

// Throws the refusal of what cannot be converted. Otherwise gives the options the conversion
// uses: the ones asked for, less best colour mode for Microsoft Video 1 or with -global (each
// said in a line).
Options check_stream(const Stream& s, const Options& asked, std::ostream& out);

}  // namespace reelmint
