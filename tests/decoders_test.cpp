// Real decoders must play what we write. Each movie below is converted once per test process;
// ffmpeg, Pillow and GStreamer then decode the FLC file, and every frame they show is compared
// pixel by pixel with what we meant to write: the picture our own FLC reader plays from the file,
// and, independently of the writer, the input's own pixels through the fixed 3-3-2 palette.
//
// What the decoders do with our files (ffmpeg 5.1, Pillow 9.4, GStreamer 1.22):
// - Loop frame (the last frame chunk, not counted in the header): ffmpeg and GStreamer show it
//   as one frame more; Pillow stops at the header's frame count and never shows it.
// - FLI_COPY: GStreamer's flxdec skips it ("Unimplemented chunk type: 0x10"), so such a frame
//   shows whatever it showed before: black until a BYTE_RUN frame has drawn, the last BYTE_RUN
//   picture after that. Only its BYTE_RUN frames are compared.
// - Palettes: Pillow takes the palette of the first frame only and ignores later COLOR_256
//   sub-chunks, so with a palette per frame (-best) only its index images are compared after
//   the first frame. With one palette for the whole movie (-global) every frame is compared.
//   -scenes changes the palette where a scene begins, in a frame whose data may be any kind or
//   none at all (the same indices, other colours): ffmpeg and GStreamer show every change.
// - Width no multiple of 4: ffmpeg reads FLI_COPY rows padded to 4 bytes (and skips a chunk of
//   another size), Pillow reads them packed; all three fill BYTE_RUN lines by the width and pass
//   over the packet count byte, so a line of more than 255 packets, counted 0, plays everywhere.
//   Such pictures are stored as BYTE_RUN data only.
//
// Movies that ffmpeg makes (when it is installed) go through the same checks, against ffmpeg's
// own decode of the movie reduced to the fixed palette.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "ffmpeg_decode.h"
#include "flc_reader.h"
#include "riff.h"
#include "tool.h"

namespace {

using fixture::Flc;
using fixture::Picture;

// Pixel bytes top row first: RGB for a shown frame, one byte per pixel for an index image.
using Bytes = std::string;

constexpr std::uint16_t byte_run = 15;
constexpr std::uint16_t fli_copy = 16;
constexpr std::uint16_t color_256 = 4;

// Blue, green, red and the fourth byte of a 32-bit pixel.
using Pixel = std::array<std::uint8_t, 4>;
using Painter = std::function<Pixel(int x, int y)>;

// One raw frame as an AVI stores it: bottom row first.
std::string raw_frame(int width, int height, int bits, const Painter& paint) {
  std::string raw;
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) {
      const Pixel p = paint(x, height - 1 - row);
      raw.append(reinterpret_cast<const char*>(p.data()), static_cast<std::size_t>(bits / 8));
    }
  }
  return raw;
}

std::uint8_t byte(int v) {
  return static_cast<std::uint8_t>(v & 0xFF);
}

// Bands eight pixels wide whose colours change with row and frame: long runs, so BYTE_RUN.
Painter bands(int frame) {
  return [frame](int x, int y) {
    const int base = x / 8 * 71 + y * 23 + frame * 50;
    return Pixel{byte(base), byte(base + 90), byte(base + 180), byte(x * 37 + y)};
  };
}

// A scrambled colour for every pixel: too few runs, so the encoder gives up and stores a copy.
Painter noise(unsigned seed) {
  return [seed](int x, int y) {
    std::uint32_t h = seed * 0x9E3779B9u ^ static_cast<std::uint32_t>(y * 4099 + x);
    h = (h ^ (h >> 16)) * 0x85EBCA6Bu;
    h = (h ^ (h >> 13)) * 0xC2B2AE35u;
    h ^= h >> 16;
    return Pixel{byte(static_cast<int>(h)), byte(static_cast<int>(h >> 8)),
                 byte(static_cast<int>(h >> 16)), 0};
  };
}

// Every pixel its own colour in a tiny picture.
Painter distinct(int frame) {
  return [frame](int x, int y) {
    return Pixel{byte(x * 60 + frame * 40), byte(y * 100), byte((x + y) * 30 + frame * 70), 0};
  };
}

