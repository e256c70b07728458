// The colour stages on their own: what each asks of the source, -global's loop frame and
// repeated payloads, and the fixed palette painting Video 1 frames over the picture before.
#include "colouring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "input.h"
#include "msvc.h"
#include "rereading.h"
#include "riff.h"
#include "source.h"

namespace {

using reelmint::Frame;
using reelmint::Options;
using reelmint::RawLayout;
using Image = std::vector<std::uint8_t>;

// Video 1 of 16 bits per pixel, the form the fixed palette decodes straight into indices.
reelmint::Stream stream_of(reelmint::Codec codec) {
  reelmint::Stream s;
  s.codec = codec;
  s.bits = codec == reelmint::Codec::msvc ? 16 : 24;
  return s;
}

TEST(Colouring, EachStageAsksForWhatItNeeds) {
  using reelmint::Codec;
  const struct {
    const char* what;
    Codec codec;
    Options opts;
    bool colour, twice, every;
  } cases[] = {
      {"fixed", Codec::dib, {}, true, false, false},
      // The one stage that takes Video 1 frames without colour: it decodes them to indices.
      {"fixed, Video 1", Codec::msvc, {}, false, false, false},
      {"fixed dithered", Codec::dib, {.dither = true}, true, false, false},
      {"fixed dithered, Video 1", Codec::msvc, {.dither = true}, true, false, false},
      {"best", Codec::dib, {.best = true}, true, false, true},
      {"best dithered", Codec::dib, {.best = true, .dither = true}, true, false, true},
      {"global", Codec::dib, {.global = true}, true, true, false},
      {"global, Video 1", Codec::msvc, {.global = true}, true, true, false},
      {"global dithered", Codec::dib, {.global = true, .dither = true}, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto stage = reelmint::make_colouring(stream_of(c.codec), c.opts);
    EXPECT_EQ(stage->colour(), c.colour);
    EXPECT_EQ(stage->reads_twice(), c.twice);
    EXPECT_EQ(stage->palette_every_frame(), c.every);
  }
}

constexpr int W = 8;
constexpr int H = 4;

// The fixed palette paints a Video 1 frame's blocks over the index image it holds: a skipped
// block keeps the picture before.
TEST(Colouring, FixedPaintsVideoOneOverThePictureBefore) {
  constexpr std::uint16_t red = 0x7C00, green = 0x03E0;
  const auto stage = reelmint::make_colouring(stream_of(reelmint::Codec::msvc), {});
  const struct {
    const char* what;
    std::string payload;
    std::uint8_t left, right;  // the index each block shows, over a picture of 0x11
  } cases[] = {
      {"left skipped", fixture::video1_skip(1) + fixture::video1_one(red), 0x11,
       reelmint::gbyte(red)},
      {"right skipped", fixture::video1_one(green) + fixture::video1_skip(1),
       reelmint::gbyte(green), 0x11},
      {"both painted", fixture::video1_one(green) + fixture::video1_one(red),
       reelmint::gbyte(green), reelmint::gbyte(red)},
      {"cut short", fixture::video1_one(green), reelmint::gbyte(green), 0x11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Frame f;
    f.payload = reinterpret_cast<const std::uint8_t*>(c.payload.data());
    f.size = c.payload.size();
    f.raw = {W, H, 24, true};
    Image idx(W * H, 0x11);
    stage->map(f, idx.data());
    for (int i = 0; i < W * H; ++i) {
      EXPECT_EQ(idx[static_cast<std::size_t>(i)], i % W < 4 ? c.left : c.right) << "pixel " << i;
    }
  }
}

// Runs a colour stage over a movie as the conversion does: the first reading, when the stage
// asks for one, then each pass mapped into one index image, which `before_map` may change
// first. Gives the index image after each pass.
std::vector<Image> mapped(
    const std::string& avi, const Options& opts,
    const std::function<void(std::int64_t, Image&, const reelmint::Colouring&)>& before_map = {}) {
  fixture::Input in = fixture::open_input(avi);
  const auto stage = reelmint::make_colouring(in.stream, opts);
  if (stage->reads_twice()) {
    reelmint::Rereading rereading(*in.reader, in.stream);
    reelmint::Source first(*in.reader, in.stream, stage->colour());
    first.check(rereading);
    reelmint::each_pass(first, true, [&](const Frame& f, std::int64_t, std::int64_t count) {
      stage->gather(f, count);
      return true;
    });
    stage->gathered();
    EXPECT_NO_THROW(rereading.again());
  }
  reelmint::Source source(*in.reader, in.stream, stage->colour());
  Image idx(static_cast<std::size_t>(in.stream.width) * static_cast<std::size_t>(rows(in.stream)));
  std::vector<Image> out;
  reelmint::each_pass(source, false, [&](const Frame& f, std::int64_t pass, std::int64_t) {
    if (before_map) before_map(pass, idx, *stage);
    stage->map(f, idx.data());
    out.push_back(idx);
    return true;
  });
  return out;
}

std::string pixels_of(const std::array<std::uint8_t, 3>& bgr) {
  std::string p;
  for (int i = 0; i < W * H; ++i) p += std::string(reinterpret_cast<const char*>(bgr.data()), 3);
  return p;
}

// Moves the pixels of an index image on to other entries of the palette, no two neighbours
// alike, so that a mapping that leaves it alone can be told from one that does not.
void mark(Image& idx, int entries) {
  for (std::size_t i = 0; i < idx.size(); ++i) {
    idx[i] = static_cast<std::uint8_t>((idx[i] + 1 + i) % static_cast<std::size_t>(entries));
  }
}

// A frame that brings the payload of the frame before shows the same picture: -global leaves
// the index image as it is, whatever entries it holds, and maps the next payload that differs.
TEST(Colouring, GlobalKeepsTheIndexImageForARepeatedPayload) {
  const std::string x = pixels_of({10, 200, 30}), y = pixels_of({90, 20, 250});
  std::string y_but_one = y;
  y_but_one[5] ^= 0x40;
  auto movie = [](const std::string& handler, int bits, const std::vector<std::string>& frames) {
    fixture::Movie m;
    m.frames = static_cast<std::int32_t>(frames.size()) + 2;  // the last payload twice more
    m.width = W;
    m.height = H;
    m.bits = bits;
    m.handler = handler;
    for (const auto& f : frames) m.chunks.push_back(fixture::chunk("00dc", f));
    return fixture::avi(m);
  };
  const std::string v = fixture::video1_one(0x7C00) + fixture::video1_one(0x001F);
  const std::string v_other = fixture::video1_one(0x7C00) + fixture::video1_one(0x03E0);
  const struct {
    const char* what;
    std::string avi;
    std::vector<bool> again;  // per movie frame: whether its payload is the one before's
  } cases[] = {
      {"uncompressed",
       movie("DIB ", 24, {x, x, y, y_but_one}),
       {false, true, false, false, true, true}},
      {"Video 1", movie("MSVC", 16, {v, v, v_other}), {false, true, false, true, true}},
  };
  for (const bool dither : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (dither ? " -dither" : ""));
      std::vector<Image> marked;  // each pass's index image before it was mapped
      const auto out = mapped(c.avi, {.global = true, .dither = dither},
                              [&](std::int64_t, Image& idx, const reelmint::Colouring& stage) {
                                mark(idx, stage.palette().palcount);
                                marked.push_back(idx);
                              });
      ASSERT_EQ(out.size(), c.again.size() + 1);
      for (std::size_t pass = 1; pass < c.again.size(); ++pass) {
        EXPECT_EQ(out[pass] == marked[pass], c.again[pass]) << "pass " << pass;
      }
    }
  }
}

// A 24-bit uncompressed frame of one colour, as the source hands it on.
struct Flat {
  explicit Flat(const std::array<std::uint8_t, 3>& rgb, bool loop = false)
      : bytes(pixels_of({rgb[2], rgb[1], rgb[0]})) {
    frame.loop = loop;
    frame.payload = reinterpret_cast<const std::uint8_t*>(bytes.data());
    frame.size = bytes.size();
    frame.pixels = frame.payload;
    frame.raw = {W, H, 24, false, W * 3};
  }
  std::string bytes;
  Frame frame;
};

// -global's loop frame shows the first frame's picture as it was mapped, even where the frames
// since have left a pixel on another entry that the first payload, mapped again, would keep.
TEST(Colouring, GlobalLoopFrameShowsTheFirstFrameAsMapped) {
  // A palette of two reds, 9 levels apart; the frames' colours lie on either side of the border
  // between them, half a level from it: grain that the keep rule holds back.
  const Flat low({96, 100, 100}), high({105, 100, 100});
  const Flat a({100, 100, 100}), b({101, 100, 100}), a_loop({100, 100, 100}, true);
  for (const bool dither : {false, true}) {
    SCOPED_TRACE(dither ? "-dither" : "plain");
    const auto stage = reelmint::make_colouring(stream_of(reelmint::Codec::dib),
                                                {.global = true, .dither = dither});
    stage->gather(low.frame, 1);
    stage->gather(high.frame, 1);
    stage->gathered();
    ASSERT_EQ(stage->palette().palcount, 2);
    Image idx(W * H);
    std::vector<Image> out;
    for (const Flat* f : {&a, &b, &a, &a_loop}) {
      stage->map(f->frame, idx.data());
      out.push_back(idx);
    }
    // Frame 2 brings a's colour back, but its pixels keep b's entries against the grain; the
    // loop frame, whose payload is frame 2's again, still shows frame 0.
    ASSERT_NE(out[2], out[0]) << "the case no longer shows the rule";
    EXPECT_EQ(out[3], out[0]);
  }
}

}  // namespace
