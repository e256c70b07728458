#include "rle.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "bits.h"
#include "wide.h"

namespace reelmint {

namespace {

// Bit k set for each k from 0 to 7 where p[k] differs from p[k + 1].
std::uint64_t differ8(const std::uint8_t* p) {
  std::uint64_t a, b;
  std::memcpy(&a, p, 8);
  std::memcpy(&b, p + 1, 8);
  return nonzero_bytes(a ^ b);
}

// Bit i set for each pixel from + i (i < 64, inside the line) that closes a run: the line's
// last pixel, and every pixel whose right neighbour differs. Eight pixels at a time, with no
// branch on the picture's content.
std::uint64_t run_ends(const std::uint8_t* line, int from, int width) {
  std::uint64_t ends = 0;
  for (int k = 0; k < 64; k += 8) {
    const int x = from + k;
    if (x + 9 <= width) {
      ends |= differ8(line + x) << k;
      continue;
    }
    // The line ends among these eight pixels. The eight pairs before its last pixel, shifted
    // to start at x, give the pairs left to compare without reading past the line.
    std::uint64_t tail = 0;
    if (width >= 9) {
      tail = differ8(line + width - 9) >> (x - (width - 9));
    } else {
      for (int i = x; i + 1 < width; ++i) tail |= std::uint64_t{line[i] != line[i + 1]} << (i - x);
    }
    return ends | tail << k | std::uint64_t{1} << (width - 1 - from);
  }
  return ends;
}

// Writes the packets of one line from pos on and returns their count, or -1 at the first
// failed give-up test. The test, made after every pixel comparison, can only change its answer
// when a packet has been written, so it is made after each packet but the line's closing one:
// the same results, and the same bytes written, as testing after every pixel. A line that
// cannot reach the threshold is encoded untested.
template <bool tested>
int packets_of(const std::uint8_t* line, int width, std::uint8_t* out, long& pos, long threshold) {
  int packets = 0;
  int prev = -1;  // the last pixel of the run before
  for (int from = 0; from < width; from += 64) {
    for (std::uint64_t ends = run_ends(line, from, width); ends != 0; ends &= ends - 1) {
      const int last = from + __builtin_ctzll(ends);
      const std::uint8_t value = line[last];
      int length = last - prev;
      prev = last;
      // Runs are at most 126 long; a longer one is closed at 126 and goes on as a new run.
      for (; length > 126; length -= 126) {
        out[pos++] = 126;
        out[pos++] = value;
        ++packets;
        if (tested && pos > threshold) return -1;
      }
      out[pos++] = static_cast<std::uint8_t>(length);
      out[pos++] = value;
      ++packets;
      if (tested && last + 1 < width && pos > threshold) return -1;
    }
  }
  return packets;
}

#ifdef REELMINT_WIDE

constexpr int wide_part = 256;  // pixels coded at a time: positions in a part fit a byte

// Byte permutes and lane numbers that wide_blocks loads.
struct WideTables {
  std::uint8_t lane[64];    // i
  std::uint8_t before[64];  // i - 1, for lanes from 1 on
  // Output byte 2i is length i, byte 2i + 1 value i: indices into (lengths, values).
  std::uint8_t interleave[128];
};
alignas(64) constexpr WideTables tables = [] {
  WideTables t{};
  for (int i = 0; i < 64; ++i) {
    t.lane[i] = static_cast<std::uint8_t>(i);
    t.before[i] = static_cast<std::uint8_t>(i - 1);
  }
  for (int i = 0; i < 128; ++i) t.interleave[i] = static_cast<std::uint8_t>(i % 2 * 64 + i / 2);
  return t;
}();

// Up to 64 x blocks pixels of a line with AVX-512: the run ends of 64 pixels come from one
// comparison, and the byte compress instruction gathers their values and positions; the
// differences of the positions are the lengths. `width` is the pixels from `line` to the line's
// end, of which the first `part` are coded here; `last` is where the run before them ended,
// counted from `line` (-1 for the pixel just before), and comes back counted from line + part.
// Returns the packet count, or -1 when a run is longer than 126, which the caller leaves to
// packets_of: then nothing is written. Writes only the packets' bytes. The block count is fixed
// so that the loops unroll and everything stays in registers.
template <int blocks>
[[gnu::target(REELMINT_WIDE_TARGET)]] int wide_blocks(const std::uint8_t* line, int width, int part,
                                                      int& last, std::uint8_t* out) {
  const __m512i lane = _mm512_load_si512(tables.lane);
  const __m512i before = _mm512_load_si512(tables.before);
  const __m512i longest = _mm512_set1_epi8(126);
  __m512i lengths[blocks];
  __m512i values[blocks];
  int counts[blocks];
  __mmask64 too_long = 0;
  // The part's first run may have begun in the part before: its length is checked here, as
  // its byte in `lengths` may have wrapped.
  const int before_part = last;
  int first_end = 256;
  for (int b = 0; b < blocks; ++b) {
    const int from = 64 * b;
    const __m512i here = _mm512_maskz_loadu_epi8(first(part - from), line + from);
    // The part's last pixel is compared with the next one unless it ends the line.
    const __mmask64 pairs = first(std::min(part, width - 1) - from);
    const __m512i next = _mm512_maskz_loadu_epi8(pairs, line + from + 1);
    __mmask64 ends = _mm512_mask_cmpneq_epi8_mask(pairs, here, next);
    if (part == width && width - from <= 64) ends |= __mmask64{1} << (width - 1 - from);
    const __m512i at = _mm512_maskz_compress_epi8(
        ends, _mm512_add_epi8(lane, _mm512_set1_epi8(static_cast<char>(from))));
    const __m512i prev = _mm512_mask_permutexvar_epi8(_mm512_set1_epi8(static_cast<char>(last)),
                                                      ~__mmask64{1}, before, at);
    lengths[b] = _mm512_sub_epi8(at, prev);
    values[b] = _mm512_maskz_compress_epi8(ends, here);
    counts[b] = __builtin_popcountll(ends);
    too_long |= _mm512_mask_cmpgt_epu8_mask(first(counts[b]), lengths[b], longest);
    if (ends != 0) {
      first_end = std::min(first_end, from + __builtin_ctzll(ends));
      last = from + 63 - __builtin_clzll(ends);
    }
  }
  // A run open over the whole part (no end in it) is longer than 126 as well.
  last -= part;
  if (too_long != 0 || first_end - before_part > 126 || last < -126) return -1;
  const __m512i low = _mm512_load_si512(tables.interleave);
  const __m512i high = _mm512_load_si512(tables.interleave + 64);
  std::uint8_t* to = out;
  for (int b = 0; b < blocks; ++b) {
    const int bytes = 2 * counts[b];
    _mm512_mask_storeu_epi8(to, first(bytes), _mm512_permutex2var_epi8(lengths[b], low, values[b]));
    _mm512_mask_storeu_epi8(to + 64, first(bytes - 64),
                            _mm512_permutex2var_epi8(lengths[b], high, values[b]));
    to += bytes;
  }
  return static_cast<int>(to - out) / 2;
}

// A line's packets by wide_blocks, a part of up to wide_part pixels at a time, or -1 as it
// gives.
[[gnu::target(REELMINT_WIDE_TARGET)]] int wide_packets(const std::uint8_t* line, int width,
                                                       std::uint8_t* out) {
  static_assert(wide_part == 4 * 64);
  int last = -1;
  int packets = 0;
  for (int from = 0; from < width; from += wide_part) {
    const int part = std::min(wide_part, width - from);
    const std::uint8_t* at = line + from;
    const int got = by_blocks((part + 63) / 64, [&](auto n) {
      return wide_blocks<n>(at, width - from, part, last, out);
    });
    if (got < 0) return -1;
    packets += got;
    out += 2 * static_cast<std::ptrdiff_t>(got);
  }
  return packets;
}

#endif

// A line's packets written from pos on, with no give-up test; returns their count.
int untested_packets(const std::uint8_t* line, int width, std::uint8_t* out, long& pos, bool wide) {
#ifdef REELMINT_WIDE
  if (wide) {
    const int packets = wide_packets(line, width, out + pos);
    if (packets >= 0) {
      pos += 2L * packets;
      return packets;
    }
  }
#else
  (void)wide;
#endif
  return packets_of<false>(line, width, out, pos, 0);
}

std::uint8_t count_byte(int packets) {
  return static_cast<std::uint8_t>(packets > 255 ? 0 : packets);
}

// encode_rle, giving up once the data grows past threshold.
int encode(const std::uint8_t* idxbuf, std::uint8_t* out, int width, int height, long threshold,
           bool wide) {
  long pos = 0;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* line = idxbuf + static_cast<std::size_t>(y) * width;
    const long countpos = pos++;
    // Also for a line of one pixel, which has no comparison to test after: its three bytes
    // would otherwise outgrow the picture.
    if (pos > threshold) return -1;
    // A line writes at most two bytes a pixel, so one that ends below the threshold cannot
    // give up.
    const int packets = pos + 2L * width <= threshold
                            ? untested_packets(line, width, out, pos, wide)
                            : packets_of<true>(line, width, out, pos, threshold);
    if (packets < 0) return -1;
    out[countpos] = count_byte(packets);
  }
  return static_cast<int>(pos);
}

// The packets of a line's BYTE_RUN data, from the run ends of each 64 pixels from `from` on,
// which ends(from) gives: one for every 126 pixels of each run, begun. Of the runs closed among
// 64 pixels, only the first can be longer than 64.
template <typename Ends>
int count_packets(int width, const Ends& ends_at) {
  int packets = 0;
  int prev = -1;  // the last pixel of the run before
  for (int from = 0; from < width; from += 64) {
    const std::uint64_t ends = ends_at(from);
    if (ends == 0) continue;
    packets += __builtin_popcountll(ends) + (from + __builtin_ctzll(ends) - prev - 1) / 126;
    prev = from + 63 - __builtin_clzll(ends);
  }
  return packets;
}

#ifdef REELMINT_WIDE
// run_ends with AVX-512: the 64 pixels from `from` on compared with their right neighbours at
// once.
[[gnu::target(REELMINT_WIDE_TARGET)]] std::uint64_t wide_ends(const std::uint8_t* line, int from,
                                                              int width) {
  const __m512i here = _mm512_maskz_loadu_epi8(first(width - from), line + from);
  const __mmask64 pairs = first(width - 1 - from);
  const __m512i next = _mm512_maskz_loadu_epi8(pairs, line + from + 1);
  const __mmask64 ends = _mm512_mask_cmpneq_epi8_mask(pairs, here, next);
  return width - from <= 64 ? ends | __mmask64{1} << (width - 1 - from) : ends;
}
#endif

int count_packets(const std::uint8_t* line, int width, bool wide) {
#ifdef REELMINT_WIDE
  if (wide) return count_packets(width, [&](int from) { return wide_ends(line, from, width); });
#else
  (void)wide;
#endif
  return count_packets(width, [&](int from) { return run_ends(line, from, width); });
}

}  // namespace

