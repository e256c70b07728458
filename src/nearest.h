// The nearest palette entry of any colour, and pictures mapped to a palette's entries.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "colour.h"
#include "dither.h"
#include "levels.h"
#include "wide.h"

namespace reelmint {

// The nearest palette entry of any colour by squared RGB distance, the lowest-numbered on a tie.
// Each cube of colours gets, when first met, the list of entries that can be nearest to some
// colour in it: those no farther from the cube than the least distance within which some entry
// lies from every colour of the cube, in order of their least distance from it, so that a
// search ends at the first entry that cannot come as near as the best found. Cubes of 16
// levels a side take theirs from all entries, many at a time; cubes of 8 levels, for mapping
// pictures, from the list of the cube of 16 they lie in: in a dense palette such a list holds a
// few entries, the one of 16 levels many, all of which lie within its cube. find takes the
// lists of 16 levels: k-means' colours, spread out, would rarely meet a small cube twice. The
// lists of 8 levels are searched a group of entries at a time, without a branch on each.
class Nearest {
 public:
  // blended: map shows each colour as a blend of entries (-dither).
  explicit Nearest(const Palette& palette, bool blended = false);
  // Takes another palette, keeping the memory made for the last one: for a palette every frame.
  void take(const Palette& palette);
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
           const Keep* keep = nullptr) {
    map_rows(rgbbuf, idxbuf, raw, keep, 0, raw.height);
  }
  // The same for picture rows [first, end) alone: idxbuf and keep still for the whole picture.
  // Each pixel's result depends on its own colour, place and keep state alone, so bands of rows
  // mapped apart, each by an instance of its own, give the bytes of the whole.
  void map_rows(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const RawLayout& raw,
                const Keep* keep, int first, int end);

  // 3 levels a channel.
  static constexpr int grain = 27;

 private:
  // A cube's list (see above): its count, then each entry's least squared distance from the
  // cube << 8 | its number. keep puts those of n entries (their least distances in least_)
  // within bound in pool_, in order, returning where.
  std::uint32_t keep(const std::uint8_t* numbers, std::size_t n, int bound);
  void index(const Palette& palette);  // entry_ to wide_ for the palette
  const std::uint32_t* coarse(std::uint32_t cell);
  // A cube of 8 levels' list, laid out by spread for a search of a group of entries at a time:
  // its count, padded to whole groups with copies of its first entry; each entry's colour and
  // number, red << 24 | green << 16 | blue << 8 | number; the least distance of each group's
  // first entry.
  const std::uint32_t* fine(std::uint32_t cell);
  void spread(std::uint32_t at);
  // map_rows' body, with the forms of the searches in Forms, and its form built for the faster
  // instruction sets.
  template <typename Forms>
  void rows(const std::uint8_t* rgbbuf, std::uint8_t* idxbuf, const RawLayout& raw,
            const Keep* keep, int first, int end);
#ifdef REELMINT_WIDE
  [[gnu::target(REELMINT_WIDE_TARGET)]] void rows_wide(const std::uint8_t* rgbbuf,
                                                       std::uint8_t* idxbuf, const RawLayout& raw,
                                                       const Keep* keep, int first, int end);
#endif
#ifdef REELMINT_WIDE
  // map_rows' last step for a row, where each pixel takes its entry from its blend, its rank
  // (none: not blended) and the keep rule (before and was none: without keep), 16 pixels at a
  // time: the same entries as one at a time. Returns the pixels done, the rest being fewer than
  // 16.
  [[gnu::target(REELMINT_WIDE_TARGET)]] std::size_t settle_wide(
      const std::uint8_t* row, const std::uint8_t* before, std::size_t stride,
      const std::uint16_t* ranks, std::uint8_t* idx, std::uint8_t* was, std::size_t width) const;
#endif
  // Whether a pixel of colour c, `before` in the frame before, keeps its entry `now` instead of
  // taking `next` from the blend mix at its rank; `was` is its entry before `now`.
  bool stays(const std::array<int, 3>& c, const std::array<int, 3>& before, std::uint8_t now,
             std::uint8_t next, std::uint8_t was, const Blend::Mix& mix, int rank) const;
  std::uint8_t pick(const std::uint32_t* list, const std::array<int, 3>& c,
                    std::uint8_t guess) const;

  std::vector<std::array<int, 3>> entry_;
  std::array<std::uint32_t, 256> packed_{};  // each entry as red << 16 | green << 8 | blue
  Levels levels_;  // the entries that can win, the lowest-numbered of each colour
  std::vector<std::uint8_t> number_;  // and their numbers
  std::vector<int> least_;            // each one's least distance from the cube being listed
  std::vector<std::uint8_t> wide_;    // the entries of the larger cube's list, for a small cube
  // Per cube of 16 and of 8 levels: where its list starts in pool_, or none; the latter made by
  // the first map.
  std::vector<std::uint32_t> coarse_at_, fine_at_;
  std::vector<std::uint32_t> pool_;
  std::vector<std::uint32_t> scratch_;  // a list while it is made
  std::optional<Blend> blend_;          // when blended
  // What map found for the colours it met lately, as blends (one entry alone when not
  // blended), by colour, in a fixed number of places: a colour's result is the same each time, and
  // natural pictures repeat colours from pixel to pixel and frame to frame. Each colour has one
  // place, which the last colour hashed to it holds. Made by the first map.
  struct Memo {
    std::uint32_t key = 0;  // the colour plus 1 << 24; 0: none
    Blend::Mix mix{};
  };
  std::vector<Memo> memo_;
  // For the row being mapped: each pixel's blend, and the places of the colours the memo lacks.
  std::vector<Blend::Mix> mixes_;
  std::vector<std::uint32_t> misses_;
  std::vector<std::uint32_t> found_;  // each miss's list, then its nearest entry
  std::vector<std::int32_t> worths_;  // blended: each miss's best neighbour's worth
};

}  // namespace reelmint
