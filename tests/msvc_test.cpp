// Microsoft Video 1 decoding: hand-built frames of both depths checked pixel by pixel, and msvc
// movies run through the tool.
#include "msvc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "flc_reader.h"
#include "msvc8.h"
#include "riff.h"
#include "tool.h"

namespace {

using reelmint::decode_msvc;
using reelmint::gbyte;
using Bytes = std::vector<std::uint8_t>;

// What idxbuf holds before a frame; pixels the frame leaves alone keep it.
constexpr std::uint8_t kOld = 0x11;

// Colour words with easily told indices, and the index each gives.
constexpr std::uint16_t kRed = 0x7C00, kGreen = 0x03E0, kBlue = 0x001F;      // 224, 28, 3
constexpr std::uint16_t kWhite = 0x7FFF, kGrey = 0x4210, kDark = 0x2108;     // 255, 146, 73
constexpr std::uint16_t kYellow = 0x7FE0, kCyan = 0x03FF, kPurple = 0x7C1F;  // 252, 31, 227

TEST(MsvcGbyte, KeepsTopBitsOfEachChannel) {
  const struct {
    std::uint16_t word;
    int index;
  } cases[] = {
      {0x7FFF, 255}, {0xFFFF, 255}, {0x7C00, 224}, {0xFC00, 224}, {0x3E0, 28},
      {0x1F, 3},     {0x4210, 146}, {0x2108, 73},  {0x0000, 0},   {0x8000, 0},
      {0x0C63, 0},   {0x7FE0, 252}, {0x03FF, 31},  {0x7C1F, 227},
  };
  for (const auto& c : cases) EXPECT_EQ(gbyte(c.word), c.index) << std::hex << c.word;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes word(std::uint16_t w) {
  return {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8)};
}
Bytes repeat(const Bytes& b, int n) {
  Bytes out;
  for (int i = 0; i < n; ++i) out = out + b;
  return out;
}
Bytes first(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}
// The entries of a frame: skip codes, and one-, two- and eight-colour blocks.
Bytes skip(int n) {
  return word(static_cast<std::uint16_t>(0x8400 + n));
}
Bytes one(std::uint16_t colour) {
  return word(colour | 0x8000);
}
Bytes two(std::uint16_t flags, std::uint16_t c0, std::uint16_t c1) {
  return word(flags) + word(c0) + word(c1);
}
Bytes eight(std::uint16_t flags, const std::array<std::uint16_t, 8>& c) {
  Bytes b = word(flags) + word(c[0] | 0x8000);
  for (int i = 1; i < 8; ++i) b = b + word(c[i]);
  return b;
}
// C0 to C7 of the eight-colour blocks below: indices 224, 73, 28, 252, 3, 31, 146, 227.
const std::array<std::uint16_t, 8> kEight = {kRed,  kDark, kGreen, kYellow,
                                             kBlue, kCyan, kGrey,  kPurple};

// An eight-colour block of flag word 0x1248 (a diagonal from top left) in kEight's colours.
// clang-format off
constexpr std::array<std::uint8_t, 16> kDiagonal = {  3,  31, 227, 227,
                                                     31,   3, 227, 227,
                                                     73,  73,  28, 252,
                                                     73,  73, 252,  28};
// clang-format on

// A painted 4x4 block: left column, top row (negative above the picture), pixels top row first.
struct Block {
  int x;
  int top;
  std::array<std::uint8_t, 16> px;
};
Block solid(int x, int top, std::uint8_t v) {
  Block b{x, top, {}};
  b.px.fill(v);
  return b;
}
// Pixels from four rows of four, top row first, '1' taking `set` and '0' `clear`.
Block pattern(int x, int top, const char* rows, std::uint8_t set, std::uint8_t clear) {
  Block b{x, top, {}};
  for (int i = 0; i < 16; ++i) b.px[i] = rows[i] == '1' ? set : clear;
  return b;
}

struct Case {
  std::string name;
  int width;
  int height;
  Bytes payload;
  std::vector<Block> painted;
};

std::vector<Case> cases() {
  // clang-format off
  std::vector<Case> t = {
      {"one colour FFFF", 4, 4, {0xFF, 0xFF}, {solid(0, 0, 255)}},
      {"one colour 8000 is no skip", 4, 4, {0x00, 0x80}, {solid(0, 0, 0)}},
      {"second byte 83 is one colour", 4, 4, {0x10, 0x83}, {solid(0, 0, 26)}},
      {"second byte 88 is one colour", 4, 4, {0xE0, 0x88}, {solid(0, 0, 4)}},
      {"blocks go bottom-left first", 8, 8, one(kRed) + one(kGreen) + one(kBlue) + one(kWhite),
       {solid(0, 4, 224), solid(4, 4, 28), solid(0, 0, 3), solid(4, 0, 255)}},
      {"two colour flags 0001", 4, 4, two(0x0001, kRed, kBlue),
       {pattern(0, 0, "0000" "0000" "0000" "1000", 224, 3)}},
      {"two colour flags 7FFF", 4, 4, two(0x7FFF, kRed, kBlue),
       {pattern(0, 0, "1110" "1111" "1111" "1111", 224, 3)}},
      {"two colour flag bits by row and column", 4, 4, two(0x1248, kRed, kBlue),
       {pattern(0, 0, "1000" "0100" "0010" "0001", 224, 3)}},
      {"eight colour flags 7FFF", 4, 4, eight(0x7FFF, kEight),
       {{0, 0, {  3,   3, 146, 227,
                  3,   3, 146, 146,
                224, 224,  28,  28,
                224, 224,  28,  28}}}},
      {"eight colour flags 0000", 4, 4, eight(0x0000, kEight),
       {{0, 0, { 31,  31, 227, 227,
                 31,  31, 227, 227,
                 73,  73, 252, 252,
                 73,  73, 252, 252}}}},
      {"eight colour flag bits by quadrant", 4, 4, eight(0x1248, kEight),
       {{0, 0, kDiagonal}}},
      {"skip 0 stays on the block", 8, 4, skip(0) + one(kWhite) + one(kRed),
       {solid(0, 0, 255), solid(4, 0, 224)}},
      {"skip 1 (84)", 8, 4, skip(1) + one(kWhite), {solid(4, 0, 255)}},
      {"skip 41 crosses a block row", 160, 100, skip(41) + one(kWhite), {solid(4, 92, 255)}},
      {"skip 256 (85)", 160, 100, skip(256) + one(kWhite), {solid(64, 72, 255)}},
      {"skip 512 (86)", 160, 100, skip(512) + one(kWhite), {solid(128, 48, 255)}},
      {"skip 768 (87)", 160, 100, skip(768) + one(kWhite), {solid(32, 20, 255)}},
      {"skip 1000 ends the frame", 160, 100, skip(1000) + one(kWhite) + one(kWhite), {}},
      {"skip past the last block ends the frame", 8, 4, skip(1023) + one(kWhite), {}},
      // Truncated entries: the payload ends inside them.
      {"lone first byte", 8, 4, one(kWhite) + Bytes{0xFF}, {solid(0, 0, 255)}},
      {"two colour without colours", 8, 4, one(kWhite) + word(0x0001), {solid(0, 0, 255)}},
      {"two colour missing a byte", 8, 4, one(kWhite) + first(two(0x0001, kRed, kBlue), 5),
       {solid(0, 0, 255)}},
      {"eight colour with two colours only", 8, 4, one(kWhite) + first(eight(0x7FFF, kEight), 6),
       {solid(0, 0, 255)}},
      {"eight colour missing a byte", 8, 4, one(kWhite) + first(eight(0x7FFF, kEight), 17),
       {solid(0, 0, 255)}},
      // Nothing to do.
      {"empty payload", 8, 4, {}, {}},
      {"height 0", 8, 0, one(kWhite), {}},
      {"width 0", 0, 4, one(kWhite), {}},
      // Widths the checks refuse: only whole blocks are painted, none past the picture's end.
      {"width 2", 2, 4, one(kWhite), {}},
      {"width 6", 6, 4, one(kWhite) + one(kRed), {solid(0, 0, 255)}},
      {"bytes after the top block row", 8, 4,
       one(kWhite) + one(kRed) + one(kBlue) + two(0x0001, kRed, kBlue) + Bytes{0x01},
       {solid(0, 0, 255), solid(4, 0, 224)}},
  };
  // clang-format on

  // On a picture 160 wide the 41st block starts the second block row from the bottom.
  std::vector<Block> row;
  for (int x = 0; x < 160; x += 4) row.push_back(solid(x, 96, 255));
  row.push_back(solid(0, 92, 28));
  t.push_back({"41st block starts the second block row", 160, 100,
               repeat(one(kWhite), 40) + one(kGreen), row});

  // Heights that are no multiple of 4: the top block row reaches above row 0 and only its
  // rows inside the picture are painted. Each painter is tried, below a full block if any.
  for (int h : {1, 2, 3, 5, 6}) {
    const Bytes below = h > 4 ? one(kWhite) : Bytes{};
    const int top = h > 4 ? h - 8 : h - 4;
    std::vector<Block> full;
    if (h > 4) full.push_back(solid(0, h - 4, 255));
    const std::string tag = "height " + std::to_string(h) + " ";
    auto with = [&](Block b) {
      auto v = full;
      v.push_back(b);
      return v;
    };
    t.push_back({tag + "one colour", 4, h, below + one(kRed), with(solid(0, top, 224))});
    t.push_back({tag + "two colour", 4, h, below + two(0x1248, kRed, kBlue),
                 with(pattern(0, top, "1000010000100001", 224, 3))});
    t.push_back(
        {tag + "eight colour", 4, h, below + eight(0x1248, kEight), with({0, top, kDiagonal})});
  }
  return t;
}

// The picture a case should leave: its blocks painted over kOld.
Bytes painted(const Case& c) {
  Bytes want(static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height), kOld);
  for (const Block& b : c.painted) {
    for (int r = 0; r < 4; ++r) {
      if (b.top + r < 0) continue;
      for (int i = 0; i < 4; ++i) want[(b.top + r) * c.width + b.x + i] = b.px[r * 4 + i];
    }
  }
  return want;
}

