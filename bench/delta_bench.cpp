// -delta against the default conversion of the same generated movies, in the same run: how much
// longer it takes (the aim is at most twice as long) and how much smaller the output is, for a
// moving clip and for a mostly still one.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "movie.h"
#include "tool.h"

namespace {

using bench::Clip;
using bench::make_movie;

struct Output {
  double seconds;  // wall-clock
  double cpu;      // the tool's user and system time
  double bytes;
};

double children_cpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

Output convert(const std::string& dir, bool delta) {
  std::vector<std::string> args = {"movie.avi"};
  if (delta) args.insert(args.begin(), "-delta");
  const double cpu = children_cpu();
  const auto start = std::chrono::steady_clock::now();
  const fixture::Result r = fixture::run_tool(args, {dir});
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (r.status != 0) std::abort();
  return {took.count(), children_cpu() - cpu,
          static_cast<double>(std::filesystem::file_size(dir + "/movie_qz.flc"))};
}

// default/delta size ratio of a clip.
double size_ratio(int frames, Clip clip) {
  const std::string dir = fixture::temp_dir();
  make_movie(dir + "/movie.avi", frames, clip);
  const double plain = convert(dir, false).bytes;
  const double ratio = plain / convert(dir, true).bytes;
  std::filesystem::remove_all(dir);
  return ratio;
}

// Iterations alternate between the two ways, so that both meet the same machine load. Times
// are wall-clock and, less at the mercy of other work on the machine, the tool's CPU time.
void DeltaAgainstDefault(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  const std::string dir = fixture::temp_dir();
  make_movie(dir + "/movie.avi", frames, Clip::moving);
  Output plain{}, delta{}, plain_sum{}, delta_sum{};
  for (auto _ : state) {
    plain = convert(dir, false);
    delta = convert(dir, true);
    plain_sum = {plain_sum.seconds + plain.seconds, plain_sum.cpu + plain.cpu, 0};
    delta_sum = {delta_sum.seconds + delta.seconds, delta_sum.cpu + delta.cpu, 0};
    state.SetIterationTime(delta.seconds);
  }
  std::filesystem::remove_all(dir);
  state.counters["delta/default_time"] = delta_sum.seconds / plain_sum.seconds;
  state.counters["delta/default_cpu"] = delta_sum.cpu / plain_sum.cpu;
  state.counters["default/delta_size"] = plain.bytes / delta.bytes;
  state.counters["still_default/delta_size"] = size_ratio(frames, Clip::still);
  state.counters["noisy_still_default/delta_size"] = size_ratio(frames, Clip::noisy_still);
}

// 600 frames is about 29 MB of input; 6,000 frames is the default conversion benchmark's movie.
BENCHMARK(DeltaAgainstDefault)->Arg(600)->Arg(6000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
