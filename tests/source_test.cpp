// The source stage on its own: which payload each pass brings, how a reading's passes are
// visited, and Video 1 frames decoded to full colour.
#include "source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "input.h"
#include "rereading.h"
#include "riff.h"

namespace {

using reelmint::Frame;
using reelmint::Source;

constexpr int W = 8;
constexpr int H = 4;
constexpr std::size_t kRaw = W * H * 3;  // rows of 24 bytes: no padding

// An uncompressed 24-bit payload told apart by its seed.
std::string payload(int seed, std::size_t size = kRaw) {
  std::string p(size, '\0');
  for (std::size_t i = 0; i < size; ++i) p[i] = static_cast<char>(seed * 37 + i * 5);
  return p;
}

fixture::Movie movie(const std::string& handler, std::int32_t frames,
                     const std::vector<std::string>& payloads) {
  fixture::Movie m;
  m.frames = frames;
  m.width = W;
  m.height = H;
  m.bits = handler == "MSVC" ? 16 : 24;
  m.handler = handler;
  for (const auto& p : payloads) m.chunks.push_back(fixture::chunk("00dc", p));
  return m;
}

// The movie list followed by an index, so that the input does not end right after the last
// frame chunk.
std::string with_index(const fixture::Movie& m) {
  return fixture::riff(fixture::header_list(m) + fixture::movi(m.chunks) +
                       fixture::chunk("idx1", std::string(16, '\0')));
}

std::string bytes_of(const Frame& f) {
  return {reinterpret_cast<const char*>(f.payload), f.size};
}

struct PayloadCase {
  const char* what;
  std::string avi;
  std::vector<std::string> passes;  // the payload each pass brings, the loop frame's last
};

std::vector<PayloadCase> payload_cases() {
  const std::string p0 = payload(0), p1 = payload(1), p2 = payload(2);
  // A short chunk brings its bytes; the payload's size says how many.
  const std::string cut = payload(3, 10);
  const std::string v0 = fixture::video1_skip(1) + fixture::video1_one(0x7C00);
  const std::string v1 = fixture::video1_one(0x03E0) + fixture::video1_skip(1);
  return {
      {"every frame held", fixture::avi(movie("DIB ", 3, {p0, p1, p2})), {p0, p1, p2, p0}},
      {"more declared than held",
       fixture::avi(movie("DIB ", 5, {p0, p1})),
       {p0, p1, p1, p1, p1, p0}},
      {"more declared, an index after",
       with_index(movie("DIB ", 5, {p0, p1})),
       {p0, p1, p1, p1, p1, p0}},
      {"a short chunk", fixture::avi(movie("DIB ", 3, {p0, cut})), {p0, cut, cut, p0}},
      {"a short first chunk", fixture::avi(movie("DIB ", 2, {cut, p1})), {cut, p1, cut}},
      {"no frames", fixture::avi(movie("DIB ", 0, {})), {std::string(kRaw, '\0')}},
      {"Video 1, more declared", fixture::avi(movie("MSVC", 4, {v0, v1})), {v0, v1, v1, v1, v0}},
  };
}

TEST(Source, EachPassBringsItsPayloadAndTheLoopFrameTheFirst) {
  for (const auto& c : payload_cases()) {
    SCOPED_TRACE(c.what);
    for (const bool colour : {false, true}) {
      fixture::Input in = fixture::open_input(c.avi);
      Source source(*in.reader, in.stream, colour);
      const auto frames = static_cast<std::int64_t>(c.passes.size()) - 1;
      ASSERT_EQ(source.frames(), frames);
      for (std::int64_t pass = 0; pass <= frames; ++pass) {
        const Frame f = source.fetch(pass);
        EXPECT_EQ(f.loop, pass == frames) << "pass " << pass;
        EXPECT_EQ(bytes_of(f), c.passes[static_cast<std::size_t>(pass)]) << "pass " << pass;
      }
    }
  }
}

// One visit of each_pass: its pass, the passes it counts for, and its payload.
struct Visit {
  std::int64_t pass;
  std::int64_t count;
  std::string payload;
};

std::vector<Visit> visits(const std::string& avi, bool collapse, std::int64_t stop = -1) {
  fixture::Input in = fixture::open_input(avi);
  Source source(*in.reader, in.stream, true);
  std::vector<Visit> seen;
  const bool all =
      reelmint::each_pass(source, collapse, [&](const Frame& f, auto pass, auto count) {
        seen.push_back({pass, count, bytes_of(f)});
        return pass != stop;
      });
  EXPECT_EQ(all, stop < 0);
  return seen;
}

// Without collapse every pass comes in turn; with it, the passes after the input's end come as
// one that counts for all of them, and what every visit shows is what each pass it counts for
// would bring.
TEST(Source, EachPassVisitsEveryPassOrCountsTheRestAtOnce) {
  for (const auto& c : payload_cases()) {
    SCOPED_TRACE(c.what);
    const auto frames = static_cast<std::int64_t>(c.passes.size()) - 1;
    const std::vector<Visit> every = visits(c.avi, false);
    ASSERT_EQ(every.size(), c.passes.size());
    for (std::size_t i = 0; i < every.size(); ++i) {
      EXPECT_EQ(every[i].pass, static_cast<std::int64_t>(i));
      EXPECT_EQ(every[i].count, 1);
      EXPECT_EQ(every[i].payload, c.passes[i]) << "pass " << i;
    }

    const std::vector<Visit> collapsed = visits(c.avi, true);
    ASSERT_FALSE(collapsed.empty());
    std::int64_t next = 0;  // the first pass the visits have not counted yet
    for (const Visit& v : collapsed) {
      SCOPED_TRACE("pass " + std::to_string(v.pass) + " x" + std::to_string(v.count));
      ASSERT_GE(v.count, 1);
      EXPECT_EQ(v.pass - v.count + 1, next);
      for (std::int64_t p = next; p <= v.pass; ++p) {
        EXPECT_EQ(v.payload, c.passes[static_cast<std::size_t>(p)]);
      }
      next = v.pass + 1;
    }
    EXPECT_EQ(next, frames + 1);
    EXPECT_EQ(collapsed.back().pass, frames);
    EXPECT_EQ(collapsed.back().count, 1);  // the loop frame alone
    // Once the input has ended, one visit counts for the rest: here two frames are held, or
    // fewer, and one more visit may come before the end is known.
    if (frames > 3) {
      EXPECT_LE(collapsed.size(), 2u + 2u);
    }
  }
}

// Reading each pass ahead on a thread of its own brings what reading it in turn brings: every
// byte of the frame buffer (a short payload leaves those after it as they were), the count as
// far as it is known, the end of the input and a chunk cut short; visited one by one or counted
// at once, stopped midway or not.
TEST(Source, ReadingAheadBringsTheSameBytes) {
  std::vector<PayloadCase> cases = payload_cases();
  const std::string p0 = payload(0), p1 = payload(1), p2 = payload(2);
  const std::string counted = fixture::avi(movie("DIB ", 0, {p0, payload(3, 10), p2, p1}));
  cases.push_back({"no count", counted, {}});
  cases.push_back({"no count, the last chunk cut", counted.substr(0, counted.size() - 20), {}});
  cases.push_back({"no count, an index after", with_index(movie("DIB ", 0, {p0, p1})), {}});
  struct Seen {
    std::int64_t pass, count;
    bool loop;
    std::string bytes;
    std::int64_t frames;
    bool cut, ended;
    bool operator==(const Seen&) const = default;
  };
  const auto seen = [](const std::string& avi, bool ahead, bool collapse, std::int64_t stop) {
    fixture::Input in = fixture::open_input(avi);
    Source source(*in.reader, in.stream, true, ahead);
    std::vector<Seen> all;
    reelmint::each_pass(source, collapse, [&](const Frame& f, auto pass, auto count) {
      // The payload, then the picture: for uncompressed input, the payload's buffer as far as
      // a whole frame.
      all.push_back(
          {pass, count, f.loop,
           bytes_of(f) + std::string(reinterpret_cast<const char*>(f.pixels), f.raw.size()),
           source.frames(), source.cut(), source.ended()});
      return pass != stop;
    });
    all.push_back({-1, 0, false, {}, source.frames(), source.cut(), source.ended()});
    return all;
  };
  for (const auto& c : cases) {
    for (const bool collapse : {false, true}) {
      for (const std::int64_t stop : {-1, 0, 1}) {
        SCOPED_TRACE(std::string(c.what) + (collapse ? ", collapsed" : "") + ", stop at " +
                     std::to_string(stop));
        const std::vector<Seen> plain = seen(c.avi, false, collapse, stop);
        EXPECT_GE(plain.size(), 2u);
        EXPECT_TRUE(seen(c.avi, true, collapse, stop) == plain);
      }
    }
  }
}

TEST(Source, EachPassStopsWhenTheVisitSaysSo) {
  const std::string avi = fixture::avi(movie("DIB ", 3, {payload(0), payload(1), payload(2)}));
  for (const bool collapse : {false, true}) {
    const std::vector<Visit> seen = visits(avi, collapse, 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen.back().pass, 1);
  }
}

// A Video 1 picture as rows of blue, green, red, top row first: the left block and the right.
std::vector<std::uint8_t> blocks(std::uint16_t left, std::uint16_t right, bool left_black = false,
                                 bool right_black = false) {
  std::vector<std::uint8_t> px;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const bool is_left = x < 4;
      const bool black = is_left ? left_black : right_black;
      const reelmint::Bgr c =
          black ? reelmint::Bgr{0, 0, 0} : reelmint::widen(is_left ? left : right);
      px.insert(px.end(), {c.b, c.g, c.r});
    }
  }
  return px;
}

