// The checks between the header walk and the conversion: what the tool can convert, and the
// options a run then uses.
#pragma once

#include <optional>
#include <ostream>

#include "avi.h"
#include "options.h"

namespace reelmint {

// Refuses what cannot be converted, printing why, and gives nothing then. Otherwise gives the
// options the conversion uses: the ones asked for, less best colour mode for Microsoft Video 1
// or with -global (each said in a line).
std::optional<Options> check_stream(const Stream& s, const Options& asked, std::ostream& out);

}  // namespace reelmint