int encode_rle(const std::uint8_t* idxbuf, std::uint8_t* out, int width, int height, bool wide) {
  if (width <= 0 || height <= 0) return 0;
  return encode(idxbuf, out, width, height, static_cast<long>(width) * height - 100, wide);
}

namespace {

// Bits from to from + 63 of words, which hold a word past the one of bit from.
std::uint64_t window(const std::uint64_t* words, int from) {
  const int w = from >> 6, s = from & 63;
  // Shifted in two steps, so that a shift by 0 brings in nothing of the next word.
  return words[w] >> s | (words[w + 1] << 1) << (63 - s);
}

// The first set bit of words at or after from, or limit when there is none below it, for a
// limit at most 127 past from: two windows cover it, with no loop.
[[gnu::always_inline]] inline int next_set(const std::uint64_t* words, int from, int limit) {
  if (const std::uint64_t near = window(words, from); near != 0) {
    return std::min(limit, from + __builtin_ctzll(near));
  }
  if (from + 64 >= limit) return limit;
  const std::uint64_t far = window(words, from + 64);
  return far != 0 ? std::min(limit, from + 64 + __builtin_ctzll(far)) : limit;
}

// One line's packets for encode_rle_literal, found from bit masks rather than pixel by pixel:
// `ends` has bit p set where pixel p closes a run (run_ends), `threes` where a run of three or
// more starts (p and p + 1 close none). Returns the packet count.
int literal_line(const std::uint8_t* line, int width, std::uint8_t*& o,
                 std::vector<std::uint64_t>& ends, std::vector<std::uint64_t>& threes) {
  constexpr int most = 127;  // a count byte of -128 repeats nothing in GStreamer's decoder
  const std::size_t words = (static_cast<std::size_t>(width) + 63) / 64;
  // Two words past the line's stay clear, for next_set's windows: no pixels, no ends.
  ends.assign(words + 2, 0);
  threes.assign(words + 2, 0);
  for (std::size_t w = 0; w < words; ++w) ends[w] = run_ends(line, static_cast<int>(64 * w), width);
  for (std::size_t w = 0; w < words; ++w) {
    threes[w] = ~ends[w] & ~(ends[w] >> 1 | ends[w + 1] << 63);
  }
  // Locals, which the bytes written cannot alias, so that they stay in registers.
  const std::uint64_t* const closes = ends.data();
  const std::uint64_t* const starts = threes.data();
  std::uint8_t* to = o;
  int packets = 0;
  for (int x = 0; x < width; ++packets) {
    int limit = std::min(width, x + most);
    if ((starts[static_cast<std::size_t>(x) >> 6] >> (x & 63) & 1) == 0) {
      const int n = next_set(starts, x + 1, limit) - x;
      *to++ = static_cast<std::uint8_t>(-n);
      // Away from the line's end, 16 bytes at a time: the up to 15 written past the packet lie
      // within the line's room, as at least 16 pixels follow, and later packets or lines write
      // over them or leave them past the data's end.
      if (x + n + 16 <= width) {
        for (int k = 0; k < n; k += 16) std::memcpy(to + k, line + x + k, 16);
        to += n;
      } else {
        to = std::copy_n(line + x, n, to);
      }
      x += n;
      if (x == limit) continue;
      // The literal stopped where a run of three or more starts: its packet comes next, with no
      // test of the bit that stopped it, which would often be mispredicted.
      ++packets;
      limit = std::min(width, x + most);
    }
    // The line's last pixel closes a run, so one closes within it.
    const int n = std::min(most, next_set(closes, x, limit) - x + 1);
    *to++ = static_cast<std::uint8_t>(n);
    *to++ = line[x];
    x += n;
  }
  o = to;
  return packets;
}

}  // namespace

