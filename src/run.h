// The tool's run: banner, command line, header walk and checks, then the conversion.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace reelmint {

// The whole run; args[0] is the program's path. The console's lines go to out; warnings,
// hints and, when err is a terminal, the progress line go to err. Returns the exit status: 0
// once an FLC file has been written completely (or help or the version was asked for), 1
// otherwise.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool terminal);

}  // namespace reelmint
