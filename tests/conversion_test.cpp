// Whole conversions of uncompressed movies: the FLC file written, the debug lines and the
// ways a run can fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "flc_reader.h"
#include "riff.h"
#include "tool.h"

namespace {

using namespace fixture;
using Lines = std::vector<std::string>;
using Image = std::vector<std::uint8_t>;

constexpr int W = 40;
constexpr int H = 20;

// A stored frame (bottom row first, blue, green, red) whose rows are bands of colour, so that
// BYTE_RUN pays; seed varies the colours.
std::string frame_pixels(int seed, int bits = 24, int w = W, int h = H) {
  std::string px;
  for (int row = 0; row < h; ++row) {
    for (int x = 0; x < w; ++x) {
      px += static_cast<char>(seed * 40 + row * 3);
      px += static_cast<char>(seed * 90 + x / 10 * 60);
      px += static_cast<char>(200 - seed * 30 - row);
      if (bits == 32) px += '\x5a';
    }
  }
  return px;
}

// The index image the fixed palette gives for a stored frame.
Image expected(const std::string& px, int bits = 24, int w = W, int h = H) {
  Image img;
  const int s = bits / 8;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(px.data()) + ((h - 1 - y) * w + x) * s;
      img.push_back(static_cast<std::uint8_t>((p[2] & 0xE0) | ((p[1] >> 3) & 0x1C) | (p[0] >> 6)));
    }
  }
  return img;
}

Movie movie(std::int32_t frames, const std::vector<std::string>& chunks, int bits = 24) {
  Movie m;
  m.frames = frames;
  m.width = W;
  m.height = H;
  m.bits = bits;
  m.chunks = chunks;
  return m;
}

struct Converted {
  Result run;
  std::string bytes;
  Flc flc;
  std::vector<Picture> pictures;
  Lines frame_lines;  // the lines after "Saving as"
};

Converted convert_movie(const std::string& avi_bytes, Lines args = {"-debug"},
                        const std::string& name = "clip.avi",
                        const std::string& outname = "clip_qz.flc") {
  const std::string dir = temp_dir();
  write_file(dir + "/" + name, avi_bytes);
  args.push_back(name);
  Converted c;
  c.run = run_tool(args, {dir});
  EXPECT_EQ(c.run.status, 0);
  c.bytes = read_file(dir + "/" + outname);
  auto flc = parse_flc(c.bytes);
  EXPECT_TRUE(flc.has_value());
  if (flc) {
    c.flc = *flc;
    c.pictures = play(c.flc);
  }
  auto saving = std::find(c.run.lines.begin(), c.run.lines.end(), "Saving as " + outname);
  EXPECT_NE(saving, c.run.lines.end());
  if (saving != c.run.lines.end()) c.frame_lines.assign(saving + 1, c.run.lines.end());
  return c;
}

TEST(Conversion, ThreeFrames) {
  const std::string a = frame_pixels(0), b = frame_pixels(1), c = frame_pixels(2);
  auto out = convert_movie(avi(movie(3, {chunk("00db", a), chunk("00db", b), chunk("00db", c)})));
  EXPECT_EQ(out.frame_lines,
            (Lines{"0 . Copy  800 Colours: 0", "1 . RLE   180 Colours: 0",
                   "2 . RLE   180 Colours: 0", "Ring/Loop Frame:", "3 . RLE   180 Colours: 0"}));
  const Flc& f = out.flc;
  EXPECT_EQ(f.file_size, out.bytes.size());
  EXPECT_EQ(f.magic, 0xAF12);
  EXPECT_EQ(f.frames, 3);
  EXPECT_EQ(f.width, W);
  EXPECT_EQ(f.height, H);
  EXPECT_EQ(f.depth, 8);
  EXPECT_EQ(f.speed, 66u);
  EXPECT_EQ(f.offset1, 0u);
  EXPECT_EQ(f.offset2, 0u);
  EXPECT_EQ(out.bytes.substr(14, 2), std::string(2, '\0'));  // flags
  ASSERT_EQ(f.chunks.size(), 4u);
  // Only the first frame carries the palette, whole; it is always a copy.
  EXPECT_EQ(f.chunks[0].size, 800u + 800u);
  ASSERT_EQ(f.chunks[0].subs.size(), 2u);
  EXPECT_EQ(f.chunks[0].subs[0].type, 4);
  EXPECT_EQ(f.chunks[0].subs[0].size, 778u);
  EXPECT_EQ(f.chunks[0].subs[1].type, 16);
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(f.chunks[i].size, 180u + 22u);
    ASSERT_EQ(f.chunks[i].subs.size(), 1u);
    EXPECT_EQ(f.chunks[i].subs[0].type, 15);
  }
  const Image want[] = {expected(a), expected(b), expected(c), expected(a)};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out.pictures[i].pixels, want[i]) << "frame " << i;
  EXPECT_EQ(out.pictures[0].palette[204], (Rgb{216, 108, 0}));
}

