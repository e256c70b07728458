#include "delta.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "bits.h"
#include "bytes.h"
#include "line_masks.h"

namespace reelmint {

namespace {

// The longest literal or run in one packet. A count byte of -128 would give a run of 128, but
// GStreamer's flxdec negates it in a signed byte and then repeats nothing.
constexpr int max_count = 127;

struct Sink {
  std::uint8_t* out;
  long pos;
  long bound;

  void put8(unsigned v) { out[pos++] = static_cast<std::uint8_t>(v); }
  void put16(unsigned v) {
    put8(v);
    put8(v >> 8);
  }
  void put16_at(long at, unsigned v) { reelmint::put16(out + at, v); }
  void put(const std::uint8_t* src, int n) {
    std::memcpy(out + pos, src, static_cast<std::size_t>(n));
    pos += n;
  }
  bool full() const { return pos >= bound; }
};

// One line of both pictures as n units: pixels for DELTA_FLI, pixel pairs for DELTA_FLC.
template <typename Unit>
struct Line {
  static constexpr int size = sizeof(Unit);
  const std::uint8_t* prev;
  const std::uint8_t* cur;
  int n;

  static Unit at(const std::uint8_t* p, int i) {
    Unit u;
    std::memcpy(&u, p + static_cast<std::ptrdiff_t>(i) * size, size);
    return u;
  }
  bool changed(int i) const { return at(prev, i) != at(cur, i); }

  // The first changed unit from `from` on, or n. Unchanged stretches go by eight bytes at a
  // time; pixels are the little-endian bytes of the word.
  int next_change(int from) const {
    const int end = n * size;
    int b = from * size;
    for (; b + 8 <= end; b += 8) {
      std::uint64_t p, c;
      std::memcpy(&p, prev + b, 8);
      std::memcpy(&c, cur + b, 8);
      if (p != c) return (b + __builtin_ctzll(p ^ c) / 8) / size;
    }
    while (b < end && prev[b] == cur[b]) ++b;
    return b < end ? b / size : n;
  }

  // Unchanged units from i on, counting up to limit.
  int unchanged(int i, int limit) const {
    const int end = std::min(n, i + limit);
    int j = i;
    while (j < end && !changed(j)) ++j;
    return j - i;
  }

