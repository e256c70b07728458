#include "rereading.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string_view>

#include "console.h"

namespace reelmint {

namespace {

std::uint64_t hash(const Frame& frame) {
  return std::hash<std::string_view>{}({reinterpret_cast<const char*>(frame.payload), frame.size});
}

// A test seam: the command that REELMINT_BETWEEN_READINGS gives in the environment runs between
// the two readings, so that tests can change the movie there.
void between_readings() {
  const char* command = std::getenv("REELMINT_BETWEEN_READINGS");
  if (command != nullptr && std::system(command) != 0) {
    note(std::cerr, "REELMINT_BETWEEN_READINGS failed:", command);
  }
}

}  // namespace

Rereading::Rereading(Reader& in, const Stream& s)
    : in_(in),
      stream_(s),
      stamped_(in.regular()),
      before_(stamped_ ? in.stamp() : Reader::Stamp{}) {
  hashes_.reserve(static_cast<std::size_t>(std::max(s.frames, 0)));
}

void Rereading::frame(std::int64_t pass, const Frame& frame) {
  const std::uint64_t h = hash(frame);
  if (!second_) {
    hashes_.push_back(h);
    return;
  }
  if (hashes_.empty() ||
      h != hashes_[std::min(static_cast<std::size_t>(pass), hashes_.size() - 1)]) {
    throw Failed(Failure::changed);
  }
}

void Rereading::again() {
  between_readings();
  in_.rewind();
  std::ostream quiet(nullptr);  // the walk's lines were shown the first time
  Stream t;
  const Stream& s = stream_;
  try {
    walk_header(in_, t, quiet);
  } catch (const Failed& f) {
    if (f.failure() == Failure::not_avi) throw Failed(Failure::changed);
    throw;
  }
  if (!t.atmovi || t.frames != s.frames || t.width != s.width || t.height != s.height ||
      t.bits != s.bits || t.compression != s.compression || t.vidstream != s.vidstream ||
      t.table != s.table) {
    throw Failed(Failure::changed);
  }
  second_ = true;
}

void Rereading::finish() const {
  if (stamped_ && in_.stamp() != before_) throw Failed(Failure::changed);
}

}  // namespace reelmint