TEST(Conversion, NoisyFramesAreCopiedAnd32BitPixelsConvert) {
  std::mt19937 rng(3);
  std::string noise(W * H * 4, '\0');
  for (auto& ch : noise) ch = static_cast<char>(rng());
  const std::string first = frame_pixels(1, 32);
  auto out = convert_movie(avi(movie(2, {chunk("00db", first), chunk("00db", noise)}, 32)));
  EXPECT_EQ(out.frame_lines, (Lines{"0 . Copy  800 Colours: 0", "1 . Copy  800 Colours: 0",
                                    "Ring/Loop Frame:", "2 . RLE   180 Colours: 0"}));
  ASSERT_EQ(out.pictures.size(), 3u);
  EXPECT_EQ(out.pictures[0].pixels, expected(first, 32));
  EXPECT_EQ(out.pictures[1].pixels, expected(noise, 32));
  EXPECT_EQ(out.pictures[2].pixels, expected(first, 32));
}

TEST(Conversion, OutputNames) {
  const std::string bytes = avi(movie(1, {chunk("00db", frame_pixels(0))}));
  const struct {
    Lines args;
    std::string name, outname;
  } cases[] = {
      {{}, "clip.avi", "clip_qz.flc"},
      {{}, "movie", "m_qz.flc"},  // the last four bytes go, whatever they are
      {{}, "ab", "ab_qz.flc"},    // too short to lose anything
      {{}, "films/clip.AVI", "films/clip_qz.flc"},
      {{"-best"}, "clip.avi", "clip_best_qz.flc"},
  };
  for (const auto& c : cases) {
    const std::string dir = temp_dir();
    std::filesystem::create_directory(dir + "/films");
    write_file(dir + "/" + c.name, bytes);
    Lines args = c.args;
    args.push_back(c.name);
    auto r = run_tool(args, {dir});
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.lines.back(), "Saving as " + c.outname);
    EXPECT_TRUE(exists(dir + "/" + c.outname)) << c.outname;
  }
}

TEST(Conversion, ExistingOutputIsReplaced) {
  const std::string dir = temp_dir();
  write_file(dir + "/clip.avi", avi(movie(1, {chunk("00db", frame_pixels(0))})));
  write_file(dir + "/clip_qz.flc", std::string(100000, 'x'));
  ASSERT_EQ(run_tool({"clip.avi"}, {dir}).status, 0);
  auto flc = parse_flc(read_file(dir + "/clip_qz.flc"));
  ASSERT_TRUE(flc);
  EXPECT_EQ(flc->file_size, std::filesystem::file_size(dir + "/clip_qz.flc"));
  EXPECT_EQ(flc->chunks.size(), 2u);
}

// A negative frame count is refused (Walk.FrameCountLimit). A count of 0 is not known, and the
// frames are counted as they come (see pipe_test.cpp); a movie without any, here only sound,
// gives the loop frame alone, made of nothing read.
TEST(Conversion, FrameCountZero) {
  auto none = convert_movie(avi(movie(0, {chunk("01wb", std::string(64, '\x11'))})));
  EXPECT_EQ(none.frame_lines, (Lines{"Ring/Loop Frame:", "0 . Copy  800 Colours: 0"}));
  ASSERT_EQ(none.flc.chunks.size(), 1u);
  EXPECT_EQ(none.flc.chunks[0].subs.size(), 2u);
  EXPECT_EQ(none.pictures[0].pixels, Image(W * H, 0));  // nothing was read
}