// Blocks of two colours, which change with the frame's parity, always in the same places.
Painter duo(int frame) {
  return [frame](int x, int y) {
    const bool first = (x / 8 + y / 8) % 2 == 0;
    const int odd = frame % 2 * 200;
    return first ? Pixel{0, byte(odd), 200, 0} : Pixel{byte(200 - odd), byte(odd), 0, 0};
  };
}

struct Case {
  std::string name;
  std::string avi;
  int width;
  int height;
  int bits;
  // The data sub-chunk of each frame chunk, loop frame included, so that each case surely
  // covers what it is here for: C FLI_COPY, R BYTE_RUN of even length, O BYTE_RUN of odd
  // length and its pad byte (! where a sub-chunk is left odd). Empty when not checked.
  std::string kinds;
  // Options besides the file name. -best, -global and -scenes compute their palettes, so our
  // reader's
  // play() is the only reference there.
  std::vector<std::string> options = {};
  // The input's pictures through the fixed palette, when not read from the AVI bytes.
  std::vector<Bytes> input = {};
};

Case movie(const char* name, int width, int height, int bits, const std::vector<Painter>& frames,
           std::string kinds, std::vector<std::string> options = {}) {
  fixture::Movie m;
  m.frames = static_cast<std::int32_t>(frames.size());
  m.width = width;
  m.height = height;
  m.bits = bits;
  for (const auto& paint : frames)
    m.chunks.push_back(fixture::chunk("00db", raw_frame(width, height, bits, paint)));
  return {name, fixture::avi(m), width, height, bits, std::move(kinds), std::move(options)};
}

// The fixed palette's colour of index n.
fixture::Rgb palette_colour(int n) {
  return {byte(36 * (n >> 5)), byte(36 * ((n >> 2) & 7)), byte(85 * (n & 3))};
}

// The fixed palette's colour for a pixel stored as blue, green, red.
fixture::Rgb fixed_colour(std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  return palette_colour((r & 0xE0) | ((g >> 3) & 0x1C) | (b >> 6));
}

// A movie ffmpeg makes from its test picture with the given codec options, converted with -large;
// what it should show is ffmpeg's decode of it reduced to the fixed palette. Nothing when ffmpeg
// cannot make it.
std::optional<Case> ffmpeg_movie(int width, int height, const std::vector<std::string>& codec) {
  const std::string dir = fixture::temp_dir();
  const std::string path = dir + "/m.avi";
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  std::vector<std::string> make = {
      "ffmpeg",    "-nostdin", "-v", "error",
      "-f",        "lavfi",    "-i", "testsrc=size=" + size + ":rate=10",
      "-frames:v", "3"};
  make.insert(make.end(), codec.begin(), codec.end());
  make.push_back(path);
  const bool msvc = codec[1] == "msvideo1";
  if (fixture::run_command(make).status != 0) return std::nullopt;
  const auto decoded = fixture::ffmpeg_indices(path, width, height, msvc);
  if (!decoded) return std::nullopt;
  Case c{"ffmpeg " + size + " " + codec[1],
         fixture::read_file(path),
         width,
         height,
         msvc ? 16 : 24,
         "",
         {"-large"}};
  std::filesystem::remove_all(dir);
  for (const auto& idx : *decoded) {
    Bytes rgb;
    for (const int n : idx) {
      const fixture::Rgb colour = palette_colour(n);
      rgb.append(reinterpret_cast<const char*>(colour.data()), 3);
    }
    c.input.push_back(rgb);
  }
  return c;
}

// One line of alternating pixels in an otherwise plain picture: more than 255 packets in a line
// of BYTE_RUN data that still pays.
Painter busy_line(int frame) {
  return [frame](int x, int y) {
    const int v = y == 1 ? (x % 2) * 200 : 90 + frame * 40;
    return Pixel{byte(v), byte(v), byte(v), 0};
  };
}

// Whether the case asks for an option beyond -best and -debug, which writes no FLI_COPY.
bool no_copies(const Case& c) {
  for (const auto& o : c.options) {
    if (o == "-delta" || o == "-global" || o == "-large" || o == "-dither" || o == "-scenes") {
      return true;
    }
  }
  return false;
}

