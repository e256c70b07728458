// The header walk, the checks and the movie chunk reader on arbitrary bytes, read through the
// real buffered reader.
#include <cstdio>
#include <sstream>
#include <vector>

#include "avi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace reelmint;
  // fmemopen refuses an empty buffer; an empty file reads the same as /dev/null.
  File f(size > 0 ? fmemopen(const_cast<std::uint8_t*>(data), size, "rb")
                  : std::fopen("/dev/null", "rb"));
  if (!f) return 0;
  Reader in(f.get());
  Stream s;
  std::ostringstream out;
  if (walk_header(in, s, out) == Walk::not_avi) return 0;
  Options opts;
  opts.best = size > 0 && (data[0] & 1);
  if (!check_stream(s, opts, out)) return 0;
  // Frame payloads land in a buffer of exactly the raw frame size and the look-ahead.
  const std::size_t rawsize = static_cast<std::size_t>(s.pixbytes) * s.width * rows(s);
  if (rawsize > (1 << 20)) return 0;
  std::vector<std::uint8_t> framebuf(rawsize + Movie::lookahead);
  Movie movie(in, s, rawsize);
  for (int i = 0; i < 64; ++i) {
    if (movie.next(framebuf.data()) > rawsize) __builtin_trap();
  }
  return 0;
}
