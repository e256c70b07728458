// The header walk, the checks and the movie chunk reader on arbitrary bytes, read through the
// real buffered reader.
#include <cstdio>
#include <sstream>
#include <vector>

#include "avi.h"
#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace reelmint;
  // fmemopen refuses an empty buffer; an empty file reads the same as /dev/null.
  File f(size > 0 ? fmemopen(const_cast<std::uint8_t*>(data), size, "rb")
                  : std::fopen("/dev/null", "rb"));
  if (!f) return 0;
  Reader in(f.get());
  Stream s;
  std::ostringstream out;
  Options asked;
  asked.best = size > 0 && (data[0] & 1);
  asked.large = size > 1 && (data[1] & 1);  // on for "RIFF" itself
  try {
    walk_header(in, s, out);
    check_stream(s, asked, out);
  } catch (const Failed&) {
    return 0;
  }
  // Frame payloads land in a buffer of exactly the largest raw frame size and the look-ahead,
  // and the rows are read as one of the two layouts.
  Movie movie(in, s);
  const std::size_t rawsize = movie.most();
  if (rawsize > (1 << 20)) return 0;
  std::vector<std::uint8_t> framebuf(rawsize + Movie::lookahead);
  for (int i = 0; i < 64; ++i) {
    if (movie.next(framebuf.data()) > rawsize) __builtin_trap();
    if (movie.pitch() != row_bytes(s, false) && movie.pitch() != row_bytes(s, true))
      __builtin_trap();
    if (movie.pitch() * static_cast<std::size_t>(rows(s)) > rawsize) __builtin_trap();
  }
  return 0;
}
