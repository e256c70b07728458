// Picture quality against the source, frame by frame, on RGB pictures (top row first, 3 bytes a
// pixel): PSNR; PSNR after a Gaussian blur of sigma 1 (radius 4) of both pictures, which is how
// dithering looks from viewing distance; and butteraugli's distance, a model of what the eye
// sees, by the `butteraugli` program on PNG files that ffmpeg writes.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "command.h"
#include "flc_reader.h"
#include "tool.h"

namespace bench {

struct Frames {
  int width = 0;
  int height = 0;
  std::vector<std::string> rgb;  // each width * height * 3 bytes, top row first
};

// The frames of a movie or picture file as ffmpeg decodes them, at most `most`.
inline Frames decode(const std::string& path, int width, int height, std::size_t most) {
  const auto got =
      fixture::run_command({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "rawvideo",
                            "-pix_fmt", "rgb24", "-fps_mode", "passthrough", "-"});
  if (got.status != 0) throw std::runtime_error("ffmpeg could not decode " + path + got.err);
  Frames f{width, height, {}};
  const std::size_t bytes = std::size_t{3} * static_cast<std::size_t>(width * height);
  for (std::size_t at = 0; at + bytes <= got.out.size() && f.rgb.size() < most; at += bytes) {
    f.rgb.push_back(got.out.substr(at, bytes));
  }
  return f;
}

// PSNR of a mean squared error on 8-bit levels; 100 dB for none.
inline double psnr_of(double mse) {
  return mse == 0 ? 100 : 10 * std::log10(255.0 * 255.0 / mse);
}

inline double psnr(const std::string& want, const std::string& got) {
  double error = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const double d = static_cast<unsigned char>(want[i]) - static_cast<unsigned char>(got[i]);
    error += d * d;
  }
  return psnr_of(error / static_cast<double>(want.size()));
}

// The picture blurred by a Gaussian of sigma 1, 9 taps a direction, the edge pixels repeated
// beyond the edges; kept unrounded.
inline std::vector<double> blurred(const std::string& rgb, int width, int height) {
  std::array<double, 9> tap{};
  double sum = 0;
  for (int k = -4; k <= 4; ++k)
    sum += tap[static_cast<std::size_t>(k + 4)] = std::exp(-k * k / 2.0);
  for (auto& t : tap) t /= sum;
  auto at = [&](int x, int y) {
    return static_cast<std::size_t>(
        3 * (std::clamp(y, 0, height - 1) * width + std::clamp(x, 0, width - 1)));
  };
  std::vector<double> across(rgb.size()), out(rgb.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (std::size_t c = 0; c < 3; ++c) {
        double v = 0;
        for (int k = -4; k <= 4; ++k) {
          v += tap[static_cast<std::size_t>(k + 4)] *
               static_cast<unsigned char>(rgb[at(x + k, y) + c]);
        }
        across[at(x, y) + c] = v;
      }
    }
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (std::size_t c = 0; c < 3; ++c) {
        double v = 0;
        for (int k = -4; k <= 4; ++k)
          v += tap[static_cast<std::size_t>(k + 4)] * across[at(x, y + k) + c];
        out[at(x, y) + c] = v;
      }
    }
  }
  return out;
}

inline double blurred_psnr(const std::string& want, const std::string& got, int width, int height) {
  const auto a = blurred(want, width, height), b = blurred(got, width, height);
  double error = 0;
  for (std::size_t i = 0; i < a.size(); ++i) error += (a[i] - b[i]) * (a[i] - b[i]);
  return psnr_of(error / static_cast<double>(a.size()));
}

// Means over the frames of each frame's PSNR and blurred PSNR.
struct Scores {
  double psnr = 0;
  double blurred = 0;
};

inline Scores scores(const Frames& want, const Frames& got) {
  if (got.rgb.size() != want.rgb.size()) throw std::runtime_error("frame counts differ");
  Scores s;
  for (std::size_t f = 0; f < want.rgb.size(); ++f) {
    s.psnr += psnr(want.rgb[f], got.rgb[f]);
    s.blurred += blurred_psnr(want.rgb[f], got.rgb[f], want.width, want.height);
  }
  s.psnr /= static_cast<double>(want.rgb.size());
  s.blurred /= static_cast<double>(want.rgb.size());
  return s;
}