// Each frame is painted over the picture before, the first over black; the loop frame paints
// the first payload over the last picture. A second reading starts from black again.
TEST(Source, VideoOneDecodedInFullColourOverThePictureBefore) {
  constexpr std::uint16_t red = 0x7C00, green = 0x03E0, blue = 0x001F;
  const std::string avi =
      fixture::avi(movie("MSVC", 3,
                         {fixture::video1_skip(1) + fixture::video1_one(red),
                          fixture::video1_one(green) + fixture::video1_skip(1),
                          fixture::video1_skip(1) + fixture::video1_one(blue)}));
  const std::vector<std::vector<std::uint8_t>> pictures = {blocks(0, red, true), blocks(green, red),
                                                           blocks(green, blue), blocks(green, red)};
  fixture::Input in = fixture::open_input(avi);
  reelmint::Rereading rereading(*in.reader, in.stream);
  for (int reading = 0; reading < 2; ++reading) {
    SCOPED_TRACE("reading " + std::to_string(reading));
    Source source(*in.reader, in.stream, true);
    for (std::int64_t pass = 0; pass <= 3; ++pass) {
      const Frame f = source.fetch(pass);
      ASSERT_NE(f.pixels, nullptr);
      EXPECT_EQ(f.raw.width, W);
      EXPECT_EQ(f.raw.height, H);
      EXPECT_EQ(f.raw.bits, 24);
      EXPECT_TRUE(f.raw.topdown);
      ASSERT_EQ(f.raw.size(), kRaw);
      EXPECT_EQ(std::vector<std::uint8_t>(f.pixels, f.pixels + kRaw),
                pictures[static_cast<std::size_t>(pass)])
          << "pass " << pass;
    }
    ASSERT_NO_THROW(rereading.again());
  }
  // Not asked for colour, the source decodes nothing.
  Source plain(*in.reader, in.stream, false);
  for (std::int64_t pass = 0; pass <= 3; ++pass) {
    const Frame f = plain.fetch(pass);
    EXPECT_EQ(f.pixels, nullptr) << "pass " << pass;
    EXPECT_GT(f.size, 0u);
  }
}

// Uncompressed input needs no decoding: the pixels are the payload, with the rows' layout.
TEST(Source, UncompressedPixelsAreThePayload) {
  fixture::Input in = fixture::open_input(fixture::avi(movie("DIB ", 1, {payload(4)})));
  Source source(*in.reader, in.stream, true);
  const Frame f = source.fetch(0);
  EXPECT_EQ(f.pixels, f.payload);
  EXPECT_EQ(f.raw.width, W);
  EXPECT_EQ(f.raw.height, H);
  EXPECT_FALSE(f.raw.topdown);
  EXPECT_EQ(f.raw.row_bytes(), std::size_t{W} * 3);
}

}  // namespace