// "-best", "-global" or "-scenes" where the case computes its palette, else "".
std::string palette_option(const Case& c) {
  for (const auto& o : c.options) {
    if (o == "-best" || o == "-global" || o == "-scenes") return o;
  }
  return "";
}

// Whether the case's pictures are not the input through the fixed palette as the bytes say: a
// computed palette, or dithering. Our reader's play() is then the only reference.
bool computed(const Case& c) {
  return !palette_option(c).empty() ||
         std::find(c.options.begin(), c.options.end(), "-dither") != c.options.end();
}

std::vector<Case> cases() {
  const std::vector<Painter> mixed = {bands(0), noise(1), bands(2), noise(3)};
  std::vector<Case> all = {
      {"sample", fixture::read_file(REELMINT_SOURCE_DIR "/samples/clip.avi"), 160, 100, 24,
       "C" + std::string(12, 'R')},
      movie("copies after frame 0", 32, 20, 24, mixed, "CCRCR"),
      movie("odd BYTE_RUN lengths", 32, 5, 24, {bands(0), bands(1), bands(2)}, "COOO"),
      movie("32-bit pixels", 24, 10, 32, {bands(0), bands(1), bands(2)}, "CRRR"),
      movie("tiny 4x3", 4, 3, 24, {distinct(0), distinct(1), distinct(2)}, "CCCC"),
      // Best mode computes its palettes: our reader's play() is the only reference.
      movie("-best", 32, 20, 24, mixed, "", {"-best"}),
      movie("-global", 32, 20, 24, mixed, "", {"-global"}),
      movie("300 packets in a line", 602, 4, 24, {busy_line(0), busy_line(1), busy_line(2)}, "RRRR",
            {"-large"}),
      movie("odd width, copies stored as BYTE_RUN", 37, 9, 24, mixed, "OOOOO", {"-large"}),
      // With options beyond -best and -debug, BYTE_RUN stands in for every copy, so that
      // GStreamer shows every frame: noise, where run-length coding gives up, and a still clip.
      movie("noisy, -large", 32, 20, 24, {noise(1), noise(2), noise(3)}, "RRRR", {"-large"}),
      movie("noisy, -delta", 32, 20, 24, {noise(1), noise(2), noise(2)}, "", {"-delta"}),
      movie("noisy, -global -delta", 32, 20, 24, {noise(1), noise(2), noise(3)}, "",
            {"-global", "-delta"}),
      movie("still, -delta", 32, 20, 24, {bands(0), bands(0), bands(0)}, "", {"-delta"}),
      movie("still, -global", 32, 20, 24, {noise(4), noise(4)}, "RRR", {"-global"}),
      movie("-best -delta", 32, 20, 24, mixed, "", {"-best", "-delta"}),
      movie("-dither", 32, 20, 24, mixed, "", {"-dither"}),
      movie("-global -dither -delta", 32, 20, 24, mixed, "", {"-global", "-dither", "-delta"}),
      movie("-best -dither", 32, 20, 24, mixed, "", {"-best", "-dither"}),
      // A palette for each scene, the loop frame bringing the first back; scenes of two colours
      // in the same places, whose frames with -delta hold a palette alone.
      movie("-scenes", 32, 20, 24, mixed, "", {"-scenes"}),
      movie("-scenes -dither -delta", 32, 20, 24, mixed, "", {"-scenes", "-dither", "-delta"}),
      movie("-scenes -delta, palettes alone", 32, 20, 24, {duo(0), duo(1), duo(1), duo(0)}, "",
            {"-scenes", "-delta"}),
  };
  if (fixture::can_run({"ffmpeg", "-version"})) {
    const std::vector<std::string> raw = {"-c:v", "rawvideo", "-pix_fmt", "bgr24"};
    for (auto c : {ffmpeg_movie(320, 200, raw), ffmpeg_movie(330, 190, raw),
                   ffmpeg_movie(320, 240, {"-c:v", "msvideo1"})}) {
      if (c) all.push_back(std::move(*c));
    }
  }
  return all;
}

