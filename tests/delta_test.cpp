// Delta frames. The DELTA_FLC and DELTA_FLI encoders round-trip through our FLC reader on
// pictures built to stress them; FLC files of such pictures, any width, play in ffmpeg, Pillow
// and GStreamer; and whole -delta conversions play in all three exactly as the default
// conversion of the same movie does, never larger, frame by frame.
//
// What the decoders do with delta frames (ffmpeg 5.1, Pillow 9.4, GStreamer 1.22):
// - GStreamer's flxdec skips FLI_COPY, so the deltas after a copy land on its stale picture:
//   its frames are compared with our reader's play() of the file with every FLI_COPY left out.
// - DELTA_FLC's last-byte opcode, which sets the last pixel of a line of odd width, plays
//   right in Pillow only: ffmpeg shows that column as it was (it writes the pixel at the end
//   of its padded row) and GStreamer stops with "Could not decode chunk". The tool's widths
//   are multiples of 4 and never need the opcode.
// - ffmpeg refuses FLI_COPY for a width that is no multiple of 4, and GStreamer pads its RGB
//   rows to a multiple of 4 bytes.
// - Pillow shows the first palette only (see decoders_test.cpp): with later palettes only its
//   index images are compared.
#include "delta.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "avi.h"
#include "colour.h"
#include "command.h"
#include "fileio.h"
#include "flc.h"
#include "flc_reader.h"
#include "floor.h"
#include "reference.h"
#include "riff.h"
#include "tool.h"

namespace {

namespace fs = std::filesystem;
using Image = std::vector<std::uint8_t>;
using fixture::Flc;

std::uint8_t scramble(unsigned seed, unsigned i) {
  std::uint32_t h = seed * 0x9E3779B9u ^ i * 0x85EBCA6Bu;
  h = (h ^ (h >> 15)) * 0x2C1B3C6Du;
  return static_cast<std::uint8_t>(h ^ (h >> 13));
}

Image noise(int width, int height, unsigned seed) {
  Image img(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (std::size_t i = 0; i < img.size(); ++i) img[i] = scramble(seed, static_cast<unsigned>(i));
  return img;
}

// Every pixel for which pick(x, y) holds gets a new value.
Image changed(Image img, int width, const std::function<bool(int x, int y)>& pick,
              std::uint8_t v = 0) {
  for (std::size_t i = 0; i < img.size(); ++i) {
    const int x = static_cast<int>(i % static_cast<std::size_t>(width));
    const int y = static_cast<int>(i / static_cast<std::size_t>(width));
    if (pick(x, y)) img[i] = v ? v : static_cast<std::uint8_t>(img[i] ^ 0xA5);
  }
  return img;
}

// A change from prev to cur; fli_fits is false where DELTA_FLI cannot hold it.
struct Pair {
  std::string name;
  int width;
  int height;
  Image prev;
  Image cur;
  bool fli_fits = true;
};

std::vector<Pair> pairs() {
  std::vector<Pair> p;
  for (int w = 1; w <= 9; ++w) {
    for (int x : {0, w / 2, w - 1}) {
      for (int y : {0, 2}) {
        const Image prev = noise(w, 3, static_cast<unsigned>(w));
        p.push_back({"pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") of width " +
                         std::to_string(w),
                     w, 3, prev,
                     changed(prev, w, [&](int px, int py) { return px == x && py == y; })});
      }
    }
  }
  for (int w : {6, 7}) {
    const Image prev = noise(w, 5, 7);
    const std::string width = " of width " + std::to_string(w);
    p.push_back(
        {"first column" + width, w, 5, prev, changed(prev, w, [](int x, int) { return x == 0; })});
    p.push_back({"last column" + width, w, 5, prev,
                 changed(prev, w, [w](int x, int) { return x == w - 1; })});
    p.push_back({"first and last columns" + width, w, 5, prev,
                 changed(prev, w, [w](int x, int) { return x == 0 || x == w - 1; })});
  }
  const Image wide = noise(701, 2, 9);
  p.push_back({"run of 600 pixels", 701, 2, wide,
               changed(
                   wide, 701, [](int x, int y) { return y == 1 && x >= 50 && x < 650; }, 7)});
  p.push_back({"literal of 300 pixels", 701, 2, wide,
               changed(wide, 701, [](int x, int y) { return y == 0 && x >= 3 && x < 303; })});
  p.push_back({"gaps of over 255 pixels", 701, 2, wide,
               changed(wide, 701, [](int x, int) { return x == 0 || x == 300 || x == 700; })});
  // Lines of many packets. One packet per change would be 275 at width 1101, more than
  // DELTA_FLI's count byte holds; DELTA_FLC's count word takes the 334 of width 2000.
  for (const auto& [w, step] : {std::pair{160, 2}, {160, 4}, {1101, 4}, {2000, 6}}) {
    const Image prev = noise(w, 3, 11);
    p.push_back({"changes " + std::to_string(step) + " pixels apart in width " + std::to_string(w),
                 w, 3, prev,
                 changed(prev, w, [step](int x, int y) { return y == 1 && x % step == 1; })});
  }
  // Over 255 packets of 127 pixels: more than DELTA_FLI's packet count holds.
  const Image vast = noise(40000, 1, 13);
  p.push_back({"every other pixel of width 40000", 40000, 1, vast,
               changed(vast, 40000, [](int x, int) { return x % 2 == 0; }), false});
  // More than one skip opcode's 16384 lines.
  const Image tall = noise(3, 20000, 17);
  p.push_back({"last line of 20000", 3, 20000, tall,
               changed(tall, 3, [](int, int y) { return y == 19999; })});
  p.push_back({"unchanged", 8, 4, noise(8, 4, 19), noise(8, 4, 19)});
  p.push_back({"everything", 10, 6, noise(10, 6, 21), noise(10, 6, 22)});
  p.push_back({"uniform to uniform", 12, 3, Image(36, 1), Image(36, 2)});
  // Sparse and dense scattered changes over small pictures of every width.
  for (int w = 1; w <= 13; ++w) {
    for (unsigned density : {16u, 64u, 160u, 240u}) {
      const int h = 1 + w % 5;
      const Image prev = noise(w, h, static_cast<unsigned>(w) * 31);
      const Image cur = changed(prev, w, [&](int x, int y) {
        return scramble(density + static_cast<unsigned>(w), static_cast<unsigned>(y * w + x)) <
               density;
      });
      p.push_back({"scattered " + std::to_string(density) + "/256 of " + std::to_string(w) + "x" +
                       std::to_string(h),
                   w, h, prev, cur});
    }
  }
  return p;
}

using Encode = int (*)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, int, int, int,
                       bool);
