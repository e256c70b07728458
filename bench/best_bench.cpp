// Best colour mode on 160 x 100 frames of natural, many-coloured content: the tool's routines
// against the plain reference, with milliseconds per frame for both and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <ctime>
#include <random>
#include <vector>

#include "bestpal.h"
#include "literal_palette.h"
#include "movie.h"

namespace {

using reelmint::Palette;
using reelmint::RawLayout;

constexpr RawLayout raw{160, 100, 24, false};
constexpr int movie_frames = 8;

const std::vector<std::vector<std::uint8_t>>& movie() {
  static const auto frames = [] {
    std::mt19937 rng(42);
    std::vector<std::vector<std::uint8_t>> f;
    f.reserve(movie_frames);
    for (int t = 0; t < movie_frames; ++t) f.push_back(bench::fractal_frame(t, rng));
    return f;
  }();
  return frames;
}

// One frame per iteration, so the time column reads milliseconds per frame.
template <auto build, auto map>
void best_mode(benchmark::State& state) {
  Palette palette;
  std::vector<std::uint8_t> idxbuf(raw.pixels());
  const auto& frames = movie();
  std::size_t frame = 0;
  for (auto _ : state) {
    const auto& rgbbuf = frames[frame++ % frames.size()];
    build(rgbbuf.data(), raw, palette);
    map(rgbbuf.data(), idxbuf.data(), raw, palette);
    benchmark::DoNotOptimize(idxbuf.data());
  }
}

// The tool's routines in the AVX-512 form where the processor has it, or in the portable one.
template <bool wide>
void build(const std::uint8_t* rgbbuf, const RawLayout& r, Palette& palette) {
  reelmint::optpalette(rgbbuf, r, palette, wide && reelmint::wide_available());
}
template <bool wide>
void map(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const RawLayout& r,
         const Palette& palette) {
  reelmint::convert2(rgbbuf, idxbuf, r, palette, wide && reelmint::wide_available());
}

void BestPlain(benchmark::State& state) {
  best_mode<literal::optpalette, literal::convert2>(state);
}
void BestFast(benchmark::State& state) {
  best_mode<build<true>, map<true>>(state);
}
void BestPortable(benchmark::State& state) {
  best_mode<build<false>, map<false>>(state);
}

BENCHMARK(BestPlain)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2 * benchmark::IterationCount{movie_frames});
BENCHMARK(BestFast)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BestPortable)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// Processor time per frame, so that other work on a shared machine weighs on neither form.
template <auto build, auto map>
double seconds_per_frame(int rounds) {
  Palette palette;
  std::vector<std::uint8_t> idxbuf(raw.pixels());
  const auto& frames = movie();
  const std::clock_t start = std::clock();
  for (int r = 0; r < rounds; ++r) {
    for (const auto& rgbbuf : frames) {
      build(rgbbuf.data(), raw, palette);
      map(rgbbuf.data(), idxbuf.data(), raw, palette);
      benchmark::DoNotOptimize(idxbuf.data());
    }
  }
  const double spent = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  return spent / (rounds * static_cast<double>(frames.size()));
}

// Both forms over the same frames, back to back in this one run.
void BestRatio(benchmark::State& state) {
  double plain = 0, fast = 0;
  for (auto _ : state) {
    plain = seconds_per_frame<literal::optpalette, literal::convert2>(2);
    fast = seconds_per_frame<build<true>, map<true>>(100);
  }
  state.counters["plain_ms"] = plain * 1e3;
  state.counters["fast_ms"] = fast * 1e3;
  state.counters["plain_over_fast"] = plain / fast;
}

BENCHMARK(BestRatio)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
