// -dither on the generated gradient and landscape clips (bench/scenes.h), 60 frames at 160 x 100
// and at 320 x 200 (-large), against ffmpeg's whole-movie palette (palettegen stats_mode=full)
// with its ordered dither (paletteuse dither=bayer, bayer_scale=2) and its error diffusion
// (dither=sierra2_4a), written as GIF, all in the same run. Every result is decoded by ffmpeg and
// measured against the source as ffmpeg decodes it (bench/quality.h): mean PSNR, mean blurred
// PSNR and butteraugli's distance (mean of the first, middle and last frame).
//
// Beside them: the fixed palette with and without -dither; the processor time of -global -dither
// against -global's, medians of five runs taken by turns (also on two noisy clips, where colours
// seldom come again: DitherSpeed); the sizes of -global -dither -delta
// against -global -delta; and -global's PSNR against that of mapping every frame to its nearest
// entry of the same palette (the palette the file carries, searched plainly), which its keep rule
// gives up only where it keeps an entry against grain.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "command.h"
#include "movie.h"
#include "quality.h"
#include "scenes.h"
#include "tool.h"

namespace {

constexpr int frames = 60;

// Processor time (user and system) of a command; throws when it fails.
double cpu_seconds(const std::vector<std::string>& argv) {
  rusage before{}, after{};
  getrusage(RUSAGE_CHILDREN, &before);
  const auto got = fixture::run_command(argv);
  getrusage(RUSAGE_CHILDREN, &after);
  if (got.status != 0) throw std::runtime_error(argv[0] + " failed: " + got.err);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
         seconds(before.ru_stime);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The processor times of -global and of -global -dither, medians of five runs each taken by
// turns, as counters; run gives a run's time with the options.
void time_dither(benchmark::State& state,
                 const std::function<double(std::vector<std::string>)>& run) {
  std::vector<double> plain, dithered;
  for (int round = 0; round < 5; ++round) {
    plain.push_back(run({"-global"}));
    dithered.push_back(run({"-global", "-dither"}));
  }
  state.counters["g_cpu_ms"] = 1e3 * median(plain);
  state.counters["gd_cpu_ms"] = 1e3 * median(dithered);
  state.counters["gd/g_time"] = median(dithered) / median(plain);
}

void Dither(benchmark::State& state, bench::Scene scene, int width, int height) {
  const std::string dir = fixture::temp_dir();
  try {
    const std::string clip = dir + "/clip.avi";
    bench::make_scene(clip, scene, frames, width, height);
    std::vector<std::string> tool = {REELMINT_EXE};
    if (width > 160 || height > 100) tool.push_back("-large");
    auto run = [&](std::vector<std::string> args) {
      std::vector<std::string> argv = tool;
      argv.insert(argv.end(), args.begin(), args.end());
      argv.push_back(clip);
      return cpu_seconds(argv);
    };
    const std::string global = dir + "/clip_global_qz.flc", fixed = dir + "/clip_qz.flc";
    const auto source = bench::decode(clip, width, height, frames);
    std::map<std::string, bench::Frames> got;
    for (auto _ : state) {
      time_dither(state, run);
      got["gd"] = bench::decode(global, width, height, frames);
      run({"-global"});
      got["g"] = bench::decode(global, width, height, frames);
      got["nearest"] = bench::nearest_mapping(source, bench::carried_palette(global));
      run({"-global", "-delta"});
      const auto delta = std::filesystem::file_size(global);
      run({"-global", "-dither", "-delta"});
      const auto dither_delta = std::filesystem::file_size(global);
      state.counters["g_delta_B"] = static_cast<double>(delta);
      state.counters["gd_delta_B"] = static_cast<double>(dither_delta);
      state.counters["gd/g_delta"] = static_cast<double>(dither_delta) / static_cast<double>(delta);
      run({});
      got["f"] = bench::decode(fixed, width, height, frames);
      run({"-dither"});
      got["fd"] = bench::decode(fixed, width, height, frames);
      const std::string png = dir + "/palette.png";
      cpu_seconds({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip, "-vf",
                   "palettegen=stats_mode=full", png});
      for (const auto& [name, how] :
           {std::pair<std::string, std::string>{"bayer", "bayer:bayer_scale=2"},
            {"sierra", "sierra2_4a"}}) {
        const std::string gif = dir + "/" + name + ".gif";
        cpu_seconds({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip, "-i", png, "-lavfi",
                     "paletteuse=dither=" + how, gif});
        got[name] = bench::decode(gif, width, height, frames);
      }
    }
    for (const auto& [name, frames_got] : got) {
      const auto s = bench::scores(source, frames_got);
      state.counters[name + "_dB"] = s.psnr;
      state.counters[name + "_blur_dB"] = s.blurred;
      if (name != "nearest") {
        const auto ba = bench::butteraugli_3(source, frames_got, dir);
        state.counters[name + "_ba"] = (ba[0] + ba[1] + ba[2]) / 3;
      }
    }
    auto c = [&](const std::string& n) { return static_cast<double>(state.counters[n]); };
    state.counters["gd-bayer_blur_dB"] = c("gd_blur_dB") - c("bayer_blur_dB");
    state.counters["gd-sierra_blur_dB"] = c("gd_blur_dB") - c("sierra_blur_dB");
    state.counters["gd_ba/ffmpeg_best"] = c("gd_ba") / std::min(c("bayer_ba"), c("sierra_ba"));
    state.counters["fd-f_blur_dB"] = c("fd_blur_dB") - c("f_blur_dB");
    state.counters["nearest-g_dB"] = c("nearest_dB") - c("g_dB");
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  std::filesystem::remove_all(dir);
}

BENCHMARK_CAPTURE(Dither, gradient_160x100, bench::Scene::gradient, 160, 100)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Dither, landscape_160x100, bench::Scene::landscape, 160, 100)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Dither, gradient_320x200, bench::Scene::gradient, 320, 200)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Dither, landscape_320x200, bench::Scene::landscape, 320, 200)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The processor time of -global -dither against -global's on clips of many colours that seldom
// come again: the noisy zooming fractal and smooth moving colour with grain (bench/movie.h).
void DitherSpeed(benchmark::State& state, bool fractal) {
  const std::string dir = fixture::temp_dir();
  const std::string clip = dir + "/clip.avi";
  if (fractal) {
    bench::make_fractal(clip, frames);
  } else {
    bench::make_movie(clip, frames, bench::Clip::moving);
  }
  try {
    for (auto _ : state) {
      time_dither(state, [&](std::vector<std::string> argv) {
        argv.insert(argv.begin(), REELMINT_EXE);
        argv.push_back(clip);
        return cpu_seconds(argv);
      });
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  std::filesystem::remove_all(dir);
}

BENCHMARK_CAPTURE(DitherSpeed, fractal, true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DitherSpeed, moving_grain, false)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
