#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "run.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  return reelmint::run(args, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
}