using Apply = bool (*)(const std::string&, Image&, int, int);

struct Kind {
  const char* name;
  Encode encode;
  Apply apply;
};

const Kind kinds[] = {
    {"DELTA_FLC", reelmint::encode_delta_flc, fixture::apply_delta_flc},
    {"DELTA_FLI", reelmint::encode_delta_fli, fixture::apply_delta_fli},
};

// The encoder's data with the given bound, in a buffer of just the room it asks for, so that
// the sanitizers catch a write past it; nullopt when it gives up.
std::optional<std::string> encode(const Kind& k, const Pair& p, int bound,
                                  bool wide = reelmint::wide_available()) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(bound + reelmint::delta_slack));
  const int n = k.encode(p.prev.data(), p.cur.data(), out.data(), p.width, p.height, bound, wide);
  if (n < 0) return std::nullopt;
  EXPECT_LT(n, bound);
  return std::string(out.begin(), out.begin() + n);
}

// A bound no data of the pair can reach: at most four bytes a pixel (a one-pixel line that
// changes costs four), plus the header.
int no_bound(const Pair& p) {
  return 4 * p.width * p.height + 64;
}

TEST(Delta, EncodersRoundTrip) {
  for (const auto& p : pairs()) {
    for (const auto& k : kinds) {
      SCOPED_TRACE(std::string(k.name) + ", " + p.name);
      const auto data = encode(k, p, no_bound(p));
      if (&k == &kinds[1] && !p.fli_fits) {
        EXPECT_FALSE(data);
        continue;
      }
      ASSERT_TRUE(data);
      Image img = p.prev;
      ASSERT_TRUE(k.apply(*data, img, p.width, p.height));
      EXPECT_TRUE(img == p.cur);
    }
  }
}

TEST(Delta, EncodersGiveUpAtTheirBound) {
  for (const auto& p : pairs()) {
    for (const auto& k : kinds) {
      SCOPED_TRACE(std::string(k.name) + ", " + p.name);
      const auto data = encode(k, p, no_bound(p));
      if (!data) continue;
      const int n = static_cast<int>(data->size());
      EXPECT_EQ(encode(k, p, n + 1), data);
      for (int bound : {n, n - 1, n / 2, 2, 0}) EXPECT_FALSE(encode(k, p, bound)) << bound;
    }
  }
}

// Moving colour fields, as a camera gives: runs of a few values whose edges shift between the
// pictures, with grain in a few pixels.
std::vector<Pair> moving_pairs() {
  std::vector<Pair> p;
  for (int w : {1, 2, 5, 63, 64, 65, 127, 130, 160, 257}) {
    for (int shift : {1, 2, 3, 7}) {
      const int h = 4;
      const auto field = [w, h](int t, unsigned seed) {
        Image img(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            const auto i = static_cast<unsigned>(y * w + x);
            const int grain = scramble(seed, i) < 20 ? 1 : 0;
            img[i] = static_cast<std::uint8_t>(((x + t) / (3 + y) + y + grain) % 5);
          }
        }
        return img;
      };
      p.push_back({"fields moving " + std::to_string(shift) + " in width " + std::to_string(w), w,
                   h, field(0, 1), field(shift, static_cast<unsigned>(shift) + 1)});
    }
  }
  return p;
}

// Lines where literals end in every way: changes from sparse to every pixel, changed pixels
// that repeat the one before them from never to most often, pictures of two values (where an
// unchanged pixel often repeats the one before) and of any, widths around 64 and 127 units and
// up to the widest -large allows.
std::vector<Pair> literal_pairs() {
  std::vector<Pair> p;
  for (int w : {1, 2, 3, 8, 63, 64, 65, 66, 126, 127, 128, 129, 190, 255, 256, 257, 1280, 4096}) {
    for (unsigned change : {96u, 192u, 240u, 256u}) {
      for (unsigned repeat : {0u, 96u, 192u}) {
        for (const std::uint8_t values : {0xFF, 1}) {
          const int h = 2;
          Image prev = noise(w, h, static_cast<unsigned>(w) + change);
          for (auto& v : prev) v &= values;
          Image cur = prev;
          for (std::size_t i = 0; i < cur.size(); ++i) {
            const auto k = static_cast<unsigned>(i);
            if (scramble(change, k) >= change) continue;
            const bool again =
                i % static_cast<std::size_t>(w) != 0 && scramble(repeat + 1, k) < repeat;
            cur[i] = again ? cur[i - 1]
                           : static_cast<std::uint8_t>(prev[i] ^ (1 + scramble(7, k) % values));
          }
          p.push_back({"change " + std::to_string(change) + "/256, repeats " +
                           std::to_string(repeat) + "/256, values " + std::to_string(values + 1) +
                           ", width " + std::to_string(w),
                       w, h, prev, cur});
        }
      }
    }
  }
  return p;
}

