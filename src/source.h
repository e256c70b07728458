// The first stage of a conversion: each pass's picture as the movie brings it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "avi.h"
#include "colour.h"
#include "msvc.h"
#include "progress.h"
#include "workers.h"

namespace reelmint {

class Rereading;

// One pass's picture: the payload of a frame chunk and, where asked for, the picture in full
// colour.
struct Frame {
  bool loop = false;  // the loop frame, which brings the first frame's payload again
  const std::uint8_t* payload = nullptr;
  std::size_t size = 0;
  // The picture in full colour, laid out as raw: the payload itself for uncompressed input, a
  // Microsoft Video 1 frame decoded over the picture before; none for Video 1 when not asked for.
  const std::uint8_t* pixels = nullptr;
  RawLayout raw;
};

// Passes 0 to frames - 1 take the movie's frames in turn; the last pass, the loop frame, replays
// the first frame's payload. The payload buffer doubles as the raw frame of uncompressed input:
// a short payload leaves the bytes after it as they were, and when the input ends before the
// movie's frames do, every later frame brings the last payload again. Video 1 frames are
// decoded, when colour is asked for, over the picture before; before the first, each pixel is
// colour code 0.
//
// A header count of 0 says that the count is not known, as in a movie written to a pipe or
// one whose writing was cut off: every whole frame chunk is then a frame, up to the end of the
// input, and the pass after the last is the loop frame. A frame chunk cut short at the end is
// none; more than 65535 frames throw Failure::frames.
class Source {
 public:
  // ahead: while the caller works on a pass, the next one is read on a thread of its own, into a
  // buffer of its own that starts with the bytes of the one before, so that it brings the same
  // bytes; a failure to read it comes when it is fetched.
  Source(Reader& in, const Stream& s, bool colour, bool ahead = false);

  // The header's count, or, when it is not known, the frames found so far: all of them once the
  // loop frame has been fetched.
  std::int64_t frames() const { return frames_; }
  // Whether a frame chunk cut short by the end of the input was found in place of a frame.
  bool cut() const { return cut_; }
  // From now on fetch shows on progress how far the stage of that name has come.
  void report(Progress& progress, const char* stage) {
    progress_ = &progress;
    stage_ = stage;
  }
  // From now on fetch hands each movie frame to rereading, which keeps or compares it.
  void check(Rereading& rereading) { rereading_ = &rereading; }
  Frame fetch(std::int64_t pass);
  // Whether the input had ended once the last pass fetched was read: every later movie frame
  // repeats the last payload.
  bool ended() const { return ended_; }

 private:
  // What reading a pass brought: frames() and cut() once it is fetched, among the rest.
  struct Read {
    std::size_t size = 0;
    bool loop = false;
    std::int64_t frames = 0;
    bool cut = false;
    bool ended = false;
    std::size_t pitch = 0;
  };
  // Reads movie frame `pass` into buf, which holds the bytes of `before` where that is another
  // buffer. Touches nothing that fetch reads, so that it can run while the pass before is used.
  Read read(std::int64_t pass, std::uint8_t* buf, const std::uint8_t* before);

  const Reader& in_;
  Movie movie_;
  std::int64_t frames_;
  const bool counting_;  // the header's count is 0: frames are counted as they come
  bool cut_ = false;
  RawLayout raw_;
  std::vector<std::uint8_t> framebuf_;
  std::vector<std::uint8_t> firstbuf_;
  std::size_t firstsize_;
  bool msvc_;
  std::vector<Bgr> decoded_;  // the Video 1 picture, each frame painted over the one before
  bool entries_;              // Video 1 of 8 bits per pixel: entries of the format's table
  std::array<std::uint8_t, 1024> table_;
  Progress* progress_ = nullptr;
  const char* stage_ = "";
  Rereading* rereading_ = nullptr;
  bool ended_ = false;
  // Reading ahead: the next pass's buffer, which pass it reads (-1: none) and what it brought.
  std::vector<std::uint8_t> nextbuf_;
  std::int64_t ahead_pass_ = -1;
  Read ahead_;
  // Last, so that it waits for the reading before the buffers go.
  std::optional<Aside> aside_;
};

// Runs visit(frame, pass, count) over every pass of a reading, in order, until it returns
// false; false then. With collapse, once the input has ended, the movie frames left, which all
// bring the last payload again and so show the same picture, come as one that counts for
// `count` of them.
template <typename Visit>
bool each_pass(Source& source, bool collapse, Visit visit) {
  for (std::int64_t pass = 0;; ++pass) {
    const Frame frame = source.fetch(pass);
    std::int64_t count = 1;
    if (collapse && !frame.loop && source.ended()) {
      count = source.frames() - pass;
      pass = source.frames() - 1;
    }
    if (!visit(frame, pass, count)) return false;
    if (frame.loop) return true;
  }
}

}  // namespace reelmint
