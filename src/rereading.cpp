#include "rereading.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "console.h"

namespace reelmint {

namespace {

// A 64-bit hash of the frame's payload, made four words at a time in four lanes so that their
// multiplications overlap: a change between the readings is what it must tell, not an attack,
// and it runs over every byte of the movie twice.
std::uint64_t hash(const Frame& frame) {
  constexpr std::uint64_t odd = 0x9E3779B97F4A7C15u;  // 2^64 divided by the golden ratio
  const std::uint8_t* p = frame.payload;
  const std::size_t n = frame.size;
  std::uint64_t lane[4] = {n, n + 1, n + 2, n + 3};
  auto mix = [](std::uint64_t h, std::uint64_t word) {
    h = (h ^ word) * odd;
    return h ^ (h >> 29);
  };
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    for (std::size_t k = 0; k < 4; ++k) {
      std::uint64_t word;
      std::memcpy(&word, p + i + 8 * k, 8);
      lane[k] = mix(lane[k], word);
    }
  }
  for (; i < n; ++i) lane[i % 4] = mix(lane[i % 4], p[i]);
  return mix(mix(mix(lane[0], lane[1]), lane[2]), lane[3]);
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
      hashed_(!in.copied()),
      before_(stamped_ ? in.stamp() : Reader::Stamp{}) {
  hashes_.reserve(static_cast<std::size_t>(std::max(s.frames, 0)));
}

void Rereading::frame(std::int64_t pass, const Frame& frame) {
  if (!hashed_) return;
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
