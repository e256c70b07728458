// The tool's run: banner, command line, header walk and checks, then the conversion.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace reelmint {

// The whole run; args[0] is the program's path. Returns the exit status: 0 once an FLC file
// has been written completely, 1 otherwise.
int run(const std::vector<std::string>& args, std::ostream& out);

}  // namespace reelmint
