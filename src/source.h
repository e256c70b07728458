// The first stage of a conversion: each pass's picture as the movie brings it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "avi.h"
#include "colour.h"
#include "progress.h"

namespace reelmint {

// One pass's picture: the payload of a frame chunk and, for uncompressed input, how its rows lie.
struct Frame {
  bool loop = false;  // the loop frame, which brings the first frame's payload again
  const std::uint8_t* payload = nullptr;
  std::size_t size = 0;
  RawLayout raw;
};

// Passes 0 to frames - 1 take the movie's frames in turn; the last pass, the loop frame, replays
// the first frame's payload. The payload buffer doubles as the raw frame of uncompressed input:
// a short payload leaves the bytes after it as they were, and when the input ends before the
// movie's frames do, every later frame brings the last payload again.
class Source {
 public:
  Source(Reader& in, const Stream& s);

  // From now on fetch shows on progress how far the stage of that name has come.
  void report(Progress& progress, const char* stage) {
    progress_ = &progress;
    stage_ = stage;
  }
  Frame fetch(std::int64_t pass);
  // Whether the input has ended: every later movie frame repeats the last payload.
  bool ended() const { return in_.ended(); }

 private:
  const Reader& in_;
  Movie movie_;
  std::int64_t frames_;
  RawLayout raw_;
  std::vector<std::uint8_t> framebuf_;
  std::vector<std::uint8_t> firstbuf_;
  std::size_t firstsize_;
  Progress* progress_ = nullptr;
  const char* stage_ = "";
};

}  // namespace reelmint
