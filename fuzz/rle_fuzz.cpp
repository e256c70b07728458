// The BYTE_RUN encoder on arbitrary index images. The first two bytes choose the width (0 to 40:
// four times that; 41 to 199: 1 to 159; from 200 on: 73 to 4088 in steps of 73) and the height
// (0 to 100); the rest, repeated, is the picture.
// A result of 0 or more must decode back to the picture and be at most width x height - 98;
// the encoder, with the AVX-512 line encoder where the processor has it and without, and in
// bands of lines on two threads, must write what its pixel-by-pixel form writes, giving up
// exactly when that does, and nothing past its data. The literal encoder, at once and in bands,
// must write what its plain form writes, within its room.
#include <algorithm>
#include <string>
#include <vector>

#include "flc_reader.h"
#include "reference.h"
#include "rle.h"

namespace {

// Both literal encoders against the plain form: the same bytes, none past the room.
void literal_as_plain(const std::vector<std::uint8_t>& img, int width, int height,
                      reelmint::Workers& workers) {
  const std::size_t room =
      reelmint::rle_literal_room(static_cast<std::size_t>(width), static_cast<std::size_t>(height));
  std::vector<std::uint8_t> plain(room);
  const int m = reference::encode_rle_literal(img.data(), plain.data(), width, height);
  for (const bool banded : {false, true}) {
    std::vector<std::uint8_t> out(room + 1, 0xEE);
    const int got =
        banded ? reelmint::encode_rle_literal(img.data(), out.data(), width, height, workers)
               : reelmint::encode_rle_literal(img.data(), out.data(), width, height);
    if (got != m || !std::equal(plain.begin(), plain.begin() + m, out.begin()) ||
        out[room] != 0xEE) {
      __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int width = data[0] <= 40   ? 4 * data[0]
                    : data[0] < 200 ? data[0] - 40
                                    : (data[0] - 199) * 73;
  const int height = data[1] % 101;
  const std::size_t area = static_cast<std::size_t>(width) * height;
  std::vector<std::uint8_t> img(area);
  for (std::size_t i = 0; i < area && size > 2; ++i) img[i] = data[2 + i % (size - 2)];
  std::vector<std::uint8_t> out(area), plain(area), narrow(area);
  const int n = reelmint::encode_rle(img.data(), out.data(), width, height);
  if (n != reference::encode_rle(img.data(), plain.data(), width, height)) __builtin_trap();
  if (n != reelmint::encode_rle(img.data(), narrow.data(), width, height, false)) __builtin_trap();
  static reelmint::Workers workers(2);
  std::vector<std::uint8_t> banded(area);
  if (n != reelmint::encode_rle(img.data(), banded.data(), width, height, workers)) {
    __builtin_trap();
  }
  literal_as_plain(img, width, height, workers);
  if (n < 0) return 0;
  if (out != plain || narrow != plain || banded != plain) __builtin_trap();
  if (area > 0 && static_cast<std::size_t>(n) + 98 > area) __builtin_trap();
  if (area == 0) return 0;
  auto back = fixture::decode_byte_run(std::string(out.begin(), out.begin() + n), width, height);
  if (!back || *back != img) __builtin_trap();
  return 0;
}
