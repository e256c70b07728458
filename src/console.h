// Console lines: the items of a line are separated by one blank and the line ends with a
// line break.
#pragma once

#include <iostream>
#include <ostream>
#include <string>
#include <system_error>

namespace reelmint {

template <typename First, typename... Rest>
void say(std::ostream& out, const First& first, const Rest&... rest) {
  out << first;
  ((out << ' ' << rest), ...);
  out << '\n';
}

// For people, on standard error beside a console message: what failed and the system's reason.
inline void tell_reason(const std::string& what, int error) {
  std::cerr << "reelmint: " << what << ": " << std::generic_category().message(error) << '\n';
}

}  // namespace reelmint
