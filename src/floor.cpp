#include "floor.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "bits.h"
#include "line_masks.h"

namespace reelmint {

namespace {

// The cheapest coding of one line's changes, over every choice of packets: each changed unit
// is covered by a packet, and packets follow one another along the line. A packet costs its two
// header bytes and one unit at least; a literal one more unit for every unit it goes on to,
// changed or not; a run packet nothing more for the changed units it goes on to, as long as
// cur's units stay equal. The cheapest cost is found changed unit by changed unit, for the two
// ways the last one can be covered: by a literal (lit) or by a run packet (run).
//
// Many changed units are far enough from the one before that a literal cannot go on to them for
// less than a new packet, and are in another run of cur: those cost a new packet whatever came
// before, and both ways start again from the cheaper one. Bit masks find them, 64 units at a
// time. For the others, the quick cost takes the least each can add (nothing within a run of
// cur, else a literal's next units), or, where more, what the runs of cur their changes fall in
// must cost at least; the exact search goes through them one by one.
struct Cost {
  bool any;  // the line changed
  long quick;
  long exact;  // with exact searches only; never below quick
};

template <int size, bool exact>
struct Search {
  static constexpr long fresh = 2 + size;
  long lit = 0, run = 0;
  long restarts = 0;
  long quick = 0;
  bool any = false;
  long heads = 0;
  std::uint64_t before = 0;  // the changed units of the block before
  std::uint64_t breaks = 0;  // and its breaks
  bool carry = false;        // a run of equal units after a changed one goes on into this block

  [[gnu::always_inline]] inline void add(const Block& b) {
    const std::uint64_t next1 = (b.changed << 1) | (before >> 63);  // the unit before changed
    const std::uint64_t next2 = (b.changed << 2) | (before >> 62);  // the one before that
    // same: no break in cur's run since the last changed unit. A changed unit's successor
    // without a break starts a carry that runs on through the units without a break: adding the
    // starts to those units gives the carry into each bit.
    const std::uint64_t equal = ~b.breaks;
    const std::uint64_t starts = next1 & equal;
    const std::uint64_t partial = starts + static_cast<std::uint64_t>(carry);
    const std::uint64_t sum = partial + equal;
    const std::uint64_t carried = sum ^ equal ^ starts;
    carry = partial < starts || sum < partial;
    const std::uint64_t same = starts | (equal & carried);
    const std::uint64_t near = size == 1 ? next1 | next2 : next1;
    const std::uint64_t restart = b.changed & ~near & ~same;
    const std::uint64_t others = b.changed & ~restart;
    restarts += __builtin_popcountll(restart);
    const std::uint64_t literal = others & ~same;
    quick += long{size} * __builtin_popcountll(literal & next1);
    if (size == 1) quick += 2L * __builtin_popcountll(literal & ~next1 & next2);
    // Also, the changed units of a run of cur cost a unit each in literals, or a run packet: at
    // least the changed units among the run's first fresh / size (3 pixels, 2 words).
    std::uint64_t heads_mask = b.breaks | (b.breaks << 1) | (breaks >> 63);
    if (size == 1) heads_mask |= (b.breaks << 2) | (breaks >> 62);
    heads += long{size} * __builtin_popcountll(b.changed & heads_mask);
    any = any || b.changed != 0;
    before = b.changed;
    breaks = b.breaks;
    if constexpr (exact) {
      std::uint64_t pending = restart;  // restarts not yet applied to lit and run
      // Without branches, which the masks would make unpredictable.
      for (std::uint64_t c = others; c != 0; c &= c - 1) {
        const int i = __builtin_ctzll(c);
        const std::uint64_t below = (std::uint64_t{1} << i) - 1;
        const long least = std::min(lit, run);
        const long restarted = -static_cast<long>((pending & below) != 0);
        pending &= ~below;
        lit = (least & restarted) | (lit & ~restarted);
        run = (least & restarted) | (run & ~restarted);
        const long start = least + fresh;
        const long step = size * (1 + static_cast<long>((~next1 >> i) & 1) +
                                  static_cast<long>((~(next1 | next2) >> i) & 1));
        const long kept = -static_cast<long>((same >> i) & 1);
        lit = std::min(lit + step, start);
        run = std::min((run & kept) | (start & ~kept), start);
      }
      if (pending != 0) lit = run = std::min(lit, run);
    }
  }