// The AVX-512 search for where literals end gives the data of the search unit by unit, whole
// or given up alike.
TEST(Delta, WideLiteralsEndWhereThePlainOnesDo) {
  if (!reelmint::wide_available()) GTEST_SKIP() << "no AVX-512 on this machine";
  auto all = literal_pairs();
  for (auto& p : pairs()) all.push_back(std::move(p));
  for (auto& p : moving_pairs()) all.push_back(std::move(p));
  for (const auto& p : all) {
    for (const auto& k : kinds) {
      SCOPED_TRACE(std::string(k.name) + ", " + p.name);
      const auto plain = encode(k, p, no_bound(p), false);
      ASSERT_EQ(encode(k, p, no_bound(p), true), plain);
      if (plain) {
        const int n = static_cast<int>(plain->size());
        EXPECT_EQ(encode(k, p, n / 2 + 1, true), encode(k, p, n / 2 + 1, false));
      }
    }
  }
}

// The lower bounds on a delta's length: the encoders never give less, so that a try whose bound
// reaches the best so far would have given up; the plain and AVX-512 mask forms give the same;
// a search told to stop at enough is only cut short at or beyond it. DELTA_FLC's, worked out
// closely, finds the cheapest packets as a search pixel by pixel does; DELTA_FLI's, the quick
// one, never more.
TEST(Delta, FloorsAreTheCheapestPacketsAndNoMore) {
  using Floor = long (*)(const std::uint8_t*, const std::uint8_t*, int, int, long, bool);
  using Plain = long (*)(const std::uint8_t*, const std::uint8_t*, int, int);
  const struct {
    const Kind& kind;
    Floor floor;
    Plain plain;
    bool closest;
  } floors[] = {{kinds[0], reelmint::delta_flc_floor, reference::delta_flc_floor, true},
                {kinds[1], reelmint::delta_fli_floor, reference::delta_fli_floor, false}};
  auto all = pairs();
  for (auto& p : moving_pairs()) all.push_back(std::move(p));
  for (const auto& p : all) {
    for (const auto& f : floors) {
      SCOPED_TRACE(std::string(f.kind.name) + ", " + p.name);
      const auto* prev = p.prev.data();
      const auto* cur = p.cur.data();
      const long least = f.plain(prev, cur, p.width, p.height);
      if (const auto data = encode(f.kind, p, no_bound(p))) {
        EXPECT_LE(least, static_cast<long>(data->size()));
      }
      const long whole = f.floor(prev, cur, p.width, p.height, LONG_MAX, false);
      if (f.closest) {
        EXPECT_EQ(whole, least);
      } else {
        EXPECT_LE(whole, least);
      }
      for (const bool wide : {false, reelmint::wide_available()}) {
        EXPECT_EQ(f.floor(prev, cur, p.width, p.height, LONG_MAX, wide), whole) << wide;
        for (const long enough : {0L, whole / 2, whole - 1, whole, whole + 1}) {
          const long cut = f.floor(prev, cur, p.width, p.height, enough, wide);
          EXPECT_LE(cut, whole) << enough << wide;
          if (cut < enough) {
            EXPECT_EQ(cut, whole) << enough << wide;
          }
        }
      }
    }
  }
}

// DELTA_FLI's coding told what the lines from each on take at least gives up where its data
// would reach the bound, and only there: the same data or the same -1 as without, at every bound
// around the data's length, and the lengths from each line on never above what the data's lines
// take.
TEST(Delta, FliCodingGivesUpByTheLinesLeft) {
  auto all = pairs();
  for (auto& p : moving_pairs()) all.push_back(std::move(p));
  for (const auto& p : all) {
    SCOPED_TRACE(p.name);
    const auto* prev = p.prev.data();
    const auto* cur = p.cur.data();
    const int size = no_bound(p);
    std::vector<long> rest(static_cast<std::size_t>(p.height) + 1);
    const long floor = reelmint::delta_fli_floor(prev, cur, p.width, p.height, LONG_MAX,
                                                 reelmint::wide_available(), rest.data());
    EXPECT_EQ(rest[0] + 4, floor);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size + reelmint::delta_slack));
    const int n = reelmint::encode_delta_fli(prev, cur, out.data(), p.width, p.height, size);
    if (n < 0) continue;  // more packets on a line than the format holds
    for (const int bound : {1, n / 2, n - 1, n, n + 1, size}) {
      std::vector<std::uint8_t> with(out.size()), without(out.size());
      const int a =
          reelmint::encode_delta_fli(prev, cur, with.data(), p.width, p.height, bound, rest.data());
      const int b = reelmint::encode_delta_fli(prev, cur, without.data(), p.width, p.height, bound);
      ASSERT_EQ(a, b) << bound;
      if (a >= 0) {
        EXPECT_TRUE(std::equal(with.begin(), with.begin() + a, without.begin())) << bound;
      }
    }
  }
}

