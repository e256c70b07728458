#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string>
#include <vector>

#include "run.h"
#include "stops.h"

namespace {

// Opens /dev/null on each of the standard descriptors that came closed, so that the files the
// run opens never take their numbers: the console would otherwise be written into one of them.
bool standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number, as those below are open: fd itself.
    if (open("/dev/null", O_RDWR) != fd) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!standard_descriptors()) return 1;
  // Held for the whole process and never given back: once the output is in place, no signal
  // that arrives before the process has ended changes its exit status.
  reelmint::hold_stops();
  const std::vector<std::string> args(argv, argv + argc);
  return reelmint::run(args, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
}