TEST(MsvcDecode, PaintsExactlyTheCodedPixels) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // Both buffers are exactly sized, so the sanitizers catch any access past them.
    const Bytes payload(c.payload.begin(), c.payload.end());
    Bytes idxbuf(static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height), kOld);
    decode_msvc(payload.data(), payload.size(), idxbuf.data(), c.width, c.height);
    EXPECT_EQ(idxbuf, painted(c));
  }
}

// 8 bits per pixel: the blocks' entries, the picture holding entries of a table.
Bytes entries(const std::string& e) {
  return Bytes(e.begin(), e.end());
}

std::vector<Case> cases8() {
  using fixture::eight8;
  using fixture::fill8;
  using fixture::skip8;
  using fixture::two8;
  const std::array<std::uint8_t, 8> c = {1, 2, 3, 4, 5, 6, 7, 8};
  // clang-format off
  return {
      {"second byte 80 fills", 4, 4, entries(fill8(9, 0x80)), {solid(0, 0, 9)}},
      {"second byte 83 fills", 4, 4, entries(fill8(10, 0x83)), {solid(0, 0, 10)}},
      {"second byte 88 fills", 4, 4, entries(fill8(11, 0x88)), {solid(0, 0, 11)}},
      {"second byte 8F fills", 4, 4, entries(fill8(12, 0x8F)), {solid(0, 0, 12)}},
      // Flag bit 0 is the bottom row's left pixel; set pixels take the first colour.
      {"two colours, flags 0001", 4, 4, entries(two8(0x0001, 20, 21)),
       {pattern(0, 0, "0000" "0000" "0000" "1000", 20, 21)}},
      {"two colours, flags 1248", 4, 4, entries(two8(0x1248, 20, 21)),
       {pattern(0, 0, "1000" "0100" "0010" "0001", 20, 21)}},
      {"two colours, flags 0000", 4, 4, entries(two8(0x0000, 20, 21)), {solid(0, 0, 21)}},
      {"two colours, flags 7FFF", 4, 4, entries(two8(0x7FFF, 20, 21)),
       {pattern(0, 0, "1110" "1111" "1111" "1111", 20, 21)}},
      // Quarters: bottom left 1 set / 2 clear, bottom right 3/4, top left 5/6, top right 7/8.
      {"eight colours, flags 9000", 4, 4, entries(eight8(0x9000, c)),
       {{0, 0, {5, 6, 8, 7,
                6, 6, 8, 8,
                2, 2, 4, 4,
                2, 2, 4, 4}}}},
      {"eight colours, flags FFFF", 4, 4, entries(eight8(0xFFFF, c)),
       {{0, 0, {5, 5, 7, 7,
                5, 5, 7, 7,
                1, 1, 3, 3,
                1, 1, 3, 3}}}},
      {"eight colours, flags 9248", 4, 4, entries(eight8(0x9248, c)),
       {{0, 0, {5, 6, 8, 7,
                6, 5, 8, 8,
                2, 2, 3, 4,
                2, 2, 4, 3}}}},
      {"blocks go bottom-left first", 8, 8,
       entries(fill8(1) + fill8(2) + fill8(3) + fill8(4)),
       {solid(0, 4, 1), solid(4, 4, 2), solid(0, 0, 3), solid(4, 0, 4)}},
      {"skip 1", 8, 4, entries(skip8(1) + fill8(5)), {solid(4, 0, 5)}},
      {"skip 0 stays on the block", 8, 4, entries(skip8(0) + fill8(5) + fill8(6)),
       {solid(0, 0, 5), solid(4, 0, 6)}},
      {"skip 257 crosses block rows", 160, 100, entries(skip8(257) + fill8(5)),
       {solid(68, 72, 5)}},
      {"skip past the last block ends the frame", 8, 4, entries(skip8(1023) + fill8(5)), {}},
      // The payload ends inside an entry: it is not painted.
      {"lone first byte", 8, 4, entries(fill8(5) + "\x01"), {solid(0, 0, 5)}},
      {"two colours cut short", 8, 4, entries(fill8(5) + two8(0x0001, 20, 21).substr(0, 3)),
       {solid(0, 0, 5)}},
      {"eight colours cut short", 8, 4, entries(fill8(5) + eight8(0xFFFF, c).substr(0, 9)),
       {solid(0, 0, 5)}},
      {"empty payload", 8, 4, {}, {}},
      // A height of no multiple of 4: the top block row only where it lies in the picture.
      {"height 6", 4, 6, entries(fill8(5) + two8(0x1248, 20, 21)),
       {solid(0, 2, 5), pattern(0, -2, "1000" "0100" "0010" "0001", 20, 21)}},
  };
  // clang-format on
}