int encode_rle(const std::uint8_t* idxbuf, std::uint8_t* out, int width, int height,
               Workers& workers, bool wide) {
  if (width <= 0 || height <= 0) return 0;
  const auto w = static_cast<std::size_t>(width);
  const int bands = picture_bands(height, w * static_cast<std::size_t>(height), &workers);
  const auto band = [&](int b) { return std::pair{height * b / bands, height * (b + 1) / bands}; };
  std::vector<long> at(static_cast<std::size_t>(height) + 1);  // where each line's data starts
  workers.run(bands, [&](int b) {
    for (auto [y, end] = band(b); y < end; ++y) {
      at[static_cast<std::size_t>(y) + 1] = 1 + 2L * count_packets(idxbuf + y * w, width, wide);
    }
  });
  for (std::size_t y = 1; y < at.size(); ++y) at[y] += at[y - 1];
  // Giving up is tested after every packet but each line's last, so the last test sees all
  // the data but the last packet, and a test that fails fails there too.
  if (at.back() - 2 > static_cast<long>(width) * height - 100) return -1;
  workers.run(bands, [&](int b) {
    for (auto [y, end] = band(b); y < end; ++y) {
      const long countpos = at[static_cast<std::size_t>(y)];
      long pos = countpos + 1;
      out[countpos] = count_byte(untested_packets(idxbuf + y * w, width, out, pos, wide));
    }
  });
  return static_cast<int>(at.back());
}