// A picture written as PNG by ffmpeg.
inline void write_png(const std::string& path, const std::string& rgb, int width, int height) {
  const std::string raw = path + ".rgb";
  fixture::write_file(raw, rgb);
  const auto made = fixture::run_command(
      {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
       std::to_string(width) + "x" + std::to_string(height), "-i", raw, path});
  if (made.status != 0) throw std::runtime_error("ffmpeg could not write " + path + made.err);
}

// butteraugli's distance between two pictures; dir takes the PNG files.
inline double butteraugli(const std::string& want, const std::string& got, int width, int height,
                          const std::string& dir) {
  write_png(dir + "/want.png", want, width, height);
  write_png(dir + "/got.png", got, width, height);
  const auto run = fixture::run_command({"butteraugli", dir + "/want.png", dir + "/got.png"});
  if (run.status != 0) throw std::runtime_error("butteraugli failed: " + run.err);
  return std::stod(run.out);
}

// butteraugli's distances on the first, the middle and the last frame.
inline std::array<double, 3> butteraugli_3(const Frames& want, const Frames& got,
                                           const std::string& dir) {
  const std::size_t n = want.rgb.size();
  std::array<double, 3> d{};
  const std::array<std::size_t, 3> at = {0, n / 2, n - 1};
  for (std::size_t i = 0; i < 3; ++i) {
    d[i] = butteraugli(want.rgb[at[i]], got.rgb[at[i]], want.width, want.height, dir);
  }
  return d;
}

// The palette that the first frame of an FLC file carries, as many entries as it gives.
inline std::vector<fixture::Rgb> carried_palette(const std::string& flc) {
  const auto parsed = fixture::parse_flc(fixture::read_file(flc));
  if (!parsed || parsed->chunks.empty()) throw std::runtime_error("unreadable " + flc);
  for (const auto& sub : parsed->chunks[0].subs) {
    if (sub.type != 4 || sub.body.size() < 4) continue;
    // One packet: skip count, colour count (0 for 256), the colours.
    const std::size_t n =
        static_cast<std::uint8_t>(sub.body[3]) == 0 ? 256 : static_cast<std::uint8_t>(sub.body[3]);
    std::vector<fixture::Rgb> p;
    for (std::size_t i = 0; i < n && 4 + 3 * i + 2 < sub.body.size(); ++i) {
      p.push_back({static_cast<std::uint8_t>(sub.body[4 + 3 * i]),
                   static_cast<std::uint8_t>(sub.body[5 + 3 * i]),
                   static_cast<std::uint8_t>(sub.body[6 + 3 * i])});
    }
    return p;
  }
  throw std::runtime_error("no palette in " + flc);
}

// The source frames, each pixel replaced by its nearest entry (squared distance, the first of
// equals), every entry tried in turn.
inline Frames nearest_mapping(const Frames& source, const std::vector<fixture::Rgb>& p) {
  std::map<std::uint32_t, fixture::Rgb> found;
  Frames out{source.width, source.height, {}};
  for (const std::string& f : source.rgb) {
    std::string mapped(f.size(), '\0');
    for (std::size_t i = 0; i < f.size(); i += 3) {
      const int r = static_cast<std::uint8_t>(f[i]), g = static_cast<std::uint8_t>(f[i + 1]),
                b = static_cast<std::uint8_t>(f[i + 2]);
      const auto key = static_cast<std::uint32_t>(r << 16 | g << 8 | b);
      auto at = found.find(key);
      if (at == found.end()) {
        int best = -1;
        fixture::Rgb pick{};
        for (const auto& e : p) {
          const int d = (e[0] - r) * (e[0] - r) + (e[1] - g) * (e[1] - g) + (e[2] - b) * (e[2] - b);
          if (best < 0 || d < best) {
            best = d;
            pick = e;
          }
        }
        at = found.emplace(key, pick).first;
      }
      for (std::size_t k = 0; k < 3; ++k) mapped[i + k] = static_cast<char>(at->second[k]);
    }
    out.rgb.push_back(std::move(mapped));
  }
  return out;
}

}  // namespace bench
