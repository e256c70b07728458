// The command line: what it asks for, and the texts that tell people how to use the tool.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "options.h"

namespace reelmint {

struct Command {
  enum class Ask { convert, usage, help, version };
  Ask ask = Ask::convert;
  Options opts;
  std::string inname;                // the last file name; empty when none is given
  std::string outname;               // -o NAME; empty for the name made from the input
  bool outname_missing = false;      // -o came without a name after it
  std::vector<std::string> unknown;  // arguments that start with '-' and are no option
};

// Scans args (args[0] is the program's path). Options are exact and may stand anywhere; the
// last file name wins.
Command parse_command(const std::vector<std::string>& args);

// The two lines every run but --version starts with.
void banner(std::ostream& out);
// The short usage shown when the command line is empty.
void usage(std::ostream& out);
// Every option, one line each, and which mode to pick.
void help(std::ostream& out);
// The program's name and version.
void version(std::ostream& out);

}  // namespace reelmint
