// The FLC file header and frame chunk layout.
#include "flc.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "colour.h"
#include "flc_reader.h"

namespace {

using namespace reelmint;
using fixture::le16;
using fixture::le32;

// Writes one frame chunk into memory through the real writer.
std::string frame_bytes(std::uint32_t d, std::uint16_t type, bool with_palette,
                        std::uint8_t colours) {
  Palette palette;
  palette_set(palette);
  std::vector<std::uint8_t> outbuf(d);
  for (std::uint32_t i = 0; i < d; ++i) outbuf[i] = static_cast<std::uint8_t>(i * 7);
  File f(std::tmpfile());
  {
    Writer w(f.get());
    write_frame(w, palette, outbuf.data(), d, type, with_palette, colours);
    EXPECT_TRUE(w.flush());
  }
  std::rewind(f.get());
  std::string bytes;
  for (int c; (c = std::fgetc(f.get())) != EOF;) bytes += static_cast<char>(c);
  return bytes;
}

TEST(Flc, FrameChunkSizes) {
  const struct {
    std::uint32_t d;
    std::uint16_t type;
    bool with_palette;
    std::uint8_t colours;
    std::uint32_t frame_size, palette_size;
  } cases[] = {
      {16000, fli_copy, true, 0, 16800, 778},
      {16000, fli_copy, false, 0, 16022, 0},
      // A sub-chunk of odd length gets a zero byte at its end, counted in its size.
      {501, byte_run, false, 0, 524, 0},
      {300, byte_run, true, 17, 384, 62},
      {0, fli_copy, true, 1, 36, 14},
      {301, byte_run, true, 2, 340, 16},
  };
  for (const auto& c : cases) {
    const std::string b = frame_bytes(c.d, c.type, c.with_palette, c.colours);
    ASSERT_EQ(b.size(), c.frame_size);
    EXPECT_EQ(reelmint::frame_bytes(c.d, c.type, c.with_palette, c.colours), c.frame_size);
    EXPECT_EQ(le32(b, 0), c.frame_size);
    EXPECT_EQ(le16(b, 4), 0xF1FAu);
    EXPECT_EQ(le16(b, 6), c.with_palette ? 2u : 1u);
    EXPECT_EQ(b.substr(8, 8), std::string(8, '\0'));
    std::size_t data = 16;
    if (c.with_palette) {
      EXPECT_EQ(le32(b, 16), c.palette_size);
      EXPECT_EQ(le16(b, 20), 4u);
      EXPECT_EQ(le16(b, 22), 1u);  // one packet
      EXPECT_EQ(b[24], 0);         // skipping nothing
      EXPECT_EQ(static_cast<std::uint8_t>(b[25]), c.colours);
      const std::size_t shown = c.colours == 1 ? 3 : 6;  // entries 0 and 1 of the fixed palette
      EXPECT_EQ(b.substr(26, shown), std::string("\0\0\0\0\0\x55", shown));
      data += c.palette_size;
      if (c.colours % 2 == 1) {
        EXPECT_EQ(b[data - 1], '\0');
      }
    }
    EXPECT_EQ(le32(b, data), c.d + 6 + c.d % 2);
    EXPECT_EQ(le16(b, data + 4), c.type);
    for (std::uint32_t i = 0; i < c.d; ++i) {
      ASSERT_EQ(static_cast<std::uint8_t>(b[data + 6 + i]), static_cast<std::uint8_t>(i * 7));
    }
    if (c.d % 2 == 1) {
      EXPECT_EQ(b.back(), '\0');
    }
  }
}

TEST(Flc, Header) {
  FlcHeader s;
  s.frames = 65535;
  s.width = 160;
  s.height = 100;
  s.speed = 66;
  const auto h = build_header(s);
  const std::string b(h.begin(), h.end());
  EXPECT_EQ(le32(b, 0), 0u);
  EXPECT_EQ(le16(b, 4), 0xAF12u);
  EXPECT_EQ(le16(b, 6), 65535u);
  EXPECT_EQ(le16(b, 8), 160u);
  EXPECT_EQ(le16(b, 10), 100u);
  EXPECT_EQ(le16(b, 12), 8u);
  EXPECT_EQ(le32(b, 16), 66u);
  EXPECT_EQ(b.substr(20), std::string(108, '\0'));
}

// The writer never lets the file grow past its limit: a frame chunk that would take it past is
// refused whole, and the file ends with the frame before, its header giving that length.
TEST(Flc, WriterKeepsWithinItsLimit) {
  Palette palette;
  palette_set(palette);
  const std::vector<std::uint8_t> data(100, 7);
  const std::uint64_t first = 128 + 900;  // the header, a frame with the palette and the data
  const std::uint64_t later = 122;        // a frame with the data only
  for (const std::uint64_t limit : {first + 2 * later, first + 2 * later - 1, first + later - 1}) {
    File f(std::tmpfile());
    FlcWriter w(f.get(), {3, 10, 10, 66}, limit);
    std::uint64_t length = 128;
    for (int i = 0; i < 3; ++i) {
      const std::uint64_t add = i == 0 ? first - 128 : later;
      const bool fits = length + add <= limit;
      ASSERT_EQ(w.frame(palette, data.data(), 100, fli_copy, i == 0, 0), fits) << limit << " " << i;
      if (fits) length += add;
    }
    w.finish(false, 3);
    std::string bytes(length + 1, '\0');
    std::rewind(f.get());
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f.get()), length) << limit;
    EXPECT_EQ(le32(bytes, 0), length) << limit;
  }
}

}  // namespace
