// Console lines: the items of a line are separated by one blank and the line ends with a
// line break.
#pragma once

#include <ostream>

namespace reelmint {

template <typename First, typename... Rest>
void say(std::ostream& out, const First& first, const Rest&... rest) {
  out << first;
  ((out << ' ' << rest), ...);
  out << '\n';
}

}  // namespace reelmint
