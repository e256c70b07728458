// The two delta encoders on arbitrary picture pairs. The first three bytes choose the width
// (1 to 256), the height (0 to 100) and the bound; the rest, repeated, is the previous picture
// followed by the current one. A result must be below the bound, fit the buffer, and turn the
// previous picture into the current one when decoded. The encoder's lower bound, in its plain
// and AVX-512 forms alike, must never pass the result's length, so that a try it rules out
// would really have given up.
#include <climits>
#include <string>
#include <vector>

#include "delta.h"
#include "flc_reader.h"
#include "floor.h"

namespace {

using Encoder = int (*)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, int, int, int);
using Decoder = bool (*)(const std::string&, std::vector<std::uint8_t>&, int, int);
using Floor = long (*)(const std::uint8_t*, const std::uint8_t*, int, int, long, bool);

void check(Encoder encode, Decoder decode, Floor floor, const std::vector<std::uint8_t>& prev,
           const std::vector<std::uint8_t>& cur, int width, int height, int bound) {
  const long least = floor(prev.data(), cur.data(), width, height, LONG_MAX, false);
  if (floor(prev.data(), cur.data(), width, height, LONG_MAX, reelmint::wide_available()) != least)
    __builtin_trap();
  const long cut = floor(prev.data(), cur.data(), width, height, bound, reelmint::wide_available());
  if (cut > least || (cut < bound && cut != least)) __builtin_trap();
  // Exactly the room the encoders ask for, so that a stray write is caught.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(bound + reelmint::delta_slack));
  const int n = encode(prev.data(), cur.data(), out.data(), width, height, bound);
  if (n < 0) return;
  if (n >= bound || least > n) __builtin_trap();
  std::vector<std::uint8_t> img = prev;
  if (!decode(std::string(out.begin(), out.begin() + n), img, width, height) || img != cur) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const int width = 1 + data[0];
  const int height = data[1] % 101;
  const std::size_t area = static_cast<std::size_t>(width) * height;
  // A small bound makes the encoders give up early; the largest lets every change through.
  const int bound = data[2] == 255 ? static_cast<int>(3 * area + 1024) : data[2] * 64;
  std::vector<std::uint8_t> prev(area), cur(area);
  const std::uint8_t* bytes = data + 3;
  const std::size_t n = size - 3;
  for (std::size_t i = 0; i < area; ++i) {
    prev[i] = bytes[i % n];
    cur[i] = bytes[(area + i) % n];
  }
  check(reelmint::encode_delta_flc, fixture::apply_delta_flc, reelmint::delta_flc_floor, prev, cur,
        width, height, bound);
  check(reelmint::encode_delta_fli, fixture::apply_delta_fli, reelmint::delta_fli_floor, prev, cur,
        width, height, bound);
  return 0;
}
