#include "msvc.h"

#include "fixed.h"

namespace reelmint {

Bgr widen(std::uint16_t colour) {
  auto channel = [colour](int shift) {
    const int v = (colour >> shift) & 31;
    return static_cast<std::uint8_t>(v << 3 | v >> 2);
  };
  return {channel(0), channel(5), channel(10)};
}

// Widening keeps each channel's top bits, which are all the fixed palette looks at.
std::uint8_t gbyte(std::uint16_t colour) {
  const Bgr c = widen(colour);
  return fixed::index(c.r, c.g, c.b);
}

namespace {

// The painters put Pixel values in the picture, each block's from its colour codes (15-bit
// words, or palette entries at 8 bits per pixel) through paint.
template <class Pixel, class Paint>
struct Painter {
  Pixel* picture;
  int width;
  Paint paint;

  // The painters take picture rows; rows above the top (a height that is no multiple of 4)
  // are left out.
  Pixel* row_at(int row, int x) const {
    return row < 0 ? nullptr : picture + static_cast<std::size_t>(row) * width + x;
  }

  // All 16 pixels of the block whose top row is `row`.
  void cram8c1(int row, int x, std::uint16_t code) const {
    const Pixel colour = paint(code);
    for (int r = row; r < row + 4; ++r) {
      if (Pixel* p = row_at(r, x)) p[0] = p[1] = p[2] = p[3] = colour;
    }
  }

  // Two rows of a two-colour block: `row` from flag bits 0-3 (bit 0 leftmost), the row above
  // from bits 4-7.
  void cram8c2(int row, int x, std::uint8_t flags, std::uint16_t clear, std::uint16_t set) const {
    const Pixel c[2] = {paint(clear), paint(set)};
    for (int half = 0; half < 2; ++half, flags >>= 4) {
      if (Pixel* p = row_at(row - half, x)) {
        for (int i = 0; i < 4; ++i) p[i] = c[(flags >> i) & 1];
      }
    }
  }

  // As cram8c2, but the two left and the two right pixels of each row have colours of their
  // own.
  void cram8c4(int row, int x, std::uint8_t flags, std::uint16_t lclear, std::uint16_t rclear,
               std::uint16_t lset, std::uint16_t rset) const {
    const Pixel c[2][2] = {{paint(lclear), paint(lset)}, {paint(rclear), paint(rset)}};
    for (int half = 0; half < 2; ++half, flags >>= 4) {
      if (Pixel* p = row_at(row - half, x)) {
        for (int i = 0; i < 4; ++i) p[i] = c[i >> 1][(flags >> i) & 1];
      }
    }
  }
};

// Goes through the blocks of a frame, left to right from the bottom block row, as the payload's
// entries take them. Skip codes are the same at both depths; every other entry goes to
// paint(e, left, y, x), e being its bytes, left the payload's bytes from there and y the picture
// row of the block's bottom line, which gives the bytes the entry takes, 0 when the payload ends
// inside it (an entry cut short is not painted).
template <class Paint>
void walk(const std::uint8_t* payload, std::size_t size, int width, int height, Paint paint) {
  // Blocks are 4 pixels wide: a narrower picture, or one with no rows, has none.
  if (width < 4 || height <= 0) return;
  std::size_t p = 0;
  int x = 0;
  int y = height - 1;
  auto advance = [&] {
    x += 4;
    // Only whole blocks fit in a block row: the checks refuse widths that are no multiple of
    // 4, and this keeps such a width from painting past the picture's end.
    if (x + 4 > width) {
      x = 0;
      y -= 4;
    }
  };
  while (p < size && y >= 0) {
    if (size - p < 2) return;
    const std::uint8_t a = payload[p];
    const std::uint8_t b = payload[p + 1];
    if (b >= 0x84 && b <= 0x87) {
      for (int n = (b - 0x84) * 256 + a; n > 0 && y >= 0; --n) advance();
      p += 2;
      continue;
    }
    const std::size_t took = paint(payload + p, size - p, y, x);
    if (took == 0) return;
    p += took;
    advance();
  }
}

// 16 bits per pixel: a one-colour block's second byte is 80 to FF, its colour the entry's word;
// otherwise the colour words follow the flags, eight of them when the first has its top bit set.
template <class Pixel, class Paint>
void decode16(const std::uint8_t* payload, std::size_t size, Pixel* picture, int width, int height,
              Paint paint) {
  const Painter<Pixel, Paint> painter{picture, width, paint};
  walk(payload, size, width, height,
       [&painter](const std::uint8_t* e, std::size_t left, int y, int x) -> std::size_t {
         auto word = [e](int at) { return static_cast<std::uint16_t>(e[at] | e[at + 1] << 8); };
         if (e[1] >= 0x80) {
           painter.cram8c1(y - 3, x, word(0));
           return 2;
         }
         if (left < 6) return 0;
         const std::uint16_t c0 = word(2);
         if (c0 & 0x8000) {
           if (left < 18) return 0;
           painter.cram8c4(y, x, e[0], word(4), word(8), c0, word(6));
           painter.cram8c4(y - 2, x, e[1], word(12), word(16), word(10), word(14));
           return 18;
         }
         painter.cram8c2(y, x, e[0], word(4), c0);
         painter.cram8c2(y - 2, x, e[1], word(4), c0);
         return 6;
       });
}

}  // namespace

void decode_msvc(const std::uint8_t* payload, std::size_t size, std::uint8_t* idxbuf, int width,
                 int height) {
  decode16(payload, size, idxbuf, width, height, [](std::uint16_t c) { return gbyte(c); });
}

void decode_msvc(const std::uint8_t* payload, std::size_t size, Bgr* picture, int width,
                 int height) {
  decode16(payload, size, picture, width, height, [](std::uint16_t c) { return widen(c); });
}

void decode_msvc8(const std::uint8_t* payload, std::size_t size, const std::uint8_t* table,
                  Bgr* picture, int width, int height) {
  auto entry = [table](std::uint16_t i) {
    const std::uint8_t* e = table + 4 * i;
    return Bgr{e[0], e[1], e[2]};
  };
  const Painter<Bgr, decltype(entry)> painter{picture, width, entry};
  // A second byte under 80 makes a two-colour block and one of 90 or more an eight-colour
  // block, their flags followed by a byte for each colour; the rest are one-colour blocks of
  // the first byte's colour.
  walk(payload, size, width, height,
       [&painter](const std::uint8_t* e, std::size_t left, int y, int x) -> std::size_t {
         if (e[1] < 0x80) {
           if (left < 4) return 0;
           painter.cram8c2(y, x, e[0], e[3], e[2]);
           painter.cram8c2(y - 2, x, e[1], e[3], e[2]);
           return 4;
         }
         if (e[1] >= 0x90) {
           if (left < 10) return 0;
           painter.cram8c4(y, x, e[0], e[3], e[5], e[2], e[4]);
           painter.cram8c4(y - 2, x, e[1], e[7], e[9], e[6], e[8]);
           return 10;
         }
         painter.cram8c1(y - 3, x, e[0]);
         return 2;
       });
}

}  // namespace reelmint
