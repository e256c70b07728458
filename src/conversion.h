// The conversion run: the output file, the frame buffers and the frame loop.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "avi.h"
#include "options.h"

namespace reelmint {

// Bytes of the frame buffers that converting s with opts takes, in all.
std::uint64_t frame_buffers(const Stream& s, const Options& opts);

// Converts the movie that in stands at (the first chunk inside the movie list) into the FLC
// file named after inname. Returns the exit status: 0 once the file is written completely.
int convert_run(Reader& in, const Stream& s, const std::string& inname, const Options& opts,
                std::ostream& out);

}  // namespace reelmint
