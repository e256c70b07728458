// BYTE_RUN encoding of an index image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wide.h"
#include "workers.h"

namespace reelmint {

// Packs the width x height index image into BYTE_RUN data in out (room for width x height
// bytes). Returns the data's length, or -1 once it grows past width x height - 100, where a
// plain copy is about as small. A line of more than 255 packets gets the count 0: decoders
// fill each line by its width and do not read the count.
// wide picks the AVX-512 line encoder, which gives the same bytes, for the lines it can take.
int encode_rle(const std::uint8_t* idxbuf, std::uint8_t* out, int width, int height,
               bool wide = wide_available());

// BYTE_RUN data that never gives up, for where no FLI_COPY may stand in: runs of three or more
// as replicate packets, the pixels between them in literal packets (a negative count, then the
// pixels). out needs room for rle_literal_room(width, height) bytes.
int encode_rle_literal(const std::uint8_t* idxbuf, std::uint8_t* out, int width, int height);
// encode_rle and encode_rle_literal with the lines in bands shared among the workers, for large
// pictures: the same results. encode_rle counts every line's packets first, so that it knows
// where each line's data goes, and that it gives up without writing any.
int encode_rle(const std::uint8_t* idxbuf, std::uint8_t* out, int width, int height,
               Workers& workers, bool wide = wide_available());
int encode_rle_literal(const std::uint8_t* idxbuf, std::uint8_t* out, int width, int height,
                       Workers& workers);
// A line takes at most its count byte, its pixels and a count byte for every 127 of them.
constexpr std::size_t rle_literal_room(std::size_t width, std::size_t height) {
  return (1 + width + (width + 126) / 127) * height;
}

}  // namespace reelmint