TEST(Delta, EncodersWriteTheFormatsBytes) {
  const struct {
    const char* name;
    int width;
    int height;
    Image cur;
    std::string flc, fli;
  } cases[] = {
      {"unchanged", 4, 2, Image(8, 0), {0, 0}, {0, 0, 0, 0}},
      // Lines 0 and 1 skipped in one opcode (-2), then the last-byte opcode, then no packets.
      {"last pixel of an odd width",
       5,
       3,
       changed(
           Image(15, 0), 5, [](int x, int y) { return x == 4 && y == 2; }, 9),
       {1, 0, '\xFE', '\xFF', 9, '\x80', 0, 0},
       {2, 0, 1, 0, 1, 4, 1, 9}},
      // Skip 2 pixels, then one word (or pixel) repeated: count -2 (-4 pixels for DELTA_FLI).
      {"run",
       8,
       1,
       {0, 0, 7, 7, 7, 7, 0, 0},
       {1, 0, 1, 0, 2, '\xFE', 7, 7},
       {0, 0, 1, 0, 1, 2, '\xFC', 7}},
      {"literal",
       6,
       1,
       {1, 2, 3, 4, 5, 6},
       {1, 0, 1, 0, 0, 3, 1, 2, 3, 4, 5, 6},
       {0, 0, 1, 0, 1, 0, 6, 1, 2, 3, 4, 5, 6}},
      // A gap of one word goes into the literal, as does one of one pixel; one of three pixels
      // starts a new packet.
      {"gaps",
       8,
       1,
       {1, 0, 2, 0, 0, 0, 3, 0},
       {1, 0, 1, 0, 0, 4, 1, 0, 2, 0, 0, 0, 3, 0},
       {0, 0, 1, 0, 2, 0, 3, 1, 0, 2, 3, 1, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Pair p{c.name, c.width, c.height, Image(c.cur.size(), 0), c.cur};
    EXPECT_EQ(encode(kinds[0], p, 100), c.flc);
    EXPECT_EQ(encode(kinds[1], p, 100), c.fli);
  }
}

// Pixel bytes, top row first: RGB for a shown frame, one byte per pixel for an index image.
using Bytes = std::string;

Bytes rgb(const fixture::Picture& p) {
  Bytes b;
  for (const auto& c : p.rgb()) b.append(reinterpret_cast<const char*>(c.data()), 3);
  return b;
}

Bytes indices(const fixture::Picture& p) {
  return Bytes(p.pixels.begin(), p.pixels.end());
}

std::vector<Bytes> split(const std::string& bytes, std::size_t size) {
  std::vector<Bytes> frames;
  for (std::size_t at = 0; size > 0 && at + size <= bytes.size(); at += size)
    frames.push_back(bytes.substr(at, size));
  return frames;
}

// The three decoders' frames, or nullopt (with a failure) when one refuses the file.
struct Decoded {
  std::optional<std::vector<Bytes>> ffmpeg;
  std::optional<std::vector<Bytes>> pillow;  // index image and RGB picture per frame
  std::optional<std::vector<Bytes>> gstreamer;
};

bool have_ffmpeg() {
  static const bool found = fixture::can_run({"ffmpeg", "-version"});
  return found;
}
bool have_pillow() {
  static const bool found =
      fixture::can_run({"/usr/bin/python3", "-c", "import PIL.FliImagePlugin"});
  return found;
}
bool have_gstreamer() {
  static const bool found = fixture::can_run({"gst-launch-1.0", "--version"}) &&
                            fixture::can_run({"gst-inspect-1.0", "--exists", "flxdec"});
  return found;
}

Decoded decode(const std::string& path, int width, int height, bool gstreamer) {
  const std::size_t area = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  Decoded d;
  if (have_ffmpeg()) {
    const auto got =
        fixture::run_command({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "rawvideo",
                              "-pix_fmt", "rgb24", "-fps_mode", "passthrough", "-"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, "");
    if (got.status == 0) d.ffmpeg = split(got.out, 3 * area);
  }
  if (have_pillow()) {
    const auto got = fixture::run_command(
        {"/usr/bin/python3", REELMINT_SOURCE_DIR "/tests/pillow_frames.py", path});
    EXPECT_EQ(got.status, 0) << got.err;
    if (got.status == 0) d.pillow = split(got.out, 4 * area);
  }
  if (gstreamer && have_gstreamer()) {
    // A first buffer of just the header: see decoders_test.cpp.
    const std::string out = path + ".rgb";
    const auto got = fixture::run_command(
        {"gst-launch-1.0", "-q", "filesrc", "location=" + path, "blocksize=128", "!", "flxdec", "!",
         "videoconvert", "!", "video/x-raw,format=RGB", "!", "filesink", "location=" + out});
    EXPECT_EQ(got.status, 0) << got.err;
    // Its RGB rows are padded to a multiple of 4 bytes.
    const std::size_t row = 3 * static_cast<std::size_t>(width), stride = (row + 3) / 4 * 4;
    if (got.status == 0) {
      d.gstreamer = split(fixture::read_file(out), stride * static_cast<std::size_t>(height));
      for (auto& frame : *d.gstreamer) {
        for (int y = height - 1; y >= 0; --y)
          frame.erase(static_cast<std::size_t>(y) * stride + row, stride - row);
      }
    }
  }
  return d;
}

// What GStreamer shows: our reader's play() with every FLI_COPY left out.
std::vector<fixture::Picture> play_without_copies(Flc flc) {
  for (auto& c : flc.chunks) std::erase_if(c.subs, [](const auto& s) { return s.type == 16; });
  return fixture::play(flc);
}

bool has_later_palettes(const Flc& flc) {
  for (std::size_t i = 1; i < flc.chunks.size(); ++i) {
    for (const auto& s : flc.chunks[i].subs) {
      if (s.type == reelmint::color_256) return true;
    }
  }
  return false;
}

// Every frame each decoder shows against the pictures meant (one per frame chunk, loop frame
// included). With last_byte_opcode, ffmpeg's last column and GStreamer are not looked at (see
// the top).
void expect_decoders_show(const std::string& path, const Flc& flc,
                          const std::vector<fixture::Picture>& meant,
                          bool last_byte_opcode = false) {
  const int w = flc.width;
  const Decoded d = decode(path, w, flc.height, !last_byte_opcode);
  if (d.ffmpeg) {
    ASSERT_EQ(d.ffmpeg->size(), meant.size()) << "ffmpeg";  // the loop frame is one more
    for (std::size_t i = 0; i < meant.size(); ++i) {
      Bytes want = rgb(meant[i]), got = (*d.ffmpeg)[i];
      for (int y = 0; last_byte_opcode && y < flc.height; ++y) {
        const std::size_t at =
            3 * (static_cast<std::size_t>(y + 1) * static_cast<std::size_t>(w) - 1);
        want.replace(at, 3, 3, '\0');
        got.replace(at, 3, 3, '\0');
      }
      EXPECT_TRUE(got == want) << "ffmpeg, frame " << i;
    }
  }
  if (d.pillow) {
    ASSERT_EQ(d.pillow->size(), flc.frames) << "Pillow";  // the loop frame stays hidden
    const std::size_t area = meant[0].pixels.size();
    const bool later_palettes = has_later_palettes(flc);
    for (std::size_t i = 0; i < d.pillow->size(); ++i) {
      EXPECT_TRUE((*d.pillow)[i].substr(0, area) == indices(meant[i])) << "Pillow, frame " << i;
      if (i == 0 || !later_palettes) {
        EXPECT_TRUE((*d.pillow)[i].substr(area) == rgb(meant[i])) << "Pillow, frame " << i;
      }
    }
  }
  if (d.gstreamer) {
    const auto shown = play_without_copies(flc);
    ASSERT_EQ(d.gstreamer->size(), shown.size()) << "GStreamer";
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_TRUE((*d.gstreamer)[i] == rgb(shown[i])) << "GStreamer, frame " << i;
    }
  }
}

// BYTE_RUN data of a picture, every pixel a packet of its own. A FLI_COPY would not do for a
// first frame here: ffmpeg takes one only when the width is a multiple of 4.
std::string byte_run_of(const Image& img, int width) {
  std::string data;
  for (std::size_t x = 0; x < img.size(); ++x) {
    if (x % static_cast<std::size_t>(width) == 0) data += static_cast<char>(width);
    data += '\1';
    data += static_cast<char>(img[x]);
  }
  return data;
}

// An FLC file of index pictures through the fixed palette: the first stored whole, each later
// one as the given kind's delta from the one before.
std::string delta_file(const std::string& path, const std::vector<Image>& pictures, int width,
                       int height, const Kind& k) {
  reelmint::Palette palette;
  reelmint::palette_set(palette);
  reelmint::FlcHeader s;
  s.frames = static_cast<std::int32_t>(pictures.size()) - 1;  // the last is the loop frame
  s.width = width;
  s.height = height;
  s.speed = 100;
  reelmint::File file = reelmint::open_file(path.c_str(), "w+b");
  reelmint::Writer w(file.get());
  const auto header = reelmint::build_header(s);
  w.write(header.data(), header.size());
  const std::string first = byte_run_of(pictures[0], width);
  reelmint::write_frame(w, palette, reinterpret_cast<const std::uint8_t*>(first.data()),
                        static_cast<std::uint32_t>(first.size()), reelmint::byte_run, true, 0);
  for (std::size_t i = 1; i < pictures.size(); ++i) {
    const Pair p{"", width, height, pictures[i - 1], pictures[i]};
    const auto data = encode(k, p, no_bound(p));
    EXPECT_TRUE(data);
    const auto type = &k == &kinds[0] ? reelmint::delta_flc : reelmint::delta_fli;
    reelmint::write_frame(w, palette, reinterpret_cast<const std::uint8_t*>(data->data()),
                          static_cast<std::uint32_t>(data->size()), type, false, 0);
  }
  const auto size = static_cast<std::uint32_t>(w.written());
  const std::uint8_t length[4] = {
      static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
      static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
  EXPECT_TRUE(w.patch(0, length, sizeof length));
  file.reset();
  return fixture::read_file(path);
}

TEST(Delta, DecodersPlayDeltasOfAnyWidth) {
  if (!have_ffmpeg() && !have_pillow() && !have_gstreamer()) GTEST_SKIP() << "no decoder found";
  const std::string dir = fixture::temp_dir();
  for (int width : {5, 8, 13, 700}) {
    const int height = 6;
    // Every picture a stress case: a changed pixel in the first and in the last column, a
    // run of over 127, a line of scattered changes, everything changed. An unchanged picture
    // is for the whole runs below: the tool stores none as a bare delta.
    const Image first = noise(width, height, 3);
    std::vector<Image> pictures = {first};
    auto next = [&](const std::function<bool(int, int)>& pick, std::uint8_t v = 0) {
      pictures.push_back(changed(pictures.back(), width, pick, v));
    };
    next([](int x, int y) { return x == 0 && y == 2; });
    next([width](int x, int y) { return x == width - 1 && y == 5; });
    next([](int, int y) { return y == 1; }, 0x24);
    next([](int x, int y) { return y == 3 && x % 3 == 0; });
    pictures.push_back(noise(width, height, 4));
    pictures.push_back(first);  // the loop frame
    for (const auto& k : kinds) {
      SCOPED_TRACE(std::string(k.name) + ", width " + std::to_string(width));
      const std::string path = dir + "/w" + std::to_string(width) + k.name + ".flc";
      const auto flc = fixture::parse_flc(delta_file(path, pictures, width, height, k));
      ASSERT_TRUE(flc);
      const auto meant = fixture::play(*flc);
      ASSERT_EQ(meant.size(), pictures.size());
      for (std::size_t i = 0; i < meant.size(); ++i) EXPECT_TRUE(meant[i].pixels == pictures[i]);
      expect_decoders_show(path, *flc, meant, &k == &kinds[0] && width % 2 == 1);
    }
  }
  fs::remove_all(dir);
}

// Whole conversions, each movie once by default and once with -delta, both with -debug.

using RgbFrame = std::vector<fixture::Rgb>;

// The fixed palette's colour of an index, which the tool maps back to that index.
fixture::Rgb fixed_colour(std::uint8_t n) {
  return {static_cast<std::uint8_t>(36 * (n >> 5)), static_cast<std::uint8_t>(36 * ((n >> 2) & 7)),
          static_cast<std::uint8_t>(85 * (n & 3))};
}

// A movie of index pictures through the fixed palette.
std::string avi_of(int width, int height, const std::vector<Image>& pictures) {
  std::vector<RgbFrame> frames;
  for (const auto& p : pictures) {
    RgbFrame f;
    for (auto n : p) f.push_back(fixed_colour(n));
    frames.push_back(f);
  }
  return fixture::picture_movie(width, height, frames);
}

// 160 x 100 pictures that stress the choice between kinds, each named by what it changes.
std::vector<Image> stress_pictures() {
  constexpr int w = 160, h = 100;
  Image bands(w * h);
  for (int i = 0; i < w * h; ++i)
    bands[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i % w / 8 * 7 + i / w * 3);
  std::vector<Image> p = {bands};
  auto next = [&](const std::function<bool(int, int)>& pick, std::uint8_t v = 0) {
    p.push_back(changed(p.back(), w, pick, v));
  };
  next([](int x, int y) { return (x == 0 && y == 0) || (x == w - 1 && y == h - 1); });
  next([](int x, int y) { return x == 80 && y == 50; });
  p.push_back(p.back());
  next([](int x, int) { return x == 0; });
  next([](int x, int) { return x == w - 1; });
  next([](int x, int y) { return y == 50 && x >= 5 && x < 155; }, 0x93);  // a run of 150
  // A dithered stretch: the same word over and over.
  next([](int x, int y) { return y >= 10 && y < 30 && x % 2 == 0; }, 0xE2);
  p.back() = changed(
      p.back(), w, [](int x, int y) { return y >= 10 && y < 30 && x % 2 == 1; }, 0x2D);
  next([](int x, int y) { return y == 20 && x % 2 == 0; });
  p.push_back(noise(w, h, 5));
  p.push_back(p.back());
  return p;
}

struct Case {
  const char* name;
  std::string avi;
  bool best;
  // The kind of each -delta frame chunk, loop frame included, so that each case surely covers
  // what it is here for: C FLI_COPY, R BYTE_RUN, D DELTA_FLC, L DELTA_FLI, S no picture data
  // (no data sub-chunk, or an empty DELTA_FLI). Empty when not checked. With -delta no frame is
  // a FLI_COPY: BYTE_RUN stands in for it.
  std::string kinds;
  std::vector<Image> pictures;  // what the movie's frames show, when built from indices
};

std::vector<Case> cases() {
  auto file = [](const std::string& path) {
    return fixture::read_file(REELMINT_SOURCE_DIR "/" + path);
  };
  const std::vector<Image> stress = stress_pictures();
  const std::vector<Image> tiny = {noise(4, 3, 1), noise(4, 3, 2), noise(4, 3, 2), noise(4, 3, 3)};
  // Best colour mode: the same pattern in other colours keeps the indices and changes the
  // palette.
  const Image pattern = noise(32, 20, 6);
  auto painted = [&](int shift) {
    RgbFrame f;
    for (auto n : pattern) {
      const int k = n % 8;
      f.push_back({static_cast<std::uint8_t>(30 * k + shift),
                   static_cast<std::uint8_t>(200 - 20 * k + shift),
                   static_cast<std::uint8_t>(90 + 10 * k + shift)});
    }
    return f;
  };
  return {
      {"sample", file("samples/clip.avi"), false, "", {}},
      {"sample, best colour mode", file("samples/clip.avi"), true, "", {}},
      {"Microsoft Video 1 bars", file("samples/msvc_bars.avi"), false, "", {}},
      {"Microsoft Video 1 clip", file("samples/msvc_clip.avi"), false, "", {}},
      {"Microsoft Video 1 small", file("samples/msvc_small.avi"), false, "", {}},
      {"ffmpeg's Microsoft Video 1", file("tests/data/ff_msvc.avi"), false, "", {}},
      {"ffmpeg's Microsoft Video 1 with sound",
       file("tests/data/ff_msvc_sound.avi"),
       false,
       "",
       {}},
      {"stress", avi_of(160, 100, stress), false, "RDLSLLLDDRSR", stress},
      {"tiny 4x3", avi_of(4, 3, tiny), false, "RRSRR", tiny},
      {"palettes of the same indices",
       fixture::picture_movie(
           32, 20, std::vector<RgbFrame>{painted(0), painted(9), painted(9), painted(40)}),
       true,
       "RSSSS",
       {}},
  };
}

struct Run {
  fixture::Result console;
  std::string path;
  std::string bytes;
  std::optional<Flc> flc;
  std::vector<fixture::Picture> played;
};

struct Converted {
  const Case* c = nullptr;
  std::string dir;
  Run plain;  // without -delta
  Run delta;
};

Run convert(const Case& c, const std::string& dir, bool delta) {
  fs::create_directory(dir);
  fixture::write_file(dir + "/movie.avi", c.avi);
  std::vector<std::string> args = {"-debug", "movie.avi"};
  if (c.best) args.insert(args.begin(), "-best");
  if (delta) args.insert(args.begin(), "-delta");
  Run r;
  r.console = fixture::run_tool(args, {dir});
  r.path = dir + (c.best ? "/movie_best_qz.flc" : "/movie_qz.flc");
  r.bytes = fixture::read_file(r.path);
  r.flc = fixture::parse_flc(r.bytes);
  if (r.flc) r.played = fixture::play(*r.flc);
  return r;
}

struct Conversions {
  std::vector<Case> cases = ::cases();
  std::vector<Converted> all;
  Conversions() {
    for (const auto& c : cases) {
      Converted v;
      v.c = &c;
      v.dir = fixture::temp_dir();
      v.plain = convert(c, v.dir + "/plain", false);
      v.delta = convert(c, v.dir + "/delta", true);
      all.push_back(std::move(v));
    }
  }
  ~Conversions() {
    std::error_code ec;
    for (const auto& v : all) fs::remove_all(v.dir, ec);
  }
};

const std::vector<Converted>& conversions() {
  static const Conversions once;
  return once.all;
}

::testing::AssertionResult converted(const Converted& v) {
  for (const Run* r : {&v.plain, &v.delta}) {
    if (r->console.status != 0)
      return ::testing::AssertionFailure() << "exit status " << r->console.status;
    if (!r->flc) return ::testing::AssertionFailure() << "no readable FLC file at " << r->path;
  }
  return ::testing::AssertionSuccess();
}

const fixture::SubChunk* data_of(const fixture::FrameChunk& c) {
  for (const auto& s : c.subs) {
    if (s.type != reelmint::color_256) return &s;
  }
  return nullptr;
}

std::optional<std::string> palette_of(const fixture::FrameChunk& c) {
  for (const auto& s : c.subs) {
    if (s.type == reelmint::color_256) return s.body;
  }
  return std::nullopt;
}

// Whether the data sub-chunk (none for d of 0) holds d bytes of data, and the zero byte that
// pads an odd d.
bool holds(const fixture::SubChunk* data, std::size_t d) {
  if (data == nullptr) return d == 0;
  return data->body.size() == d + d % 2 && (d % 2 == 0 || data->body.back() == '\0');
}

char kind(const fixture::FrameChunk& c) {
  const auto* data = data_of(c);
  if (!data || (data->type == reelmint::delta_fli && data->body == std::string(4, '\0')))
    return 'S';
  switch (data->type) {
    case reelmint::fli_copy:
      return 'C';
    case reelmint::byte_run:
      return 'R';
    case reelmint::delta_flc:
      return 'D';
    case reelmint::delta_fli:
      return 'L';
    default:
      return '?';
  }
}

TEST(DeltaRun, ShowsTheDefaultPicturesInSmallerFrames) {
  for (const auto& v : conversions()) {
    SCOPED_TRACE(v.c->name);
    ASSERT_TRUE(converted(v));
    const Flc& plain = *v.plain.flc;
    const Flc& delta = *v.delta.flc;
    ASSERT_EQ(delta.chunks.size(), plain.chunks.size());
    ASSERT_EQ(v.delta.played.size(), v.plain.played.size());
    std::string kinds;
    for (std::size_t i = 0; i < delta.chunks.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      const auto& pc = plain.chunks[i];
      const auto& dc = delta.chunks[i];
      const std::string pbytes = v.plain.bytes.substr(pc.offset, pc.size);
      const std::string dbytes = v.delta.bytes.substr(dc.offset, dc.size);
      kinds += kind(dc);
      // A whole picture stays as the default stores it, copies as BYTE_RUN; a delta is smaller
      // than the BYTE_RUN data it replaces.
      EXPECT_NE(kinds.back(), 'C');
      if (kind(pc) == 'R' && kinds.back() == 'R') {
        EXPECT_TRUE(dbytes == pbytes);
      } else if (kind(pc) == 'R') {
        EXPECT_LT(dc.size, pc.size);
      }
      EXPECT_EQ(palette_of(dc), palette_of(pc));
      EXPECT_TRUE(v.delta.played[i].pixels == v.plain.played[i].pixels);
      EXPECT_TRUE(v.delta.played[i].palette == v.plain.played[i].palette);
      if (!v.c->pictures.empty()) {
        EXPECT_TRUE(v.delta.played[i].pixels == v.c->pictures[i % v.c->pictures.size()]);
      }
    }
    EXPECT_EQ(kinds[0], 'R');
    if (!v.c->kinds.empty()) {
      EXPECT_EQ(kinds, v.c->kinds);
    }
    // Never larger than by default but for what BYTE_RUN takes over a copy: at most a count byte
    // for each line and for every 127 pixels.
    std::size_t most = v.plain.bytes.size();
    for (const auto& c : plain.chunks) {
      if (kind(c) == 'C') most += (1 + (plain.width + 126u) / 127) * plain.height;
    }
    EXPECT_LE(v.delta.bytes.size(), most);
    // The header as by default, with the offsets of the first two frame chunks.
    EXPECT_EQ(delta.file_size, v.delta.bytes.size());
    EXPECT_EQ(delta.offset1, 128u);
    EXPECT_EQ(delta.offset2, 128u + delta.chunks[0].size);
    EXPECT_EQ(plain.offset1, 0u);
    EXPECT_EQ(plain.offset2, 0u);
    EXPECT_EQ(v.delta.bytes.substr(4, 76), v.plain.bytes.substr(4, 76));
    EXPECT_EQ(v.delta.bytes.substr(88, 40), v.plain.bytes.substr(88, 40));
  }
}

TEST(DeltaRun, DebugLinesNameTheKinds) {
  const std::map<char, std::string> labels = {
      {'R', ". RLE  "}, {'D', ". Delta"}, {'L', ". Lines"}, {'S', ". Same "}};
  for (const auto& v : conversions()) {
    SCOPED_TRACE(v.c->name);
    ASSERT_TRUE(converted(v));
    const auto& plain = v.plain.console.lines;
    const auto& delta = v.delta.console.lines;
    ASSERT_EQ(delta.size(), plain.size());
    std::size_t frame = 0;
    for (std::size_t i = 0; i < delta.size(); ++i) {
      if (plain[i].empty() || !std::isdigit(static_cast<unsigned char>(plain[i][0]))) {
        EXPECT_EQ(delta[i], plain[i]);
        continue;
      }
      ASSERT_LT(frame, v.delta.flc->chunks.size());
      const auto& c = v.delta.flc->chunks[frame];
      const char k = kind(c);
      if (k == 'R' && kind(v.plain.flc->chunks[frame]) == 'R') {
        EXPECT_EQ(delta[i], plain[i]);
      } else {
        // The number, the label, the data size without the pad byte, the colours as by default.
        const std::string start = std::to_string(frame) + " " + labels.at(k) + " ";
        const std::size_t colours = delta[i].find(" Colours:");
        ASSERT_EQ(delta[i].substr(0, start.size()), start);
        ASSERT_NE(colours, std::string::npos);
        const std::size_t d = std::stoul(delta[i].substr(start.size(), colours - start.size()));
        EXPECT_TRUE(holds(data_of(c), d)) << delta[i];
        EXPECT_EQ(delta[i].substr(colours), plain[i].substr(plain[i].find(" Colours:")));
      }
      ++frame;
    }
    EXPECT_EQ(frame, v.delta.flc->chunks.size());
  }
}

TEST(DeltaRun, DecodersShowTheDefaultPictures) {
  if (!have_ffmpeg() && !have_pillow() && !have_gstreamer()) GTEST_SKIP() << "no decoder found";
  for (const auto& v : conversions()) {
    SCOPED_TRACE(v.c->name);
    ASSERT_TRUE(converted(v));
    expect_decoders_show(v.delta.path, *v.delta.flc, v.plain.played);
  }
}

TEST(DeltaRun, OnlyTheExactOptionCounts) {
  const std::string dir = fixture::temp_dir();
  fixture::write_file(dir + "/movie.avi",
                      avi_of(8, 2, std::vector<Image>{noise(8, 2, 1), noise(8, 2, 1)}));
  ASSERT_EQ(fixture::run_tool({"movie.avi"}, {dir}).status, 0);
  const std::string plain = fixture::read_file(dir + "/movie_qz.flc");
  ASSERT_EQ(fixture::run_tool({"-Delta", "-deltas", "movie.avi", "--delta"}, {dir}).status, 0);
  EXPECT_EQ(fixture::read_file(dir + "/movie_qz.flc"), plain);
  ASSERT_EQ(fixture::run_tool({"movie.avi", "-delta"}, {dir}).status, 0);
  EXPECT_NE(fixture::read_file(dir + "/movie_qz.flc"), plain);
  fs::remove_all(dir);
}

// A movie of no pixels has nothing to gain: its frames stay as without the option, but for their
// type (BYTE_RUN, as -delta writes no FLI_COPY).
TEST(DeltaRun, PictureWithoutPixels) {
  const std::string dir = fixture::temp_dir();
  fixture::write_file(dir + "/movie.avi", avi_of(0, 3, std::vector<Image>{{}, {}}));
  ASSERT_EQ(fixture::run_tool({"movie.avi"}, {dir}).status, 0);
  const std::string plain = fixture::read_file(dir + "/movie_qz.flc");
  ASSERT_EQ(fixture::run_tool({"-delta", "movie.avi"}, {dir}).status, 0);
  const std::string delta = fixture::read_file(dir + "/movie_qz.flc");
  ASSERT_EQ(delta.size(), plain.size());
  EXPECT_EQ(delta.substr(0, 80), plain.substr(0, 80));
  const auto flc = fixture::parse_flc(delta);
  ASSERT_TRUE(flc);
  for (const auto& c : flc->chunks) EXPECT_EQ(kind(c), 'R');
  fs::remove_all(dir);
}

}  // namespace