// What the movie's frames should show with the fixed palette, read straight from the AVI bytes:
// every video chunk of stream 0, wherever its list is.
std::vector<Bytes> fixed_palette_pictures(const std::string& avi, int width, int height, int bits) {
  const std::size_t stride = static_cast<std::size_t>(bits / 8);
  const std::size_t row_bytes = stride * static_cast<std::size_t>(width);
  std::vector<Bytes> pictures;
  std::size_t at = 12;
  while (at + 8 <= avi.size()) {
    const std::string id = avi.substr(at, 4);
    const std::size_t size = fixture::le32(avi, at + 4);
    if (id == "LIST") {
      at += 12;  // into the list
      continue;
    }
    if (id == "00db" || id == "00dc") {
      Bytes rgb;
      for (int y = 0; y < height; ++y) {
        const std::size_t row = at + 8 + static_cast<std::size_t>(height - 1 - y) * row_bytes;
        for (int x = 0; x < width; ++x) {
          const std::size_t p = row + static_cast<std::size_t>(x) * stride;
          const auto c =
              fixed_colour(static_cast<std::uint8_t>(avi[p]), static_cast<std::uint8_t>(avi[p + 1]),
                           static_cast<std::uint8_t>(avi[p + 2]));
          rgb.append(reinterpret_cast<const char*>(c.data()), 3);
        }
      }
      pictures.push_back(rgb);
    }
    at += 8 + size + (size & 1);
  }
  return pictures;
}

Bytes as_bytes(const std::vector<fixture::Rgb>& rgb) {
  Bytes b;
  for (const auto& c : rgb) b.append(reinterpret_cast<const char*>(c.data()), 3);
  return b;
}

// Equal pictures, or where they first differ.
::testing::AssertionResult same_pixels(const Bytes& want, const Bytes& got, int width,
                                       std::size_t pixel_bytes = 3) {
  if (want == got) return ::testing::AssertionSuccess();
  if (want.size() != got.size()) {
    return ::testing::AssertionFailure() << got.size() << " bytes instead of " << want.size();
  }
  std::size_t i = 0;
  while (want[i] == got[i]) ++i;
  const std::size_t pixel = i / pixel_bytes;
  auto show = [&](const Bytes& b) {
    std::string s;
    for (std::size_t k = 0; k < pixel_bytes; ++k) {
      s += (k ? "," : "") + std::to_string(static_cast<std::uint8_t>(b[pixel * pixel_bytes + k]));
    }
    return s;
  };
  return ::testing::AssertionFailure() << "pixel (" << pixel % static_cast<std::size_t>(width)
                                       << ", " << pixel / static_cast<std::size_t>(width) << ") is "
                                       << show(got) << " instead of " << show(want);
}

std::uint16_t data_type(const fixture::FrameChunk& c) {
  return c.subs.back().type;
}

bool has_palette(const fixture::FrameChunk& c) {
  for (const auto& s : c.subs) {
    if (s.type == color_256) return true;
  }
  return false;
}

std::string kinds(const Flc& flc) {
  std::string k;
  for (const auto& c : flc.chunks) {
    const auto& data = c.subs.back();
    if (data.type == fli_copy) {
      k += 'C';
    } else if (data.type == byte_run) {
      // Data of odd length is followed by a pad byte, without which it decodes as well.
      const std::string unpadded = data.body.substr(0, data.body.size() - 1);
      const bool odd = !data.body.empty() &&
                       fixture::decode_byte_run(unpadded, flc.width, flc.height).has_value();
      k += data.body.size() % 2 ? '!' : odd ? 'O' : 'R';
    } else {
      k += '?';
    }
  }
  return k;
}

struct Converted {
  const Case* c = nullptr;
  fixture::Result run;
  std::string dir;
  std::string flc_path;
  std::optional<Flc> flc;
  std::vector<Picture> played;  // our reader's play() of the file
  std::vector<Bytes> meant;     // the same pictures as RGB
  std::vector<Bytes> input;     // the input's pictures, loop frame included; empty with an option
};

