// The default conversion of a long generated movie, timed against `cat movie > /dev/null`
// in the same run, with the tool's peak memory for a short and a long movie, at 160 x 100 and,
// with -large, at 320 x 200; beside it ffmpeg decoding the same movie to 8-bit colour.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "movie.h"

extern char** environ;

namespace {

std::string make_movie(int frames, int width, int height) {
  const std::string path =
      (std::filesystem::temp_directory_path() /
       ("reelmint-bench-" + std::to_string(width) + "-" + std::to_string(frames) + ".avi"))
          .string();
  bench::make_movie(path, frames, bench::Clip::moving, width, height);
  return path;
}

struct Timed {
  double seconds;
  long max_rss_kb;
};

// Runs a command found on the PATH with its output thrown away; nullopt when it cannot be
// started or fails.
std::optional<Timed> try_run(std::vector<std::string> argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return Timed{took.count(), usage.ru_maxrss};
}

Timed run(std::vector<std::string> argv) {
  const auto t = try_run(std::move(argv));
  if (!t) std::abort();
  return *t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2;
}

// Arguments: frame count, width and height; -large for a picture over 160 x 100.
void Conversion(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  const int width = static_cast<int>(state.range(1));
  const int height = static_cast<int>(state.range(2));
  const std::string movie = make_movie(frames, width, height);
  const std::string large = width > bench::W || height > bench::H ? "-large" : "";
  const std::string flc = movie.substr(0, movie.size() - 4) + "_qz.flc";
  const double mb = static_cast<double>(std::filesystem::file_size(movie)) / 1e6;
  std::vector<double> cat, tool;
  long rss = 0;
  for (auto _ : state) {
    cat.push_back(run({"/bin/cat", movie}).seconds);
    std::filesystem::remove(flc);  // each conversion makes a new file
    const Timed t = run(large.empty() ? std::vector<std::string>{REELMINT_EXE, movie}
                                      : std::vector<std::string>{REELMINT_EXE, large, movie});
    tool.push_back(t.seconds);
    rss = std::max(rss, t.max_rss_kb);
    state.SetIterationTime(t.seconds);
  }
  // Medians, as other work on a shared machine may slow the odd run of either.
  state.counters["input_MB"] = mb;
  state.counters["tool_MB/s"] = mb / median(tool);
  state.counters["tool/cat"] = median(tool) / median(cat);
  state.counters["peak_rss_kB"] = static_cast<double>(rss);
  // A few runs suffice: ffmpeg takes many times as long as the tool.
  std::vector<double> ffmpeg;
  for (int i = 0; i < 3; ++i) {
    const auto t = try_run({"ffmpeg", "-nostdin", "-i", movie, "-pix_fmt", "rgb8", "-f", "rawvideo",
                            "-y", "/dev/null"});
    if (!t) break;
    ffmpeg.push_back(t->seconds);
  }
  if (!ffmpeg.empty()) {
    state.counters["tool/ffmpeg"] = median(tool) / median(ffmpeg);
  } else {
    state.SetLabel("ffmpeg not found");
  }
  std::filesystem::remove(movie);
  std::filesystem::remove(flc);
}

// 6,000 frames of 160 x 100 or 1,500 of 320 x 200 are about 290 MB; the short runs show that
// memory does not grow with length.
BENCHMARK(Conversion)
    ->Args({60, bench::W, bench::H})
    ->Args({6000, bench::W, bench::H})
    ->Args({15, 320, 200})
    ->Args({1500, 320, 200})
    ->UseManualTime()
    ->MinTime(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