TEST(MsvcDecode, EightBitsPaintTheCodedEntries) {
  // Entry i: blue i, green 255 - i, red i ^ 0x5A, and a fourth byte that is not used.
  std::array<std::uint8_t, 1024> table{};
  for (int i = 0; i < 256; ++i) {
    table[4 * i] = static_cast<std::uint8_t>(i);
    table[4 * i + 1] = static_cast<std::uint8_t>(255 - i);
    table[4 * i + 2] = static_cast<std::uint8_t>(i ^ 0x5A);
    table[4 * i + 3] = 0xEE;
  }
  auto colours = [&](const Bytes& picture) {
    std::vector<std::array<int, 3>> out;
    for (const std::uint8_t i : picture)
      out.push_back({table[4 * i], table[4 * i + 1], table[4 * i + 2]});
    return out;
  };
  for (const Case& c : cases8()) {
    SCOPED_TRACE(c.name);
    const std::uint8_t* old = &table[4 * kOld];
    std::vector<reelmint::Bgr> picture(
        static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height),
        {old[0], old[1], old[2]});
    // Both buffers are exactly sized, so the sanitizers catch any access past them.
    const Bytes payload(c.payload.begin(), c.payload.end());
    reelmint::decode_msvc8(payload.data(), payload.size(), table.data(), picture.data(), c.width,
                           c.height);
    std::vector<std::array<int, 3>> got;
    for (const auto& p : picture) got.push_back({p.b, p.g, p.r});
    EXPECT_EQ(got, colours(painted(c)));
  }
}

