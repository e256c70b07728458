#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "run.h"
#include "stops.h"

int main(int argc, char** argv) {
  // Held for the whole process and never given back: once the output is in place, no signal
  // that arrives before the process has ended changes its exit status.
  reelmint::hold_stops();
  const std::vector<std::string> args(argv, argv + argc);
  return reelmint::run(args, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
}
