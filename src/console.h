// Console lines: the items of a line are separated by one blank and the line ends with a
// line break.
#pragma once

#include <iostream>
#include <ostream>
#include <string>

namespace reelmint {

template <typename First, typename... Rest>
void say(std::ostream& out, const First& first, const Rest&... rest) {
  out << first;
  ((out << ' ' << rest), ...);
  out << '\n';
}

// A line for people on standard error, beside the console: warnings and hints. It starts with
// the program's name so that it stands out from what other programs print.
template <typename... Items>
void note(std::ostream& err, const Items&... items) {
  say(err, "reelmint:", items...);
}

}  // namespace reelmint
