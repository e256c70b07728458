// The conversion run: the output file, the frame buffers and the frame loop.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "avi.h"
#include "options.h"
#include "progress.h"

namespace reelmint {

// Bytes of the frame buffers that converting s with opts takes, in all.
std::uint64_t frame_buffers(const Stream& s, const Options& opts);

// The output's name made from the input's: inname less its last four bytes (all of it when they
// hold a '/'), plus a suffix.
std::string output_name(const std::string& inname, const Options& opts);

// Where a conversion reports: the console, and standard error for people with its progress
// line.
struct Reports {
  std::ostream& out;
  std::ostream& err;
  Progress& progress;
};

// Converts the movie inname that in stands at (the first chunk inside the movie list) into the
// FLC file outname, which is in place, complete, once it returns. Throws Failed where it fails.
void convert_run(Reader& in, const Stream& s, const std::string& inname, const std::string& outname,
                 const Options& opts, const Reports& to);

}  // namespace reelmint
