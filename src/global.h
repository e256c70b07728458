// Whole-movie palette (-global): colour statistics gathered over every frame, one palette of at
// most 256 entries built from them, and pictures mapped to its nearest entries.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "avi.h"
#include "colour.h"
#include "dither.h"
#include "msvc.h"
#include "source.h"

namespace reelmint {

// Colour statistics of any number of pictures in a fixed amount of memory: a histogram of 64
// levels per channel holding the count of each cell and the sums of its colours' offsets within
// the cell, and the distinct colours themselves as long as there are at most 256. The cells are
// 32-bit, made once: exact up to about 1.4 billion pixels' worth (every 160 x 100 movie); past
// that all cells are halved in place and later pictures count at half their weight, and so on.
class ColourStats {
 public:
  ColourStats();
  // Counts every pixel of the picture weight times.
  void add(const std::uint8_t* rgbbuf, const RawLayout& raw, std::uint64_t weight = 1);
  // The pictures' own colours when there are at most 256 of them, in ascending order of red,
  // green, blue; else entries that keep the squared error low: a median cut of the histogram
  // at the split of least variance, then rounds of k-means. At least one entry.
  Palette palette() const;

  struct Cell {
    std::uint64_t n = 0;
    std::array<std::uint64_t, 3> sum{};  // red, green, blue
  };
  struct Count {
    std::uint32_t n = 0;
    std::array<std::uint32_t, 3> offset{};  // sums of each channel's level less the cell's first
  };

 private:
  // The most any cell may count: its offset sums, at most 3 a pixel, stay within 32 bits.
  static constexpr std::uint64_t most = 0xFFFFFFFF / 3;

  void count(const std::uint8_t* rgbbuf, const RawLayout& raw, std::uint32_t weight);
  void halve();
  bool note(std::uint32_t colour);
  Palette from_cells() const;

  std::vector<Count> counts_;
  std::uint64_t load_ = 0;                  // the most that any cell can hold now
  std::uint64_t weighed_ = 0;               // the weights of all pictures added
  int halved_ = 0;                          // how often the cells were halved
  std::array<std::uint32_t, 1024> seen_{};  // open addressing; a colour is kept plus 1 << 24
  int distinct_ = 0;
  bool many_ = false;
};

// The nearest palette entry of any colour by squared RGB distance, the lowest-numbered on a tie.
// Each cube of 16 levels a side gets, when first met, the list of entries that can be nearest
// to some colour in it: those no farther from the cube than the least distance within which
// some entry lies from every colour of the cube.
class Nearest {
 public:
  // blended: map shows each colour as a blend of entries (-dither).
  explicit Nearest(const Palette& palette, bool blended = false);
  // guess: any entry, best one that is likely the nearest.
  std::uint8_t find(const std::array<int, 3>& colour, std::uint8_t guess = 0);
  // What a picture's mapping keeps of the frame before.
  struct Keep {
    const std::uint8_t* before;  // the picture of the frame before, laid out as the one mapped
    std::uint8_t* was;  // per pixel, top row first: the entry it had before its present one
  };
  // Maps every pixel of rgbbuf into the top-row-first index image idxbuf: to its nearest entry,
  // or, blended, to the entry of its blend that its threshold picks. With keep, idxbuf holds the
  // picture before, and a pixel keeps its entry there where the new one would only follow the
  // camera's grain: its colour changed by at most `grain` (squared) since the frame before, the
  // new entry is the one it had before its present one, and the colour lies within 0.7 levels
  // of the border between the two. Grain then leaves still parts as they were, for -delta to
  // skip, while a colour that moves on gets its own entry, as does one that comes back from
  // farther.
  void map(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const RawLayout& raw,
           const Keep* keep = nullptr);

  // 3 levels a channel.
  static constexpr int grain = 27;

 private:
  const std::uint32_t* candidates(std::uint32_t cell);
  // Whether a pixel of colour c, `before` in the frame before, keeps its entry `now` instead of
  // taking `next` from the blend mix at its rank; `was` is its entry before `now`.
  bool stays(const std::array<int, 3>& c, const std::array<int, 3>& before, std::uint8_t now,
             std::uint8_t next, std::uint8_t was, const Blend::Mix& mix, int rank) const;
  std::uint8_t pick(const std::uint32_t* list, const std::array<int, 3>& c,
                    std::uint8_t guess) const;

  std::vector<std::array<int, 3>> entry_;
  int axis_ = 0;  // the channel the entries are sorted by
  std::vector<std::array<int, 3>> sorted_;
  std::vector<int> number_;   // palette number of each sorted entry
  std::vector<bool> repeat_;  // whether a sorted entry repeats a lower-numbered one's colour
  std::vector<std::uint32_t> list_at_;  // per cube: where its list starts in pool_, or none
  // Lists: the entry count, then each entry's least squared distance from the cell << 8 | its
  // number, in ascending order.
  std::vector<std::uint32_t> pool_;
  std::vector<std::uint32_t> scratch_;  // a list while it is made
  std::optional<Blend> blend_;          // when blended
  // What map found for the colours it met lately, as blends (one entry alone when not
  // blended), by colour: a colour's result is the same each time, and natural pictures repeat
  // colours from pixel to pixel and frame to frame. Each colour has one place, which the last
  // colour hashed to it holds. Made by the first map.
  struct Memo {
    std::uint32_t key = 0;  // the colour plus 1 << 24; 0: none
    Blend::Mix mix{};
  };
  std::vector<Memo> memo_;
};

// The -global side of a conversion run: the first pass over the movie, and each frame of the
// second in full colour mapped to the palette.
class Global {
 public:
  // dither: each frame dithered to the palette (-dither).
  Global(const Stream& s, bool dither);
  // Reads every payload of the movie as the frame loop does (a short payload keeps the bytes
  // before it, the loop frame replays the first) and builds the palette from the pictures.
  // Once the input has ended, every later frame shows the same picture, so the rest are counted
  // at once.
  void gather(Source& source);
  const Palette& palette() const { return palette_; }
  // The number of entries, 0 standing for 256.
  std::uint8_t colours() const { return static_cast<std::uint8_t>(palette_.palcount); }
  // One frame of the second pass into idxbuf, which holds the frame before.
  void convert(const Frame& frame, std::uint8_t* idxbuf);
  // The loop frame, which brings the first payload: the first frame's picture again, as mapped
  // then (in a movie without frames, the payload mapped).
  void replay(const Frame& frame, std::uint8_t* idxbuf);

 private:
  const std::uint8_t* picture(const std::uint8_t* payload, std::size_t size);

  std::int64_t frames_;
  int width_;
  int height_;
  bool dib_;
  RawLayout raw_;
  std::vector<Bgr> decoded_;        // Microsoft Video 1 frames, each over the one before
  std::vector<std::uint8_t> last_;  // the payload converted last, its size and row layout
  std::size_t last_size_ = ~std::size_t{0};
  std::size_t last_pitch_ = 0;
  std::vector<std::uint8_t> first_;  // the first frame's index image, once mapped
  std::vector<Bgr> before_;          // the Video 1 picture of the frame before
  std::vector<std::uint8_t> was_;    // each pixel's entry before its present one
  bool dither_;
  Palette palette_;
  std::unique_ptr<Nearest> nearest_;
};

}  // namespace reelmint
