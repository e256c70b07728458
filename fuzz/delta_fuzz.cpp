// The two delta encoders on arbitrary picture pairs of any width -large allows. Bytes 0-1 choose
// the width (1 to 4096), byte 2 the height (0 to 100, and no more than most_pixels in all),
// byte 3 the bound, byte 4 the share of pixels that change (0 none, 255 all) and byte 5 bit 0
// whether the values are stirred with noise; the rest, repeated, gives the values of the
// previous picture and of the changed pixels of the current one. A result must be below the
// bound, fit the buffer, and turn the previous picture into the current one when decoded. The
// encoder's lower bound, in its plain and AVX-512 forms alike, must never pass the result's
// length, so that a try it rules out would really have given up; the encoders' AVX-512 search
// for where literals end must give the data of the plain one; and DELTA_FLI's coding told the
// least its lines take gives up where it would anyway.
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "delta.h"
#include "flc_reader.h"
#include "floor.h"

namespace {

// Pixels in a picture at most: a 4096-wide one has 4 rows, and each input stays quick.
constexpr int most_pixels = 16384;

std::uint32_t mix(std::uint32_t a, std::uint32_t b) {
  std::uint32_t h = a * 0x9E3779B9u ^ b * 0x85EBCA6Bu;
  h = (h ^ (h >> 15)) * 0x2C1B3C6Du;
  return h ^ (h >> 13);
}

using Encoder = int (*)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, int, int, int,
                        bool);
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
  const int n = encode(prev.data(), cur.data(), out.data(), width, height, bound, false);
  std::vector<std::uint8_t> fast(out.size());
  const int m = encode(prev.data(), cur.data(), fast.data(), width, height, bound,
                       reelmint::wide_available());
  if (m != n || (n > 0 && !std::equal(out.begin(), out.begin() + n, fast.begin())))
    __builtin_trap();
  if (n < 0) return;
  if (n >= bound || least > n) __builtin_trap();
  std::vector<std::uint8_t> img = prev;
  if (!decode(std::string(out.begin(), out.begin() + n), img, width, height) || img != cur) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7) return 0;
  const int width = 1 + ((data[0] | data[1] << 8) & 4095);
  const int height = data[2] % (std::min(100, std::max(1, most_pixels / width)) + 1);
  const std::size_t area = static_cast<std::size_t>(width) * height;
  // A small bound makes the encoders give up early, one near the picture's size where literal
  // data passes it; the largest lets every change through.
  const int bound = data[3] == 255 ? static_cast<int>(3 * area + 1024)
                                   : static_cast<int>(data[3] * (area + 64) / 128);
  const int change = data[4];
  const bool noisy = data[5] & 1;
  const std::uint8_t* values = data + 6;
  const std::size_t n = size - 6;
  auto value = [&](std::size_t i) {
    return static_cast<std::uint8_t>(values[i % n] ^ (noisy ? mix(1, i) : 0));
  };
  std::vector<std::uint8_t> prev(area), cur(area);
  for (std::size_t i = 0; i < area; ++i) {
    prev[i] = value(i);
    const bool fresh = change == 255 || static_cast<int>(mix(2, i) & 255) < change;
    cur[i] = fresh ? value(area + i) : prev[i];
  }
  check(reelmint::encode_delta_flc, fixture::apply_delta_flc, reelmint::delta_flc_floor, prev, cur,
        width, height, bound);
  check(reelmint::encode_delta_fli, fixture::apply_delta_fli, reelmint::delta_fli_floor, prev, cur,
        width, height, bound);
  // Told what the lines from each on take at least, DELTA_FLI's coding gives up only where it
  // would anyway: the same length or -1, and the same data.
  std::vector<long> rest(static_cast<std::size_t>(height) + 1);
  if (reelmint::delta_fli_floor(prev.data(), cur.data(), width, height, bound,
                                reelmint::wide_available(), rest.data()) < bound) {
    std::vector<std::uint8_t> with(static_cast<std::size_t>(bound + reelmint::delta_slack));
    std::vector<std::uint8_t> without(with.size());
    const int a = reelmint::encode_delta_fli(prev.data(), cur.data(), with.data(), width, height,
                                             bound, rest.data());
    const int b =
        reelmint::encode_delta_fli(prev.data(), cur.data(), without.data(), width, height, bound);
    if (a != b || (a > 0 && !std::equal(with.begin(), with.begin() + a, without.begin()))) {
      __builtin_trap();
    }
  }
  return 0;
}