struct Conversions {
  std::vector<Case> cases = ::cases();
  std::vector<Converted> all;
  Conversions() {
    for (const auto& c : cases) {
      Converted v;
      v.c = &c;
      v.dir = fixture::temp_dir();
      fixture::write_file(v.dir + "/movie.avi", c.avi);
      std::vector<std::string> args = c.options;
      args.push_back("movie.avi");
      const std::string option = palette_option(c);
      v.run = fixture::run_tool(args, {v.dir});
      v.flc_path = v.dir + "/movie" + (option.empty() ? "" : "_" + option.substr(1)) + "_qz.flc";
      v.flc = fixture::parse_flc(fixture::read_file(v.flc_path));
      if (v.flc) {
        v.played = fixture::play(*v.flc);
        for (const auto& p : v.played) v.meant.push_back(as_bytes(p.rgb()));
        if (!computed(c)) {
          v.input =
              !c.input.empty() ? c.input : fixed_palette_pictures(c.avi, c.width, c.height, c.bits);
          if (!v.input.empty()) v.input.push_back(v.input.front());  // the loop frame
        }
      }
      all.push_back(std::move(v));
    }
  }
  ~Conversions() {
    std::error_code ec;
    for (const auto& v : all) std::filesystem::remove_all(v.dir, ec);
  }
};

// Each test process converts the movies once.
const std::vector<Converted>& conversions() {
  static const Conversions once;
  return once.all;
}

::testing::AssertionResult converted(const Converted& v) {
  if (v.run.status != 0) return ::testing::AssertionFailure() << "exit status " << v.run.status;
  if (!v.flc) return ::testing::AssertionFailure() << "no readable FLC file at " << v.flc_path;
  if (v.flc->width != v.c->width || v.flc->height != v.c->height) {
    return ::testing::AssertionFailure() << "FLC of " << v.flc->width << "x" << v.flc->height;
  }
  return ::testing::AssertionSuccess();
}

// A decoded frame against what we meant to write and, without an option, against the input.
void expect_frame(const Converted& v, std::size_t i, const Bytes& got) {
  EXPECT_TRUE(same_pixels(v.meant[i], got, v.c->width)) << "frame " << i << " vs our reader";
  if (!v.input.empty()) {
    EXPECT_TRUE(same_pixels(v.input[i], got, v.c->width)) << "frame " << i << " vs the input";
  }
}

std::vector<Bytes> split(const std::string& bytes, std::size_t size) {
  std::vector<Bytes> frames;
  for (std::size_t at = 0; at + size <= bytes.size(); at += size)
    frames.push_back(bytes.substr(at, size));
  return frames;
}

std::size_t rgb_size(const Converted& v) {
  return 3 * static_cast<std::size_t>(v.c->width) * static_cast<std::size_t>(v.c->height);
}

TEST(Decoders, OurReaderPlaysTheInputsPictures) {
  for (const auto& v : conversions()) {
    SCOPED_TRACE(v.c->name);
    ASSERT_TRUE(converted(v));
    ASSERT_EQ(v.flc->chunks.size(), v.flc->frames + 1u);  // the movie's frames and the loop frame
    if (!v.c->kinds.empty()) {
      EXPECT_EQ(kinds(*v.flc), v.c->kinds);
    }
    // Every chunk starts on an even offset: no chunk or sub-chunk has an odd length.
    for (const auto& c : v.flc->chunks) {
      EXPECT_EQ(c.size % 2, 0u) << "frame chunk at " << c.offset;
      for (const auto& sub : c.subs) EXPECT_EQ(sub.size % 2, 0u) << "in frame at " << c.offset;
      if (no_copies(*v.c)) {
        EXPECT_NE(data_type(c), fli_copy) << "frame at " << c.offset;
      }
    }
    if (computed(*v.c)) continue;
    ASSERT_EQ(v.input.size(), v.meant.size());
    for (std::size_t i = 0; i < v.meant.size(); ++i) {
      EXPECT_TRUE(same_pixels(v.input[i], v.meant[i], v.c->width)) << "frame " << i;
    }
  }
}

TEST(Decoders, FfmpegShowsEveryFrameChunk) {
  if (!fixture::can_run({"ffmpeg", "-version"})) {
    GTEST_SKIP() << "ffmpeg not found: install the Debian package ffmpeg";
  }
  for (const auto& v : conversions()) {
    SCOPED_TRACE(v.c->name);
    ASSERT_TRUE(converted(v));
    const auto got =
        fixture::run_command({"ffmpeg", "-nostdin", "-v", "error", "-i", v.flc_path, "-f",
                              "rawvideo", "-pix_fmt", "rgb24", "-fps_mode", "passthrough", "-"});
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, "");
    ASSERT_EQ(got.out.size() % rgb_size(v), 0u);
    const auto frames = split(got.out, rgb_size(v));
    ASSERT_EQ(frames.size(), v.flc->chunks.size());  // the loop frame is one frame more
    for (std::size_t i = 0; i < frames.size(); ++i) expect_frame(v, i, frames[i]);
  }
}

