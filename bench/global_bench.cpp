// -global against ffmpeg's whole-movie palette (palettegen stats_mode=full, then paletteuse
// dither=none, written as GIF) on 160 x 100 clips of 60 frames and many colours: the mean PSNR
// of each one's frames as ffmpeg decodes them, against the source frames as ffmpeg decodes
// them, and the wall time of the tool's run against that of ffmpeg's two runs, medians of
// three; for comparison the PSNR of the fixed palette and of best colour mode too, and that of
// mapping every frame to its nearest entry of -global's palette (which -global's keep rule gives
// up only where it keeps an entry against grain). Also the size
// of -global -delta against the fixed palette's -delta on still clips, and the peak memory of
// -global on a short and a long movie.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "command.h"
#include "movie.h"
#include "quality.h"
#include "riff.h"
#include "tool.h"

namespace {

constexpr int frames = 60;

// ffmpeg's own test patterns, made by ffmpeg.
std::vector<std::string> lavfi(const std::string& source, const std::string& path,
                               bool msvc = false) {
  std::vector<std::string> argv = {"ffmpeg",
                                   "-nostdin",
                                   "-v",
                                   "error",
                                   "-y",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   source,
                                   "-frames:v",
                                   std::to_string(frames)};
  if (msvc) {
    argv.insert(argv.end(), {"-c:v", "msvideo1"});
  } else {
    argv.insert(argv.end(), {"-c:v", "rawvideo", "-pix_fmt", "bgr24"});
  }
  argv.push_back(path);
  return argv;
}

const std::string grain = "testsrc2=size=160x100:rate=15,noise=alls=20:allf=t";

enum class Source { fractal, testsrc, grain, msvc };

std::string make_clip(Source source, const std::string& dir) {
  std::string path = dir + "/clip.avi";
  fixture::Captured made{0, "", ""};
  switch (source) {
    case Source::fractal:
      bench::make_fractal(path, frames);
      break;
    case Source::testsrc:
      made = fixture::run_command(lavfi("testsrc=size=160x100:rate=15", path));
      break;
    case Source::grain:
      made = fixture::run_command(lavfi(grain, path));
      break;
    case Source::msvc:
      made = fixture::run_command(lavfi(grain, path, true));
      break;
  }
  if (made.status != 0) throw std::runtime_error("ffmpeg could not make the clip: " + made.err);
  return path;
}

// Seconds a command takes; throws when it fails.
double timed(const std::vector<std::string>& argv) {
  const auto start = std::chrono::steady_clock::now();
  const auto got = fixture::run_command(argv);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (got.status != 0) throw std::runtime_error(argv[0] + " failed: " + got.err);
  return took.count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Global(benchmark::State& state, Source source) {
  const std::string dir = fixture::temp_dir();
  try {
    const std::string clip = make_clip(source, dir);
    const std::string flc = dir + "/clip_global_qz.flc", png = dir + "/palette.png",
                      gif = dir + "/clip.gif";
    std::vector<double> tool, ffmpeg;
    for (auto _ : state) {
      for (int round = 0; round < 3; ++round) {
        tool.push_back(timed({REELMINT_EXE, "-global", clip}));
        ffmpeg.push_back(timed({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip, "-vf",
                                "palettegen=stats_mode=full", png}) +
                         timed({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip, "-i", png,
                                "-lavfi", "paletteuse=dither=none", gif}));
      }
    }
    auto decoded = [](const std::string& path) {
      return bench::decode(path, bench::W, bench::H, frames);
    };
    auto mean_psnr = [](const bench::Frames& want, const bench::Frames& got) {
      return bench::scores(want, got).psnr;
    };
    const auto source_frames = decoded(clip);
    const double ours = mean_psnr(source_frames, decoded(flc));
    state.counters["nearest_dB"] = mean_psnr(
        source_frames, bench::nearest_mapping(source_frames, bench::carried_palette(flc)));
    timed({REELMINT_EXE, clip});
    state.counters["fixed_dB"] = mean_psnr(source_frames, decoded(dir + "/clip_qz.flc"));
    if (source != Source::msvc) {  // best colour mode takes uncompressed movies only
      timed({REELMINT_EXE, "-best", clip});
      state.counters["best_dB"] = mean_psnr(source_frames, decoded(dir + "/clip_best_qz.flc"));
    }
    const double theirs = mean_psnr(source_frames, decoded(gif));
    state.counters["tool_dB"] = ours;
    state.counters["ffmpeg_dB"] = theirs;
    state.counters["gain_dB"] = ours - theirs;
    state.counters["tool_ms"] = 1e3 * median(tool);
    state.counters["ffmpeg_ms"] = 1e3 * median(ffmpeg);
    state.counters["ffmpeg/tool"] = median(ffmpeg) / median(tool);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  std::filesystem::remove_all(dir);
}

BENCHMARK_CAPTURE(Global, fractal, Source::fractal)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Global, testsrc, Source::testsrc)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Global, testsrc2_grain, Source::grain)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Global, msvc, Source::msvc)->Iterations(1)->Unit(benchmark::kMillisecond);

// File sizes on the still clip with a small moving box, without and with the camera's grain:
// -global -delta against -delta.
void GlobalDeltaStill(benchmark::State& state, bench::Clip kind) {
  const std::string dir = fixture::temp_dir();
  const std::string clip = dir + "/still.avi";
  bench::make_movie(clip, frames, kind);
  for (auto _ : state) {
    fixture::run_tool({"-delta", clip});
    fixture::run_tool({"-global", "-delta", clip});
  }
  const auto fixed = std::filesystem::file_size(dir + "/still_qz.flc");
  const auto global = std::filesystem::file_size(dir + "/still_global_qz.flc");
  state.counters["delta_bytes"] = static_cast<double>(fixed);
  state.counters["global_delta_bytes"] = static_cast<double>(global);
  state.counters["global/fixed"] = static_cast<double>(global) / static_cast<double>(fixed);
  std::filesystem::remove_all(dir);
}

BENCHMARK_CAPTURE(GlobalDeltaStill, still, bench::Clip::still)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GlobalDeltaStill, noisy_still, bench::Clip::noisy_still)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Peak resident memory of -global, and of the default mode beside it, on a generated movie of
// smooth moving colour with grain: the same for 60 frames as for 6,000 (288 MB). GNU time runs
// the tool, as a child started from this large process would count its memory as well.
long peak_kb(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M", REELMINT_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto got = fixture::run_command(argv);
  if (got.status != 0) throw std::runtime_error("the tool or /usr/bin/time failed");
  return std::stol(got.err.substr(got.err.find_last_of('\n', got.err.size() - 2) + 1));
}

void GlobalMemory(benchmark::State& state) {
  const std::string dir = fixture::temp_dir();
  const std::string clip = dir + "/long.avi";
  bench::make_movie(clip, static_cast<int>(state.range(0)), bench::Clip::moving);
  try {
    for (auto _ : state) {
      state.counters["global_rss_kB"] = static_cast<double>(peak_kb({"-global", clip}));
      state.counters["default_rss_kB"] = static_cast<double>(peak_kb({clip}));
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  std::filesystem::remove_all(dir);
}

BENCHMARK(GlobalMemory)->Arg(60)->Arg(6000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
