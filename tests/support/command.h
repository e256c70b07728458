// Runs another program (a decoder used as a test instrument) and captures its output.
#pragma once

#include <string>
#include <vector>

namespace fixture {

struct Captured {
  int status = -1;  // exit status, or -1 when the program did not start or exit normally
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error
};

// Runs argv[0] (looked up on PATH when it has no slash) with standard input from /dev/null.
Captured run_command(const std::vector<std::string>& argv, const std::string& dir = {});

// Whether the command runs and exits with status 0, e.g. to see that a decoder is installed.
bool can_run(const std::vector<std::string>& argv);

}  // namespace fixture