TEST(Decoders, PillowShowsTheCountedFrames) {
  if (!fixture::can_run({"/usr/bin/python3", "-c", "import PIL.FliImagePlugin"})) {
    GTEST_SKIP() << "Pillow not found for /usr/bin/python3: install the Debian package python3-pil";
  }
  for (const auto& v : conversions()) {
    SCOPED_TRACE(v.c->name);
    ASSERT_TRUE(converted(v));
    const auto got = fixture::run_command(
        {"/usr/bin/python3", REELMINT_SOURCE_DIR "/tests/pillow_frames.py", v.flc_path});
    ASSERT_EQ(got.status, 0) << got.err;
    // Per frame, the index image and then the RGB picture.
    const std::size_t area = rgb_size(v) / 3;
    ASSERT_EQ(got.out.size() % (4 * area), 0u);
    const auto frames = split(got.out, 4 * area);
    ASSERT_EQ(frames.size(), v.flc->frames);  // the loop frame stays hidden
    bool later_palettes = false;
    for (std::size_t i = 1; i < v.flc->chunks.size(); ++i) {
      later_palettes = later_palettes || has_palette(v.flc->chunks[i]);
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const Bytes index = frames[i].substr(0, area);
      const Bytes want(v.played[i].pixels.begin(), v.played[i].pixels.end());
      EXPECT_TRUE(same_pixels(want, index, v.c->width, 1)) << "index image of frame " << i;
      if (i == 0 || !later_palettes) expect_frame(v, i, frames[i].substr(area));
    }
  }
}

// GStreamer shows every frame where the file holds no FLI_COPY, which it skips.
TEST(Decoders, GstreamerShowsByteRunFrames) {
  if (!fixture::can_run({"gst-launch-1.0", "--version"}) ||
      !fixture::can_run({"gst-inspect-1.0", "--exists", "flxdec"})) {
    GTEST_SKIP() << "GStreamer's flxdec not found: install the Debian packages "
                    "gstreamer1.0-tools and gstreamer1.0-plugins-good";
  }
  for (const auto& v : conversions()) {
    SCOPED_TRACE(v.c->name);
    ASSERT_TRUE(converted(v));
    const std::string out = v.dir + "/gstreamer.rgb";
    // flxdec reads the file header in one call and frame chunks only from the next buffer on:
    // a file that fits whole into filesrc's first buffer (4096 bytes) gives no frame at all.
    // A first buffer of just the 128-byte header avoids that.
    const auto got =
        fixture::run_command({"gst-launch-1.0", "-q", "filesrc", "location=" + v.flc_path,
                              "blocksize=128", "!", "flxdec", "!", "videoconvert", "!",
                              "video/x-raw,format=RGB", "!", "filesink", "location=" + out});
    ASSERT_EQ(got.status, 0) << got.err;
    // GStreamer's RGB rows start on 4-byte boundaries.
    const std::string padded = fixture::read_file(out);
    const std::size_t row = 3 * static_cast<std::size_t>(v.c->width);
    const std::size_t stride = (row + 3) / 4 * 4;
    std::string decoded;
    for (std::size_t at = 0; at + row <= padded.size(); at += stride)
      decoded += padded.substr(at, row);
    ASSERT_EQ(padded.size() % stride, 0u);
    ASSERT_EQ(decoded.size() % rgb_size(v), 0u);
    const auto frames = split(decoded, rgb_size(v));
    ASSERT_EQ(frames.size(), v.flc->chunks.size());  // the loop frame is one frame more
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (no_copies(*v.c)) {
        ASSERT_NE(data_type(v.flc->chunks[i]), fli_copy) << "frame " << i;
      }
      if (no_copies(*v.c) || data_type(v.flc->chunks[i]) == byte_run) {
        expect_frame(v, i, frames[i]);
      }
    }
  }
}

}  // namespace