  // Units from i on that repeat cur's unit i, counting up to limit; eight bytes at a time.
  int run(int i, int limit) const {
    const Unit v = at(cur, i);
    const int end = std::min(n, i + limit);
    int j = i + 1;
    if (j == end || at(cur, j) != v) return 1;  // most often, among scattered changes
    const std::uint64_t pattern = ~0ULL / ((1ULL << (8 * size)) - 1) * v;
    for (; j + 8 / size <= end; j += 8 / size) {
      std::uint64_t word;
      std::memcpy(&word, cur + static_cast<std::ptrdiff_t>(j) * size, 8);
      if (const std::uint64_t diff = word ^ pattern)
        return j + __builtin_ctzll(diff) / 8 / size - i;
    }
    while (j < end && at(cur, j) == v) ++j;
    return j - i;
  }
};

// The shape of a line's packets (see code_line), in units.
template <typename Unit>
struct Shape {
  static constexpr int size = sizeof(Unit);
  static constexpr int max_skip = 255 / size;  // 254 pixels keep words on even pixels
  static constexpr int max_gap = 2 / size;
  static constexpr int min_cut = 4 / size + 2;
};

#ifdef REELMINT_WIDE
// Where code_line ends a literal (not with fewest) that starts at the changed unit i, found 64
// units at a time from bit masks. The literal stops before the first unit where its loop would
// break: a gap of unchanged units that is too long, reaches the line's end, or would take the
// literal to max_count; before the first run of min_cut equal units that ends within it (the
// run's last unit being the one its loop reaches); or at max_count units or the line's end.
template <typename Unit>
[[gnu::target(REELMINT_WIDE_TARGET)]] int wide_literal_end(const Line<Unit>& line, int i) {
  using S = Shape<Unit>;
  constexpr int span = 64 - S::max_gap;  // units of a block whose gaps the block shows whole
  const int limit = std::min(line.n, i + max_count);
  bool changed_before = true;  // unit pos - 1 changed: i did
  int repeats = 0;             // units from i + 1 to pos - 1 that repeat the one before, in a row
  for (int pos = i + 1; pos < limit;) {
    const Block b = wide_block<S::size>(line.prev, line.cur, line.n, pos);
    const int usable = std::min(span, limit - pos);
    const std::uint64_t inside = first(usable);
    // The gaps' first units, and those after which no unit changes within max_gap more units
    // (none past the line's end do).
    const std::uint64_t starts = ~b.changed & (b.changed << 1 | std::uint64_t{changed_before});
    std::uint64_t near = b.changed;
    for (int t = 1; t <= S::max_gap; ++t) near |= b.changed >> t;
    std::uint64_t stops = starts & ~near;
    if (limit - pos <= span && limit < line.n) {
      // A gap up to max_count units from i, and no change after it before then.
      const std::uint64_t below = b.changed & first(limit - pos);
      const int last = below == 0 ? -1 : 63 - __builtin_clzll(below);
      stops |= starts & ~first(last + 1);
    }
    // Units that end min_cut - 1 repeats in a row, those before pos counted in.
    const std::uint64_t repeat = ~b.breaks;
    std::uint64_t cut = repeat;
    for (int t = 1; t <= S::min_cut - 2; ++t) cut &= repeat << t | (first(t) & ~first(t - repeats));
    stops &= inside;
    cut &= inside;
    if ((stops | cut) != 0) {
      const int stop = stops == 0 ? 64 : __builtin_ctzll(stops);
      const int run = cut == 0 ? 64 : __builtin_ctzll(cut);
      return run < stop ? pos + run - (S::min_cut - 1) : pos + stop;
    }
    changed_before = (b.changed >> (usable - 1) & 1) != 0;
    const std::uint64_t broken = ~repeat & inside;
    repeats = broken == 0 ? std::min(repeats + usable, S::min_cut)
                          : usable - 1 - (63 - __builtin_clzll(broken));
    pos += usable;
  }
  return limit;
}
#endif

// Where code_line ends a literal that starts at the changed unit i, unit by unit.
template <bool fewest, typename Unit>
int literal_end(const Line<Unit>& line, int i, bool wide) {
  using S = Shape<Unit>;
#ifdef REELMINT_WIDE
  if (!fewest && wide) return wide_literal_end(line, i);
#else
  static_cast<void>(wide);
#endif
  int end = i + 1;
  int repeats = 0;  // units at the literal's end that repeat the unit before them
  bool cut = false;
  while (!cut && end - i < max_count && end < line.n) {
    int take = 1;  // the next changed unit, and the gap before it
    if (!line.changed(end)) {
      const int gap = fewest ? line.next_change(end) - end : line.unchanged(end, S::max_gap + 1);
      if (end + gap == line.n || (!fewest && gap > S::max_gap) || end + gap - i >= max_count) {
        break;
      }
      take += gap;
    }
    for (const int stop = end + take; !fewest && end < stop; ++end) {
      // Without a branch: on noisy lines neighbours are equal at random.
      repeats =
          (repeats + 1) * static_cast<int>(line.at(line.cur, end) == line.at(line.cur, end - 1));
      if (repeats == S::min_cut - 1) {
        end -= repeats;  // the literal ends where the run begins
        cut = true;
        break;
      }
    }
    if (fewest) end += take;
  }
  return end;
}

// Writes the packets that turn prev's line into cur's: each a skip in pixels (one byte), then a
// signed count, then for n > 0 n literal units, for n < 0 one unit repeated -n times. A packet
// header costs two bytes, which sets the shape: a literal takes in a gap of unchanged units
// that costs no more to copy than a new header would (2 pixels, 1 word), and is cut for a run
// only where the run packet and the next literal's header cost less than the run (6 pixels, 4
// words). With fewest, literals take in every gap and no runs are made: the fewest packets,
// for lines that need more than the format's count field holds. Returns the packet count, or
// -1 once the sink is full. Works on copies of the line and the sink: stores through the
// output's byte pointer could alias anything in memory, but not locals.
template <bool fewest, typename Unit>
int code_line(const Line<Unit> line, Sink& sink, bool wide) {
  using S = Shape<Unit>;
  Sink s = sink;
  int packets = 0;
  int x = 0;  // where the decoder stands, in units
  for (int i = line.next_change(0); i < line.n; i = line.next_change(x)) {
    // A skip longer than one packet's goes in packets that change nothing.
    for (; i - x > S::max_skip; x += S::max_skip) {
      s.put8(S::max_skip * S::size);
      s.put8(0);
      ++packets;
      if (s.full()) return -1;
    }
    s.put8(static_cast<unsigned>((i - x) * S::size));
    const int r = fewest ? 1 : line.run(i, max_count);
    if (r >= 2) {
      s.put8(static_cast<unsigned>(256 - r));
      s.put(line.cur + i * S::size, S::size);
      x = i + r;
    } else {
      const int end = literal_end<fewest>(line, i, wide);
      s.put8(static_cast<unsigned>(end - i));
      s.put(line.cur + i * S::size, (end - i) * S::size);
      x = end;
    }
    ++packets;
    if (s.full()) return -1;
  }
  sink.pos = s.pos;
  return packets;
}

// A line within the format's packet limit: coded for size, and for the fewest packets when
// that goes over. -1 when even that goes over or the sink is full.
template <typename Unit>
int code_line_within(const Line<Unit>& line, Sink& s, int max_packets, bool wide) {
  const long start = s.pos;
  int packets = code_line<false>(line, s, wide);
  if (packets > max_packets) {
    s.pos = start;
    packets = code_line<true>(line, s, wide);
  }
  return packets > max_packets ? -1 : packets;
}

bool same_line(const std::uint8_t* prev, const std::uint8_t* cur, int width, int y) {
  return std::memcmp(row(prev, width, y), row(cur, width, y), static_cast<std::size_t>(width)) == 0;
}

}  // namespace

// Data: the count of coded lines, then per changed line its opcode words and packets. Unchanged
// lines before it go in skip opcodes (top bits 11, the negated count, at most 16384 a word);
// words start at even pixels, so an odd width's last pixel has the last-byte opcode (top bits
// 10, the pixel in the low byte); the packet count word comes last.
int encode_delta_flc(const std::uint8_t* prev, const std::uint8_t* cur, std::uint8_t* out,
                     int width, int height, int bound, bool wide) {
  constexpr int max_line_skip = 16384;
  constexpr int max_packets = 0x3FFF;  // top bits 00
  Sink s{out, 2, bound};
  int lines = 0;
  int skipped = 0;
  for (int y = 0; y < height; ++y) {
    if (same_line(prev, cur, width, y)) {
      ++skipped;
      continue;
    }
    for (; skipped > 0; skipped -= std::min(skipped, max_line_skip)) {
      s.put16(0x10000u - static_cast<unsigned>(std::min(skipped, max_line_skip)));
    }
    const std::uint8_t* p = row(prev, width, y);
    const std::uint8_t* c = row(cur, width, y);
    if (width % 2 && p[width - 1] != c[width - 1]) s.put16(0x8000u | c[width - 1]);
    const long count_at = s.pos;
    s.pos += 2;
    const int packets =
        code_line_within(Line<std::uint16_t>{p, c, width / 2}, s, max_packets, wide);
    if (packets < 0) return -1;
    s.put16_at(count_at, static_cast<unsigned>(packets));
    ++lines;
    if (s.full()) return -1;
  }
  s.put16_at(0, static_cast<unsigned>(lines));
  return s.full() ? -1 : static_cast<int>(s.pos);
}

// Data: the first changed line and the count of lines from it to the last changed one, then per
// line a packet count byte and its packets.
int encode_delta_fli(const std::uint8_t* prev, const std::uint8_t* cur, std::uint8_t* out,
                     int width, int height, int bound, bool wide) {
  return encode_delta_fli(prev, cur, out, width, height, bound, nullptr, wide);
}

int encode_delta_fli(const std::uint8_t* prev, const std::uint8_t* cur, std::uint8_t* out,
                     int width, int height, int bound, const long* rest, bool wide) {
  constexpr int max_packets = 255;
  int first = 0;
  while (first < height && same_line(prev, cur, width, first)) ++first;
  int last = height;
  while (last > first && same_line(prev, cur, width, last - 1)) --last;
  Sink s{out, 0, bound};
  s.put16(static_cast<unsigned>(first < last ? first : 0));
  s.put16(static_cast<unsigned>(last - first));
  for (int y = first; y < last; ++y) {
    const long count_at = s.pos++;
    const Line<std::uint8_t> line{row(prev, width, y), row(cur, width, y), width};
    const int packets = code_line_within(line, s, max_packets, wide);
    if (packets < 0) return -1;
    out[count_at] = static_cast<std::uint8_t>(packets);
    if (s.full() || (rest && s.pos + rest[y + 1] >= bound)) return -1;
  }
  return s.full() ? -1 : static_cast<int>(s.pos);
}

}  // namespace reelmint
