// A movie opened in the test's own process as the tool opens it: a file, a reader on it and the
// header walk done, so that the stages can be driven directly.
#pragma once

#include <memory>
#include <string>

#include "avi.h"
#include "fileio.h"

namespace fixture {

struct Input {
  reelmint::File file;
  std::unique_ptr<reelmint::Reader> reader;
  reelmint::Stream stream;
};

// Writes the AVI bytes to a fresh file and walks its header quietly; the reader then stands at
// the first chunk of the movie list.
Input open_input(const std::string& avi);

// Microsoft Video 1 entries: a block painted in one 15-bit colour, and n blocks skipped.
std::string video1_one(std::uint16_t colour);
std::string video1_skip(int n);

}  // namespace fixture
