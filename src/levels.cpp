#include "levels.h"

namespace reelmint {

namespace {

// Built for each processor variant, with internal linkage, as some compilers do not export such
// a function under its own name; whole numbers give the same distances everywhere.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void distances(const int* r, const int* g, const int* b, std::size_t n, const Colour& c,
               int* out) {
  for (std::size_t i = 0; i < n; ++i) {
    const int dr = r[i] - c[0], dg = g[i] - c[1], db = b[i] - c[2];
    out[i] = dr * dr + dg * dg + db * db;
  }
}

}  // namespace

void squared_distances(const Levels& levels, const Colour& c, int* out) {
  distances(levels.channel[0].data(), levels.channel[1].data(), levels.channel[2].data(),
            levels.size(), c, out);
}

}  // namespace reelmint
