// The tool's run: banner, command line, header walk and checks, then the conversion.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "avi.h"

namespace reelmint {

// The whole run; args[0] is the program's path. Returns the exit status: 0 once an FLC file
// has been written completely, 1 otherwise.
int run(const std::vector<std::string>& args, std::ostream& out);

// Converts the movie that in stands at (the first chunk inside the movie list) into the FLC
// file named after inname; with delta, later frames may store only what changed. Returns the
// exit status.
int convert_run(Reader& in, const Stream& s, const std::string& inname, bool best, bool debug,
                bool delta, std::ostream& out);

}  // namespace reelmint
