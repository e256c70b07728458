// Best colour mode: the tool's routines against the plain reference on many generated frames,
// its edge cases, and a whole -best run read back from the FLC file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bestpal.h"
#include "flc_reader.h"
#include "literal_palette.h"
#include "riff.h"
#include "tool.h"

namespace {

using reelmint::Palette;
using reelmint::RawLayout;
using Rgb = std::array<int, 3>;
using Rng = std::mt19937;

// A raw frame: its layout and its pixels in storage order.
struct Frame {
  RawLayout raw;
  std::vector<Rgb> pixels;
};

// The frame's bytes: blue, green, red, then junk in any further byte of a pixel and in the pad
// bytes after a row.
std::vector<std::uint8_t> bytes_of(const Frame& f, Rng& rng) {
  const std::size_t s = f.raw.stride();
  std::vector<std::uint8_t> out(f.raw.size());
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  const std::size_t width = f.raw.width > 0 ? static_cast<std::size_t>(f.raw.width) : 1;
  for (std::size_t k = 0; k < f.pixels.size(); ++k) {
    const std::size_t at = k / width * f.raw.row_bytes() + k % width * s;
    for (std::size_t i = 0; i < 3; ++i) out[at + i] = static_cast<std::uint8_t>(f.pixels[k][2 - i]);
  }
  return out;
}

struct Result {
  Palette palette;
  std::vector<std::uint8_t> idx;
};

using Routines = std::function<Result(const std::vector<std::uint8_t>&, const RawLayout&)>;

template <auto build, auto map>
Result run(const std::vector<std::uint8_t>& bytes, const RawLayout& raw) {
  Result r;
  r.palette.palcount = 77;  // both must set it
  r.palette.entry.fill({9, 9, 9});
  r.idx.assign(raw.pixels(), 0xEE);
  build(bytes.data(), raw, r.palette);
  map(bytes.data(), r.idx.data(), raw, r.palette);
  return r;
}

template <bool wide>
void build(const std::uint8_t* rgbbuf, const RawLayout& raw, Palette& palette) {
  reelmint::optpalette(rgbbuf, raw, palette, wide);
}
template <bool wide>
void map(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const RawLayout& raw,
         const Palette& palette) {
  reelmint::convert2(rgbbuf, idxbuf, raw, palette, wide);
}

const Routines plain = run<literal::optpalette, literal::convert2>;

// The tool's forms that this processor runs: the portable one, and the AVX-512 one if it can.
const std::vector<std::pair<std::string, Routines>> fast = [] {
  std::vector<std::pair<std::string, Routines>> f = {{"portable", run<build<false>, map<false>>}};
  if (reelmint::wide_available()) f.emplace_back("wide", run<build<true>, map<true>>);
  return f;
}();

int uniform(Rng& rng, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(rng);
}

Rgb random_colour(Rng& rng, int lo = 0, int hi = 255) {
  return {uniform(rng, lo, hi), uniform(rng, lo, hi), uniform(rng, lo, hi)};
}

// `count` distinct colours other than black, drawn from the cube lo..hi.
std::vector<Rgb> distinct_colours(Rng& rng, std::size_t count, int lo = 0, int hi = 255) {
  std::vector<Rgb> out;
  while (out.size() < count) {
    const Rgb c = random_colour(rng, lo, hi);
    if (c != Rgb{0, 0, 0} && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  return out;
}

// Rows packed or padded, as -large takes them.
RawLayout random_layout(Rng& rng, int width, int height) {
  RawLayout raw{width, height, uniform(rng, 0, 1) ? 32 : 24, uniform(rng, 0, 1) == 1};
  if (uniform(rng, 0, 1) == 1)
    raw.pitch = raw.row_bytes() + static_cast<std::size_t>(uniform(rng, 1, 3));
  return raw;
}

// Pixels drawn from a set of colours, most of them reused.
Frame from_set(Rng& rng, const std::vector<Rgb>& set, int width, int height) {
  Frame f{random_layout(rng, width, height), {}};
  for (std::size_t k = 0; k < f.raw.pixels(); ++k) {
    f.pixels.push_back(
        set[static_cast<std::size_t>(uniform(rng, 0, static_cast<int>(set.size()) - 1))]);
  }
  return f;
}

// Colours at least 40 apart on a grid (342 at most), to fill much of the table.
std::vector<Rgb> spread(std::size_t count) {
  std::vector<Rgb> out;
  for (int r = 0; r < 7 && out.size() < count; ++r) {
    for (int g = 0; g < 7 && out.size() < count; ++g) {
      for (int b = 0; b < 7 && out.size() < count; ++b) {
        if (r + g + b > 0) out.push_back({40 * r, 40 * g, 40 * b});
      }
    }
  }
  return out;
}

std::vector<Rgb> plus(std::vector<Rgb> a, const std::vector<Rgb>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// How each family of test frames is made; `n` varies the frames of a family.
struct Family {
  const char* name;
  int frames;
  std::function<Frame(Rng&, int n)> make;
};

// Every colour of a set once, in random order, with black and repeats mixed in.
Frame each_once(Rng& rng, std::vector<Rgb> set, int extra) {
  for (int i = 0; i < extra; ++i) {
    set.push_back(uniform(rng, 0, 1) ? Rgb{0, 0, 0}
                                     : set[static_cast<std::size_t>(i) % set.size()]);
  }
  std::shuffle(set.begin(), set.end(), rng);
  const int width = 1 + static_cast<int>(set.size()) % 7;
  set.resize((set.size() + static_cast<std::size_t>(width) - 1) / static_cast<std::size_t>(width) *
                 static_cast<std::size_t>(width),
             Rgb{0, 0, 0});
  Frame f{random_layout(rng, width, static_cast<int>(set.size()) / width), std::move(set)};
  return f;
}

// A smooth field with noise, like a photograph: the colour follows a moving swirl.
Frame natural(Rng& rng, int width, int height, int noise) {
  Frame f{random_layout(rng, width, height), {}};
  const double phase = uniform(rng, 0, 1000) / 100.0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = x * 0.09 + phase, v = y * 0.13 - phase;
      Rgb c{static_cast<int>(128 + 100 * std::sin(u + std::cos(v))),
            static_cast<int>(128 + 100 * std::sin(v * 1.3 - u * 0.4)),
            static_cast<int>(128 + 100 * std::cos(u * 0.7 + v))};
      for (int& ch : c) ch = std::clamp(ch + uniform(rng, -noise, noise), 0, 255);
      f.pixels.push_back(c);
    }
  }
  return f;
}

const Family families[] = {
    {"colours coming round again", 800,
     [](Rng& rng, int n) {
       // Each colour comes back long after it was last seen; nothing may carry over between
       // frames.
       static const std::vector<Rgb> pool = [] {
         Rng seed(7);
         return distinct_colours(seed, 255);
       }();
       return from_set(rng, {pool[static_cast<std::size_t>(n) % pool.size()]}, 1, 1);
     }},
    {"few colours", 800,
     [](Rng& rng, int n) {
       return from_set(rng, distinct_colours(rng, static_cast<std::size_t>(1 + n % 12)),
                       uniform(rng, 1, 13), uniform(rng, 1, 9));
     }},
    {"many colours, repeated", 20,
     [](Rng& rng, int) {
       return from_set(rng, distinct_colours(rng, static_cast<std::size_t>(uniform(rng, 300, 700))),
                       uniform(rng, 16, 30), uniform(rng, 16, 30));
     }},
    {"all different", 30,
     [](Rng& rng, int) {
       return each_once(rng,
                        distinct_colours(rng, static_cast<std::size_t>(uniform(rng, 257, 700))), 0);
     }},
    {"exactly 255 besides black", 60,
     [](Rng& rng, int n) { return each_once(rng, distinct_colours(rng, 255), n % 40); }},
    {"exactly 256 besides black", 60,
     [](Rng& rng, int n) { return each_once(rng, distinct_colours(rng, 256), n % 40); }},
    {"256 in a small cube", 40,
     [](Rng& rng, int n) { return each_once(rng, distinct_colours(rng, 256, 0, 8 + n % 30), 0); }},
    {"near black around each step", 60,
     [](Rng& rng, int n) {
       // Colours 40 apart nearly fill the table, so the tolerance climbs through the sums of the
       // near-black colours, each just below, on or just above a step.
       std::vector<Rgb> set = spread(static_cast<std::size_t>(248 + n % 6));
       const int steps = 1 + n % 7;
       for (int i = 0; i < 30; ++i) {
         const int sum = std::max(1, 5 * uniform(rng, 1, steps) + uniform(rng, -1, 1));
         const int r = uniform(rng, 0, sum);
         const int g = uniform(rng, 0, sum - r);
         set.push_back({r, g, sum - r - g});
       }
       return each_once(rng, set, n % 20);
     }},
    {"lattice ties", 150,
     [](Rng& rng, int n) {
       // Components on a coarse grid put many colours at equal distances from several entries.
       const int grain = 2 + n % 9;
       std::vector<Rgb> set;
       for (int i = 0, count = uniform(rng, 4, 600); i < count; ++i) {
         set.push_back({grain * uniform(rng, 0, 255 / grain), grain * uniform(rng, 0, 255 / grain),
                        grain * uniform(rng, 0, 255 / grain)});
       }
       return from_set(rng, set, uniform(rng, 1, 24), uniform(rng, 1, 24));
     }},
    {"natural", 80,
     [](Rng& rng, int n) {
       return natural(rng, uniform(rng, 8, 24), uniform(rng, 8, 20), n % 12);
     }},
    {"natural 160x100", 1, [](Rng& rng, int) { return natural(rng, 160, 100, 6); }},
    {"random 160x100", 1,
     [](Rng& rng, int) { return from_set(rng, distinct_colours(rng, 3000), 160, 100); }},
    {"empty", 40,
     [](Rng& rng, int n) {
       return from_set(rng, {{1, 2, 3}}, n % 2 ? 0 : uniform(rng, 0, 9),
                       n % 2 ? uniform(rng, 0, 9) : 0);
     }},
};

TEST(Best, MatchesThePlainProcedure) {
  for (const Family& family : families) {
    Rng rng(1234);
    for (int n = 0; n < family.frames; ++n) {
      const Frame f = family.make(rng, n);
      const auto bytes = bytes_of(f, rng);
      const Result want = plain(bytes, f.raw);
      for (const auto& [form, routines] : fast) {
        const Result got = routines(bytes, f.raw);
        const std::string where = std::string(family.name) + " #" + std::to_string(n) + ", " + form;
        ASSERT_EQ(want.palette.palcount, got.palette.palcount) << where;
        ASSERT_EQ(want.palette.entry, got.palette.entry) << where;
        ASSERT_EQ(want.idx, got.idx) << where;
      }
    }
  }
}

// The nearest-entry mapping depends only on the palette, so it must match for palettes that no
// frame would build too: duplicates, non-black tails, entries past palcount.
TEST(Best, MapsLikeThePlainProcedureWithAnyPalette) {
  Rng rng(99);
  for (int n = 0; n < 300; ++n) {
    Palette palette;
    palette.palcount = uniform(rng, 1, 256);
    const int used = uniform(rng, 1, 256);
    const Rgb tail = n % 3 ? Rgb{0, 0, 0} : random_colour(rng);
    for (int e = 0; e < 256; ++e) {
      auto& entry = palette.entry[static_cast<std::size_t>(e)];
      if (e >= used) {
        entry = tail;
      } else if (n % 4 == 0 && e > 0) {
        entry = palette.entry[static_cast<std::size_t>(uniform(rng, 0, e - 1))];
      } else {
        entry = random_colour(rng, 0, 255 >> (n % 8));
      }
    }
    const Frame f =
        from_set(rng, distinct_colours(rng, 60), uniform(rng, 1, 12), uniform(rng, 1, 12));
    const auto bytes = bytes_of(f, rng);
    std::vector<std::uint8_t> want(f.raw.pixels()), got(f.raw.pixels());
    literal::convert2(bytes.data(), want.data(), f.raw, palette);
    for (const bool wide : {false, reelmint::wide_available()}) {
      // Every index it fails to write stays wrong.
      for (std::size_t k = 0; k < got.size(); ++k) got[k] = static_cast<std::uint8_t>(~want[k]);
      reelmint::convert2(bytes.data(), got.data(), f.raw, palette, wide);
      ASSERT_EQ(want, got) << "palette #" << n << (wide ? ", wide" : "");
    }
  }
}

struct Case {
  const char* name;
  RawLayout raw;
  std::vector<Rgb> pixels;  // storage order
  int palcount;
  std::vector<Rgb> entries;                      // entries 1, 2, ...; the rest must be black
  std::vector<std::pair<std::size_t, int>> idx;  // positions in the index image and their entries
};

const Case cases[] = {
    {"all black",
     {3, 2, 24, false},
     std::vector<Rgb>(6, Rgb{0, 0, 0}),
     1,
     {},
     {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
    {"one colour",
     {2, 2, 32, false},
     std::vector<Rgb>(4, Rgb{7, 0, 200}),
     2,
     {{7, 0, 200}},
     {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
    {"scan starts at the bottom stored row",
     {2, 2, 24, false},
     {{10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}},
     5,
     {{10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}},
     {{0, 3}, {1, 4}, {2, 1}, {3, 2}}},
    {"top-down rows keep the scan in storage order",
     {2, 2, 24, true},
     {{10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}},
     5,
     {{10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}},
     {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},
    {"255 colours fill the table at tolerance 0",
     {255, 1, 24, false},
     spread(255),
     256,
     spread(255),
     {{0, 1}, {254, 255}}},
    // The 256th colour forces tolerance 5: (3,1,1), at 5 from black, is taken as black; (3,2,1),
    // at 6, is stored and becomes the nearest entry of (3,1,1).
    {"(3,1,1) black at tolerance 5, (3,2,1) not",
     {256, 1, 24, false},
     plus(spread(254), {{3, 1, 1}, {3, 2, 1}}),
     256,
     plus(spread(254), {{3, 2, 1}}),
     {{254, 255}, {255, 255}}},
    {"the first colour turns black at tolerance 5",
     {256, 1, 24, false},
     plus(plus({{2, 2, 1}}, spread(254)), {{255, 255, 255}}),
     256,
     plus(spread(254), {{255, 255, 255}}),
     {{0, 0}, {255, 255}}},
    {"(13,18,30) matches (10,20,30) at tolerance 5",
     {257, 1, 24, false},
     plus(spread(254), {{10, 20, 30}, {3, 1, 1}, {13, 18, 30}}),
     256,
     plus(spread(254), {{10, 20, 30}}),
     {{254, 255}, {255, 0}, {256, 255}}},
};

TEST(Best, EdgeCases) {
  auto all = fast;
  all.emplace_back("plain", plain);
  for (const Case& c : cases) {
    Rng rng(5);
    const auto bytes = bytes_of({c.raw, c.pixels}, rng);
    for (const auto& [who, routines] : all) {
      const Result r = routines(bytes, c.raw);
      const std::string where = std::string(c.name) + ", " + who;
      EXPECT_EQ(c.palcount, r.palette.palcount) << where;
      for (std::size_t e = 0; e < 256; ++e) {
        const Rgb want = e >= 1 && e <= c.entries.size() ? c.entries[e - 1] : Rgb{0, 0, 0};
        ASSERT_EQ(want, r.palette.entry[e]) << where << ", entry " << e;
      }
      for (const auto& [at, entry] : c.idx)
        EXPECT_EQ(entry, r.idx[at]) << where << ", pixel " << at;
    }
  }
}

TEST(Best, TieGoesToTheLowerEntry) {
  struct Tie {
    Rgb first, second, pixel;
  };
  const Tie ties[] = {
      {{10, 0, 0}, {0, 10, 0}, {10, 10, 0}},      {{0, 10, 0}, {10, 0, 0}, {10, 10, 0}},
      {{20, 20, 20}, {30, 30, 30}, {25, 25, 25}}, {{30, 30, 30}, {20, 20, 20}, {25, 25, 25}},
      {{100, 0, 0}, {100, 0, 0}, {90, 0, 0}},
  };
  const RawLayout raw{1, 1, 24, false};
  for (const Tie& t : ties) {
    Palette palette;
    palette.palcount = 3;
    palette.entry[1] = t.first;
    palette.entry[2] = t.second;
    Rng rng(5);
    const auto bytes = bytes_of({raw, {t.pixel}}, rng);
    for (const auto& convert : {literal::convert2, map<false>, map<true>}) {
      if (convert == map<true> && !reelmint::wide_available()) continue;
      std::uint8_t idx = 0xEE;
      convert(bytes.data(), &idx, raw, palette);
      EXPECT_EQ(1, idx);
    }
  }
}

// Large frames, split in bands of rows and their colours in parts among 2 or 3 threads, give the
// palettes and index images of one thread, from their own palettes and from the palette of the
// frame before, through one Best kept from frame to frame as a run keeps it.
TEST(Best, ThreadsGiveWhatOneThreadGives) {
  Rng rng(77);
  std::vector<Frame> frames;
  for (const int noise : {3, 40, 120}) frames.push_back(natural(rng, 520, 400, noise));
  frames.push_back(natural(rng, 700, 190, 60));
  frames.push_back(natural(rng, 9, 9, 60));  // one band, one part
  std::vector<std::vector<std::uint8_t>> bytes;
  for (const Frame& f : frames) bytes.push_back(bytes_of(f, rng));
  for (const bool wide : {false, reelmint::wide_available()}) {
    for (const int threads : {2, 3}) {
      reelmint::Workers pool(threads);
      reelmint::Best alone, shared;
      shared.share(pool);
      Palette before;
      for (std::size_t i = 0; i < frames.size(); ++i) {
        const RawLayout& raw = frames[i].raw;
        const std::string where = std::to_string(threads) + " threads, frame " + std::to_string(i) +
                                  (wide ? ", wide" : "");
        Result want, got;
        for (auto* r : {&want, &got}) r->idx.assign(raw.pixels(), 0xEE);
        alone.map(bytes[i].data(), want.idx.data(), raw, want.palette, wide);
        shared.map(bytes[i].data(), got.idx.data(), raw, got.palette, wide);
        ASSERT_EQ(want.palette.palcount, got.palette.palcount) << where;
        ASSERT_EQ(want.palette.entry, got.palette.entry) << where;
        ASSERT_EQ(want.idx, got.idx) << where;
        if (i > 0) {
          alone.convert(bytes[i].data(), want.idx.data(), raw, before, wide);
          shared.convert(bytes[i].data(), got.idx.data(), raw, before, wide);
          ASSERT_EQ(want.idx, got.idx) << where << ", the palette before";
        }
        before = want.palette;
      }
    }
  }
}

// Every frame chunk of a -best run, the loop frame included, carries the palette built for its
// own picture, and the pictures play back as the plain procedure maps them.
TEST(Best, WholeRunCarriesEachFramesPalette) {
  for (const int bits : {24, 32}) {
    Rng rng(21);
    const RawLayout raw{24, 16, bits, false};
    const auto size = static_cast<int>(raw.pixels());
    std::vector<Rgb> full = distinct_colours(rng, 255);  // palcount 256, written as count 0
    full.resize(raw.pixels(), Rgb{0, 0, 0});
    std::shuffle(full.begin(), full.end(), rng);
    std::vector<Frame> frames = {
        natural(rng, raw.width, raw.height, 6),
        from_set(rng, distinct_colours(rng, 320), size, 1),
        {raw, full},
        from_set(rng, distinct_colours(rng, 3), size, 1),
        from_set(rng, {{0, 0, 0}}, size, 1),
    };
    fixture::Movie movie;
    movie.frames = static_cast<std::int32_t>(frames.size());
    movie.width = raw.width;
    movie.height = raw.height;
    movie.bits = bits;
    std::vector<std::vector<std::uint8_t>> bytes;
    for (Frame& f : frames) {
      f.raw = raw;
      bytes.push_back(bytes_of(f, rng));
      movie.chunks.push_back(
          fixture::chunk("00db", std::string(bytes.back().begin(), bytes.back().end())));
    }
    bytes.push_back(bytes.front());  // the loop frame shows the first picture again

    const std::string dir = fixture::temp_dir();
    fixture::write_file(dir + "/clip.avi", fixture::avi(movie));
    const auto run = fixture::run_tool({"-best", "-debug", dir + "/clip.avi"});
    ASSERT_EQ(0, run.status);
    std::vector<std::string> counts;
    for (const auto& line : run.lines) {
      const auto at = line.find("Colours: ");
      if (at != std::string::npos) counts.push_back(line.substr(at + 9));
    }
    const auto flc = fixture::parse_flc(fixture::read_file(dir + "/clip_best_qz.flc"));
    ASSERT_TRUE(flc.has_value());
    ASSERT_EQ(bytes.size(), flc->chunks.size());
    ASSERT_EQ(bytes.size(), counts.size());
    const auto pictures = fixture::play(*flc);

    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const Result want = plain(bytes[i], raw);
      const auto n = static_cast<std::uint32_t>(want.palette.palcount);
      const std::string where = std::to_string(bits) + " bits, frame " + std::to_string(i);
      EXPECT_EQ(std::to_string(n % 256), counts[i]) << where;
      const auto& chunk = flc->chunks[i];
      ASSERT_EQ(2, chunk.count) << where;
      const auto& colours = chunk.subs[0];
      ASSERT_EQ(4, colours.type) << where;
      ASSERT_EQ(3 * n + 10 + n % 2, colours.size) << where;  // padded to an even length
      EXPECT_EQ(1u, fixture::le16(colours.body, 0)) << where;
      EXPECT_EQ(0, colours.body[2]) << where;
      EXPECT_EQ(static_cast<char>(n % 256), colours.body[3]) << where;
      EXPECT_EQ(chunk.subs[1].size - 6 + 3 * n + 32 + n % 2, chunk.size) << where;
      for (std::size_t e = 0; e < n; ++e) {
        for (std::size_t c = 0; c < 3; ++c) {
          ASSERT_EQ(want.palette.entry[e][c],
                    static_cast<std::uint8_t>(colours.body[4 + 3 * e + c]))
              << where << ", entry " << e;
        }
      }
      ASSERT_EQ(want.idx, pictures[i].pixels) << where;
      const auto shown = pictures[i].rgb();
      for (std::size_t k = 0; k < shown.size(); ++k) {
        const auto& e = want.palette.entry[want.idx[k]];
        ASSERT_EQ((fixture::Rgb{static_cast<std::uint8_t>(e[0]), static_cast<std::uint8_t>(e[1]),
                                static_cast<std::uint8_t>(e[2])}),
                  shown[k])
            << where << ", pixel " << k;
      }
    }
  }
}

}  // namespace
