// -global reads the movie twice, and the second reading must find the movie the first one
// found: the same header, the same payload in every frame, and the file of the same size and
// modification time after the second reading as before the first. The first reading keeps a
// 64-bit hash of each frame's payload: 8 bytes a frame, whatever the pictures' size. Standard
// input read from a pipe is read again from the copy this run keeps, which nothing else writes
// to: its frames are not hashed.
#pragma once

#include <cstdint>
#include <vector>

#include "avi.h"
#include "fileio.h"
#include "source.h"

namespace reelmint {

class Rereading {
 public:
  // Before the first reading: takes the file's size and modification time. Throws Failure::read
  // when the system cannot tell them.
  Rereading(Reader& in, const Stream& s);

  // The payload that movie frame `pass` brought: kept in the first reading, compared in the
  // second, which throws Failure::changed when it differs. A first reading that stops once the
  // input has ended counts every later frame as bringing its last payload again, as they do.
  void frame(std::int64_t pass, const Frame& frame);
  // Between the readings: takes the input back to its start and walks it to the first chunk of
  // the movie list again. Throws Failure::changed when the header walk finds another movie.
  void again();
  // After the second reading: throws Failure::changed when the file's size or modification time
  // changed.
  void finish() const;

 private:
  Reader& in_;
  Stream stream_;
  bool stamped_;  // a regular file, whose size and modification time tell a change
  bool hashed_;   // not read again from this run's own copy
  Reader::Stamp before_;
  std::vector<std::uint64_t> hashes_;  // of each frame's payload, from the first reading
  bool second_ = false;
};

}  // namespace reelmint