  Cost cost() const {
    return {any, std::max(fresh * restarts + quick, heads), fresh * restarts + std::min(lit, run)};
  }
};

template <int size, bool exact>
Cost plain_line(const std::uint8_t* prev, const std::uint8_t* cur, int n) {
  Search<size, exact> s;
  for (int from = 0; from < n; from += 64) s.add(plain_block<size>(prev, cur, n, from));
  return s.cost();
}

#ifdef REELMINT_WIDE
template <int size, bool exact>
[[gnu::target(REELMINT_WIDE_TARGET)]] Cost wide_line(const std::uint8_t* prev,
                                                     const std::uint8_t* cur, int n) {
  Search<size, exact> s;
  for (int from = 0; from < n; from += 64) s.add(wide_block<size>(prev, cur, n, from));
  return s.cost();
}
#endif

template <int size, bool exact>
Cost line_cost(const std::uint8_t* prev, const std::uint8_t* cur, int n, bool wide) {
#ifdef REELMINT_WIDE
  if (wide) return wide_line<size, exact>(prev, cur, n);
#endif
  (void)wide;
  return plain_line<size, exact>(prev, cur, n);
}

// total with the quick costs of the lines from first to last, raised line by line to the exact
// ones until it reaches enough.
template <int size>
long refine(long total, const std::uint8_t* prev, const std::uint8_t* cur, int width, int first,
            int last, long enough, bool wide) {
  for (int y = first; y <= last && total < enough; ++y) {
    const Cost c =
        line_cost<size, true>(row(prev, width, y), row(cur, width, y), width / size, wide);
    total += c.exact - c.quick;
  }
  return total;
}

}  // namespace

// DELTA_FLI's bound is the lines' quick costs alone: its data comes so close to a whole frame's on
// footage where every pixel changes that the exact search, which costs about half as much as the
// coding, would rarely spare the coding, and where little changes the delta is the smaller by far.
//
// The data: 4 header bytes, a packet count byte for each line from the first changed one to the
// last, and the lines' packets.
long delta_fli_floor(const std::uint8_t* prev, const std::uint8_t* cur, int width, int height,
                     long enough, bool wide, long* rest) {
  long total = 4;
  int first = -1, last = -1, changed = 0;
  for (int y = 0; y < height && total < enough; ++y) {
    const Cost c = line_cost<1, false>(row(prev, width, y), row(cur, width, y), width, wide);
    if (rest) rest[y] = c.any ? 1 + c.quick : 0;
    if (!c.any) continue;
    if (first < 0) first = y;
    last = y;
    ++changed;
    total += 1 + c.quick;
  }
  if (first < 0 || total >= enough) return total;
  total += last - first + 1 - changed;  // the count bytes of unchanged lines between
  if (rest) {
    // From the last line up; an unchanged line between changed ones takes its count byte.
    rest[height] = 0;
    for (int y = height - 1; y >= 0; --y) {
      const long line = rest[y] == 0 && y > first && y < last ? 1 : rest[y];
      rest[y] = rest[y + 1] + line;
    }
  }
  return total;
}

long delta_fli_floor(const std::uint8_t* prev, const std::uint8_t* cur, int width, int height,
                     long enough, bool wide) {
  return delta_fli_floor(prev, cur, width, height, enough, wide, nullptr);
}

// DELTA_FLC's adds up the lines' quick costs, stopping once the total reaches enough, and then
// raises it to the exact ones as far as needed: it is tried after DELTA_FLI, against the smaller
// of that and the whole frame, where the exact search most often spares the coding.
//
// The data: a 2-byte line count; for each changed line its packet count word, the last-byte
// opcode when an odd width's last pixel changed, and its packets.
long delta_flc_floor(const std::uint8_t* prev, const std::uint8_t* cur, int width, int height,
                     long enough, bool wide) {
  long total = 2;
  for (int y = 0; y < height && total < enough; ++y) {
    const std::uint8_t* p = row(prev, width, y);
    const std::uint8_t* c = row(cur, width, y);
    const Cost line = line_cost<2, false>(p, c, width / 2, wide);
    const bool odd = width % 2 != 0 && p[width - 1] != c[width - 1];
    if (line.any || odd) total += 2 + line.quick + (odd ? 2 : 0);
  }
  return total >= enough ? total : refine<2>(total, prev, cur, width, 0, height - 1, enough, wide);
}

}  // namespace reelmint
