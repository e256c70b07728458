// Whole conversions of arbitrary files. The first byte chooses the options (bit 0 -best,
// bit 1 -debug, bit 2 -delta, bit 3 -global, bit 4 -large, bit 5 -dither, bit 7 -scenes) and,
// by bit 6, what the rest is: without it, the AVI file; with it, a recipe for a movie of random
// pixels made here (see made_movie), so that pictures of any size -large allows, up to 4096
// wide, and any content from still to all-changing, are reached by inputs of a few bytes. An output may exist
// only after exit status 0, and then its header must give its length and its frame chunks must
// parse and play; no other file is ever left. A made movie converted with -delta must show the
// very frames, palettes included, of its conversion without -delta.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "flc_reader.h"
#include "riff.h"
#include "run.h"
#include "tool.h"

namespace {

std::string dir;

// Pixels in a made movie's picture at most, and in all its frames: a 4096-wide picture has 16
// rows, where noise's BYTE_RUN data passes the picture's size by more than the delta encoders'
// slack; each input stays quick, and the movie within the file size limit.
constexpr int most_pixels = 65536;
constexpr int most_in_all = 131072;

std::uint32_t mix(std::uint32_t a, std::uint32_t b) {
  std::uint32_t h = a * 0x9E3779B9u ^ b * 0x85EBCA6Bu;
  h = (h ^ (h >> 15)) * 0x2C1B3C6Du;
  return h ^ (h >> 13);
}

// What a recipe asks for: bytes 0-1 the width (1 to 4096), 2-3 the height (1 to 4096, cut to
// most_pixels in all), byte 4 the frames (1 to 8, bits 0-2, fewer where most_in_all asks) and
// the kind of movie (bits 3-4: 24-bit bottom-up, 32-bit, 24-bit top-down, Microsoft Video 1 of
// a width cut to a multiple of 4), byte 5 the share of pixels that change on each frame (0
// still, 255 all), byte 6 bit 0 whether the values are stirred with noise; the rest the
// values, repeated.
struct Recipe {
  int width = 1;
  int height = 1;
  int frames = 1;
  int kind = 0;
  int change = 0;
  bool noisy = false;
  const std::uint8_t* values = nullptr;
  std::size_t count = 0;

  // Whether the unit i (a colour byte, or a block) takes a new value on frame f.
  bool fresh(int f, std::size_t i) const {
    return f == 0 || change == 255 || static_cast<int>(mix(f, i) & 255) < change;
  }
  std::uint8_t value(int f, std::size_t i) const {
    const std::uint8_t v = count ? values[(i + static_cast<std::size_t>(f) * 7919) % count] : 0;
    return static_cast<std::uint8_t>(v ^ (noisy ? mix(~f, i) : 0));
  }
};

Recipe recipe_of(const std::uint8_t* data, std::size_t size) {
  Recipe r;
  if (size < 7) return r;
  r.kind = (data[4] >> 3) & 3;
  r.width = 1 + ((data[0] | data[1] << 8) & 4095);
  if (r.kind == 3) r.width = std::max(4, r.width / 4 * 4);
  r.height = std::min(1 + ((data[2] | data[3] << 8) & 4095), std::max(1, most_pixels / r.width));
  r.frames = std::min(1 + (data[4] & 7), std::max(1, most_in_all / (r.width * r.height)));
  r.change = data[5];
  r.noisy = data[6] & 1;
  r.values = data + 7;
  r.count = size - 7;
  return r;
}

// Video 1 frames: a changed block is an eight-colour block of the values, or a one-colour block
// where a value says so; an unchanged one is skipped.
std::string video_one_frame(const Recipe& r, int f) {
  const std::size_t blocks =
      static_cast<std::size_t>(r.width / 4) * static_cast<std::size_t>((r.height + 3) / 4);
  std::string payload;
  std::size_t k = 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    if (!r.fresh(f, b)) {
      payload += {'\x01', '\x84'};
      continue;
    }
    const bool one = r.value(f, k) & 1;
    auto word = [&](bool top) {
      payload += static_cast<char>(r.value(f, k++));
      payload += static_cast<char>(top ? r.value(f, k++) | 0x80 : r.value(f, k++) & 0x7F);
    };
    if (one) {
      // 0x84 to 0x87 would be a skip.
      payload += static_cast<char>(r.value(f, k++));
      payload += static_cast<char>(0x88 | (r.value(f, k++) & 0x77));
      continue;
    }
    word(false);
    word(true);
    for (int w = 0; w < 7; ++w) word(false);
  }
  return payload;
}

