/*
 * Writes AVI bytes to disk and leaves them open with the header walk done, and builds two-byte
 * Video 1 entries for such movies.
 */
#include "input.h"

#include <ostream>
#include <stdexcept>

#include "tool.h"

namespace fixture {

Input open_input(const std::string& avi) {
  const std::string path = temp_dir() + "/m.avi";
  write_file(path, avi);
  Input in;
  in.file = reelmint::open_file(path.c_str(), "rb");
  if (!in.file) throw std::runtime_error("cannot open " + path);
  in.reader = std::make_unique<reelmint::Reader>(in.file.get());
  std::ostream quiet(nullptr);
  reelmint::walk_header(*in.reader, in.stream, quiet);
  return in;
}

std::string video1_one(std::uint16_t colour) {
  // Low byte first; the top bit is forced on, so 0x7C00 becomes 00 FC.
  return {static_cast<char>(colour & 0xFF), static_cast<char>(0x80 | (colour >> 8))};
}

std::string video1_skip(int n) {
  return {static_cast<char>(n), '\x84'};
}

}  // namespace fixture