int encode_rle_literal(const std::uint8_t* idxbuf, std::uint8_t* out, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  std::vector<std::uint64_t> ends, threes;
  std::uint8_t* o = out;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* count = o++;
    const int packets =
        literal_line(idxbuf + static_cast<std::size_t>(y) * width, width, o, ends, threes);
    *count = count_byte(packets);
  }
  return static_cast<int>(o - out);
}

int encode_rle_literal(const std::uint8_t* idxbuf, std::uint8_t* out, int width, int height,
                       Workers& workers) {
  if (width <= 0 || height <= 0) return 0;
  const auto w = static_cast<std::size_t>(width);
  const int bands = picture_bands(height, w * static_cast<std::size_t>(height), &workers);
  // Each band writes from where its first line could start at the most, then moves down to
  // follow the band before.
  const std::size_t room = rle_literal_room(w, 1);
  std::vector<std::uint8_t*> ends(static_cast<std::size_t>(bands));
  workers.run(bands, [&](int b) {
    std::vector<std::uint64_t> run_ends, threes;
    const int first = height * b / bands, end = height * (b + 1) / bands;
    std::uint8_t* o = out + room * static_cast<std::size_t>(first);
    for (int y = first; y < end; ++y) {
      std::uint8_t* count = o++;
      *count = count_byte(literal_line(idxbuf + y * w, width, o, run_ends, threes));
    }
    ends[static_cast<std::size_t>(b)] = o;
  });
  std::uint8_t* o = ends[0];
  for (int b = 1; b < bands; ++b) {
    const std::uint8_t* from = out + room * static_cast<std::size_t>(height * b / bands);
    const std::uint8_t* end = ends[static_cast<std::size_t>(b)];
    o = static_cast<std::uint8_t*>(std::memmove(o, from, static_cast<std::size_t>(end - from))) +
        (end - from);
  }
  return static_cast<int>(o - out);
}

}  // namespace reelmint
