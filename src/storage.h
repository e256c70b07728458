// The storage stage of a conversion: how each pass's index image goes into its frame chunk.
#pragma once

#include <cstdint>
#include <vector>

#include "workers.h"

namespace reelmint {

// A frame's data sub-chunk: its type and d bytes of data, and what -debug calls it.
struct Stored {
  std::uint16_t type;
  const std::uint8_t* data;
  int d;
  const char* label;
};

// Holds the index image of the pass and, with deltas, the one before it; stored ahead, also the
// next pass's, which the colour stage makes while this one is stored. The first frame is
// stored whole; later frames as BYTE_RUN data, or as a copy where run-length coding does not pay
// and copies are allowed; with deltas, whichever of these and the two delta kinds takes the
// fewest bytes.
class Storage {
 public:
  // ahead: each picture is stored while the next one is made, in a buffer of its own.
  Storage(int width, int height, bool delta, bool copies, bool ahead = false);

  // Bytes that the buffers of a storage of this kind take.
  static std::uint64_t memory(int width, int height, bool delta, bool copies, bool ahead);

  // The threads that coding large pictures may be shared among, from now on.
  void share(Workers& workers);

  // Where the colour stage puts the pass's index image; it holds the picture before, for colour
  // stages that paint over it.
  std::uint8_t* picture() { return ahead_ ? next_.data() : idxbuf_.data(); }
  // Takes the picture made at picture() as the one to store; stored ahead, picture() then
  // holds a copy of it.
  void hand_over();
  // How the picture handed over is stored. The data stays valid until the next call.
  Stored store(std::int64_t pass, bool with_palette);
  // Takes the picture just stored as the one before the next.
  void advance();

 private:
  Stored smallest(const Stored& whole, bool with_palette);
  int rle();
  int rle_literal();

  int width_;
  int height_;
  bool delta_;
  bool copies_;  // FLI_COPY allowed
  bool ahead_;
  Workers* workers_ = nullptr;  // for large pictures only
  // The BYTE_RUN data of the frame before, in bytes; -1 when its coding gave up.
  int last_rle_ = -1;
  std::vector<std::uint8_t> idxbuf_;
  std::vector<std::uint8_t> next_;  // stored ahead: the picture being made
  std::vector<std::uint8_t> outbuf_;
  // With deltas: the picture of the frame before, and a buffer for each delta kind, as the
  // first kind's data must outlast the second kind's try.
  std::vector<std::uint8_t> previdx_;
  std::vector<std::uint8_t> flcbuf_;
  std::vector<std::uint8_t> flibuf_;
  std::vector<long> rest_;  // DELTA_FLI's least data from each line on
};

}  // namespace reelmint