// An msvc movie of 8x4 pixels (two blocks) with the given frame payloads.
std::string msvc_movie(const std::vector<Bytes>& frames) {
  fixture::Movie m;
  m.frames = static_cast<std::int32_t>(frames.size());
  m.bits = 16;
  m.handler = "MSVC";
  for (const Bytes& f : frames)
    m.chunks.push_back(fixture::chunk("00dc", std::string(f.begin(), f.end())));
  return fixture::avi(m);
}

TEST(MsvcRun, LoopFrameKeepsLastPictureWhereFirstFrameSkips) {
  const std::string dir = fixture::temp_dir();
  // Frame 0 skips the left block; frame 1 paints both. The loop frame replays frame 0 over
  // frame 1, so the left block keeps frame 1's colour.
  fixture::write_file(dir + "/m.avi", msvc_movie({skip(1) + one(kRed), one(kGreen) + one(kBlue)}));
  const auto r = fixture::run_tool({"m.avi"}, {.dir = dir});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto flc = fixture::parse_flc(fixture::read_file(dir + "/m_qz.flc"));
  ASSERT_TRUE(flc);
  EXPECT_EQ(flc->frames, 2);
  const auto pictures = fixture::play(*flc);
  ASSERT_EQ(pictures.size(), 3u);
  auto picture = [](std::uint8_t left, std::uint8_t right) {
    Bytes p;
    for (int row = 0; row < 4; ++row) p = p + Bytes(4, left) + Bytes(4, right);
    return p;
  };
  EXPECT_EQ(pictures[0].pixels, picture(0, 224));  // skipped blocks of frame 0 show index 0
  EXPECT_EQ(pictures[1].pixels, picture(28, 3));
  EXPECT_EQ(pictures[2].pixels, picture(28, 224));
}

