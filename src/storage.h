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

// Holds the index image of the pass and, with deltas, the one before it. The first frame is
// stored whole; later frames as BYTE_RUN data, or as a copy where run-length coding does not pay
// and copies are allowed; with deltas, whichever of these and the two delta kinds takes the
// fewest bytes.
class Storage {
 public:
  Storage(int width, int height, bool delta, bool copies);

  // Bytes that the buffers of a storage of this kind take.
  static std::uint64_t memory(int width, int height, bool delta, bool copies);

  // The threads that coding large pictures may be shared among, from now on.
  void share(Workers& workers);

  // Where the colour stage puts the pass's index image.
  std::uint8_t* picture() { return idxbuf_.data(); }
  // How the picture at picture() is stored. The data stays valid until the next call.
  Stored store(std::int64_t pass, bool with_palette);
  // Takes the picture just stored as the one before the next; picture() keeps holding it, for
  // colour stages that paint over it.
  void advance();

 private:
  Stored smallest(const Stored& whole, bool with_palette);
  int rle();
  int rle_literal();

  int width_;
  int height_;
  bool delta_;
  bool copies_;                 // FLI_COPY allowed
  Workers* workers_ = nullptr;  // for large pictures only
  // The BYTE_RUN data of the frame before, in bytes; -1 when its coding gave up.
  int last_rle_ = -1;
  std::vector<std::uint8_t> idxbuf_;
  std::vector<std::uint8_t> outbuf_;
  // With deltas: the picture of the frame before, and a buffer for each delta kind, as the
  // first kind's data must outlast the second kind's try.
  std::vector<std::uint8_t> previdx_;
  std::vector<std::uint8_t> flcbuf_;
  std::vector<std::uint8_t> flibuf_;
};

}  // namespace reelmint