TEST(Conversion, ShortMoviesAndOddChunks) {
  const std::string a = frame_pixels(0), b = frame_pixels(1), c = frame_pixels(2);
  // Cut short after two chunks: the rest repeat the second; the loop frame is the first.
  auto cut = convert_movie(avi(movie(5, {chunk("00db", a), chunk("00db", b)})));
  ASSERT_EQ(cut.pictures.size(), 6u);
  const Image short_want[] = {expected(a), expected(b), expected(b),
                              expected(b), expected(b), expected(a)};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(cut.pictures[i].pixels, short_want[i]) << i;

  // Cut inside a chunk header, or inside a payload, which then changes only its first bytes.
  const std::string two = avi(movie(3, {chunk("00db", a)}));
  std::string mixed = c.substr(0, 5) + a.substr(5);
  const struct {
    std::string tail;
    Image second;
  } cuts[] = {{"00d", expected(a)}, {"00db" + u32(W * H * 3) + c.substr(0, 5), expected(mixed)}};
  for (const auto& k : cuts) {
    auto out = convert_movie(two + k.tail);
    ASSERT_EQ(out.pictures.size(), 4u);
    EXPECT_EQ(out.pictures[1].pixels, k.second) << k.tail.size();
    EXPECT_EQ(out.pictures[2].pixels, k.second) << k.tail.size();
  }

  // An empty chunk repeats the picture; an odd partial one changes only its first bytes and
  // its pad byte is passed over; a chunk larger than a frame gives its first frame's worth.
  std::string partial = b;
  partial.replace(0, 3, c.substr(0, 3));
  auto odd = convert_movie(
      avi(movie(4, {chunk("00db", b), chunk("00db", ""), chunk("00db", c.substr(0, 3)),
                    chunk("00db", a + std::string(11, '\x77'))})));
  ASSERT_EQ(odd.pictures.size(), 5u);
  const Image odd_want[] = {expected(b), expected(b), expected(partial), expected(a), expected(b)};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(odd.pictures[i].pixels, odd_want[i]) << i;
}

// A picture with no pixels still gives a file of frame chunks that play (found by fuzzing).
TEST(Conversion, PicturesWithoutPixels) {
  for (const auto& [width, height] : {std::pair{0, 4}, std::pair{8, 0}}) {
    for (const Lines& args : {Lines{}, Lines{"-best"}, Lines{"-delta"}, Lines{"-best", "-delta"}}) {
      Movie m = movie(2, {chunk("00db", "abc"), chunk("00db", "")});
      m.width = width;
      m.height = height;
      const bool best = !args.empty() && args[0] == "-best";
      auto out = convert_movie(avi(m), args, "clip.avi", best ? "clip_best_qz.flc" : "clip_qz.flc");
      EXPECT_EQ(out.pictures.size(), 3u) << width << "x" << height << " " << args.size();
    }
  }
}

// A run that cannot write its file leaves the output name as it was, an earlier output
// included, and no other file behind.
TEST(Conversion, WriteFailureLeavesTheOutputNameAsItWas) {
  std::vector<std::string> chunks(20, chunk("00db", frame_pixels(0)));
  const std::string movie_bytes = avi(movie(20, chunks));
  // Limits that stop the header, the first frame and a later frame.
  for (long limit : {0L, 100L, 2000L, 4500L}) {
    for (const bool earlier : {false, true}) {
      const std::string dir = temp_dir();
      write_file(dir + "/clip.avi", movie_bytes);
      if (earlier) write_file(dir + "/clip_qz.flc", "an earlier output");
      auto r = run_tool({"-debug", "clip.avi"}, {dir, limit});
      EXPECT_EQ(r.status, 1) << limit;
      EXPECT_EQ(r.lines.back(), "Error writing output file clip_qz.flc") << limit;
      EXPECT_EQ(files_in(dir), earlier ? (Lines{"clip.avi", "clip_qz.flc"}) : Lines{"clip.avi"})
          << limit;
      if (earlier) {
        EXPECT_EQ(read_file(dir + "/clip_qz.flc"), "an earlier output");
      }
    }
  }
}

TEST(Conversion, OutputThatCannotBeCreated) {
  const std::string dir = temp_dir();
  write_file(dir + "/clip.avi", avi(movie(1, {chunk("00db", frame_pixels(0))})));
  std::filesystem::create_directory(dir + "/clip_qz.flc");
  auto r = run_tool({"-debug", "clip.avi"}, {dir});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.lines.back(), "Error creating output file clip_qz.flc");
}

}  // namespace