TEST(MsvcRun, BestModeIsRefusedAndFixedPaletteUsed) {
  const std::string dir = fixture::temp_dir();
  fixture::write_file(dir + "/msvc_clip.avi",
                      fixture::read_file(REELMINT_SOURCE_DIR "/samples/msvc_clip.avi"));
  const auto r = fixture::run_tool({"-best", "-debug", "msvc_clip.avi"}, {.dir = dir});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto refusal = std::find(r.lines.begin(), r.lines.end(),
                                 "Best colour mode only works with uncompressed 24bit AVI files");
  ASSERT_NE(refusal, r.lines.end());
  EXPECT_EQ(refusal + 1, std::find(r.lines.begin(), r.lines.end(), "Saving as msvc_clip_qz.flc"));
  EXPECT_TRUE(fixture::exists(dir + "/msvc_clip_qz.flc"));
  EXPECT_FALSE(fixture::exists(dir + "/msvc_clip_best_qz.flc"));

  int frame_lines = 0;
  for (const auto& line : r.lines) {
    if (line.find(" . ") == std::string::npos) continue;
    ++frame_lines;
    EXPECT_TRUE(line.ends_with(" Colours: 0")) << line;
  }
  EXPECT_EQ(frame_lines, 13);  // 12 movie frames and the loop frame
}

}  // namespace
