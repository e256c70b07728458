#include "delta.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "bits.h"
#include "bytes.h"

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
int code_line(const Line<Unit> line, Sink& sink) {
  Sink s = sink;
  constexpr int size = Line<Unit>::size;
  constexpr int max_skip = 255 / size;  // units; 254 pixels keep words on even pixels
  constexpr int max_gap = 2 / size;
  constexpr int min_cut = 4 / size + 2;
  int packets = 0;
  int x = 0;  // where the decoder stands, in units
  for (int i = line.next_change(0); i < line.n; i = line.next_change(x)) {
    // A skip longer than one packet's goes in packets that change nothing.
    for (; i - x > max_skip; x += max_skip) {
      s.put8(max_skip * size);
      s.put8(0);
      ++packets;
      if (s.full()) return -1;
    }
    s.put8(static_cast<unsigned>((i - x) * size));
    const int r = fewest ? 1 : line.run(i, max_count);
    if (r >= 2) {
      s.put8(static_cast<unsigned>(256 - r));
      s.put(line.cur + i * size, size);
      x = i + r;
    } else {
      int end = i + 1;
      int repeats = 0;  // units at the literal's end that repeat the unit before them
      bool cut = false;
      while (!cut && end - i < max_count && end < line.n) {
        int take = 1;  // the next changed unit, and the gap before it
        if (!line.changed(end)) {
          const int gap = fewest ? line.next_change(end) - end : line.unchanged(end, max_gap + 1);
          if (end + gap == line.n || (!fewest && gap > max_gap) || end + gap - i >= max_count) {
            break;
          }
          take += gap;
        }
        for (const int stop = end + take; !fewest && end < stop; ++end) {
          // Without a branch: on noisy lines neighbours are equal at random.
          repeats = (repeats + 1) *
                    static_cast<int>(line.at(line.cur, end) == line.at(line.cur, end - 1));
          if (repeats == min_cut - 1) {
            end -= repeats;  // the literal ends where the run begins
            cut = true;
            break;
          }
        }
        if (fewest) end += take;
      }
      s.put8(static_cast<unsigned>(end - i));
      s.put(line.cur + i * size, (end - i) * size);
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
int code_line_within(const Line<Unit>& line, Sink& s, int max_packets) {
  const long start = s.pos;
  int packets = code_line<false>(line, s);
  if (packets > max_packets) {
    s.pos = start;
    packets = code_line<true>(line, s);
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
                     int width, int height, int bound) {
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
    const int packets = code_line_within(Line<std::uint16_t>{p, c, width / 2}, s, max_packets);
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
                     int width, int height, int bound) {
  return encode_delta_fli(prev, cur, out, width, height, bound, nullptr);
}

int encode_delta_fli(const std::uint8_t* prev, const std::uint8_t* cur, std::uint8_t* out,
                     int width, int height, int bound, const long* rest) {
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
    const int packets = code_line_within(line, s, max_packets);
    if (packets < 0) return -1;
    out[count_at] = static_cast<std::uint8_t>(packets);
    if (s.full() || (rest && s.pos + rest[y + 1] >= bound)) return -1;
  }
  return s.full() ? -1 : static_cast<int>(s.pos);
}

}  // namespace reelmint
