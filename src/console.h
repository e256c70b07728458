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

// A line for people on standard error, beside the console's messages.
inline void tell(const std::string& line) {
  std::cerr << "reelmint: " << line << '\n';
}

// What failed and the system's reason, for people, beside a console message.
inline void tell_reason(const std::string& what, int error) {
  tell(what + ": " + std::generic_category().message(error));
}

}  // namespace reelmint