std::string made_movie(const Recipe& r) {
  const int bits[] = {24, 32, 24, 16};
  fixture::Movie m = fixture::stream(r.kind == 3 ? "MSVC" : "DIB ", r.width,
                                     r.kind == 2 ? -r.height : r.height, bits[r.kind]);
  m.frames = r.frames;
  std::string pixels(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height) *
                         static_cast<std::size_t>(bits[r.kind] / 8),
                     '\0');
  for (int f = 0; f < r.frames; ++f) {
    if (r.kind == 3) {
      m.chunks.push_back(fixture::chunk("00dc", video_one_frame(r, f)));
      continue;
    }
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      if (r.fresh(f, i)) pixels[i] = static_cast<char>(r.value(f, i));
    }
    m.chunks.push_back(fixture::chunk("00db", pixels));
  }
  return fixture::avi(m);
}

struct Converted {
  int status = 1;
  std::vector<fixture::Picture> shown;  // nothing without an output
};

// Converts in.avi with the options of the given byte; the output, checked, is removed.
Converted convert(std::uint8_t options) {
  const std::string in = dir + "/in.avi";
  std::vector<std::string> args = {"reelmint", in};
  if (options & 1) args.push_back("-best");
  if (options & 2) args.push_back("-debug");
  if (options & 4) args.push_back("-delta");
  if (options & 16) args.push_back("-large");
  if (options & 8) args.push_back("-global");
  if (options & 32) args.push_back("-dither");
  if (options & 128) args.push_back("-scenes");
  std::ostringstream console, notes;
  Converted c;
  c.status = reelmint::run(args, console, notes, false);
  for (const char* name :
       {"/in_qz.flc", "/in_best_qz.flc", "/in_global_qz.flc", "/in_scenes_qz.flc"}) {
    const std::string path = dir + name;
    if (!std::filesystem::exists(path)) continue;
    if (c.status != 0) __builtin_trap();
    const std::string bytes = fixture::read_file(path);
    auto flc = fixture::parse_flc(bytes);
    if (!flc || flc->file_size != bytes.size()) __builtin_trap();
    try {
      c.shown = fixture::play(*flc);
    } catch (...) {
      __builtin_trap();
    }
    std::filesystem::remove(path);
  }
  return c;
}

bool same(const std::vector<fixture::Picture>& a, const std::vector<fixture::Picture>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& p, const auto& q) {
    return p.pixels == q.pixels && p.palette == q.palette;
  });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dir = fixture::temp_dir();
  // A movie may declare billions of frames; the size limit turns that into a write failure,
  // as the program handles SIGXFSZ itself.
  rlimit lim{1 << 20, 1 << 20};
  setrlimit(RLIMIT_FSIZE, &lim);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string in = dir + "/in.avi";
  const bool made = data[0] & 64;
  {
    std::ofstream f(in, std::ios::binary);
    const std::string movie = made ? made_movie(recipe_of(data + 1, size - 1))
                                   : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    f.write(movie.data(), static_cast<std::streamsize>(movie.size()));
  }
  const Converted c = convert(data[0]);
  // A made movie's output stays well within the file size limit, with -delta or without.
  if (made && (data[0] & 4)) {
    const Converted plain = convert(data[0] & ~4);
    if (plain.status != c.status || !same(plain.shown, c.shown)) __builtin_trap();
  }
  // Nothing else is ever left behind: no temporary file, whatever the run met.
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path() != in) __builtin_trap();
  }
  return 0;
}
