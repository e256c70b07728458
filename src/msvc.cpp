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

// The decoder paints Pixel values, each block's from its colour words through paint.
template <class Pixel, Pixel (*paint)(std::uint16_t)>
struct Painter {
  Pixel* picture;
  int width;

  // The painters take picture rows; rows above the top (a height that is no multiple of 4)
  // are left out.
  Pixel* row_at(int row, int x) const {
    return row < 0 ? nullptr : picture + static_cast<std::size_t>(row) * width + x;
  }

  // All 16 pixels of the block whose top row is `row`.
  void cram8c1(int row, int x, std::uint16_t word) const {
    const Pixel colour = paint(word);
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

template <class Pixel, Pixel (*paint)(std::uint16_t)>
void decode(const std::uint8_t* payload, std::size_t size, Pixel* picture, int width, int height) {
  const Painter<Pixel, paint> painter{picture, width};
  // Blocks are 4 pixels wide: a narrower picture, or one with no rows, has none.
  if (width < 4 || height <= 0) return;
  auto word = [payload](std::size_t at) {
    return static_cast<std::uint16_t>(payload[at] | payload[at + 1] << 8);
  };
  std::size_t p = 0;
  int x = 0;
  int y = height - 1;  // picture row of the current block's bottom line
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
    // An entry cut short by the payload's end is not painted.
    if (size - p < 2) return;
    const std::uint8_t a = payload[p];
    const std::uint8_t b = payload[p + 1];
    if (b >= 0x84 && b <= 0x87) {
      for (int n = (b - 0x84) * 256 + a; n > 0 && y >= 0; --n) advance();
      p += 2;
      continue;
    }
    if (b >= 0x80) {
      painter.cram8c1(y - 3, x, word(p));
      p += 2;
    } else {
      if (size - p < 6) return;
      const std::uint16_t c0 = word(p + 2);
      if (c0 & 0x8000) {
        if (size - p < 18) return;
        painter.cram8c4(y, x, a, word(p + 4), word(p + 8), c0, word(p + 6));
        painter.cram8c4(y - 2, x, b, word(p + 12), word(p + 16), word(p + 10), word(p + 14));
        p += 18;
      } else {
        painter.cram8c2(y, x, a, word(p + 4), c0);
        painter.cram8c2(y - 2, x, b, word(p + 4), c0);
        p += 6;
      }
    }
    advance();
  }
}

}  // namespace

void decode_msvc(const std::uint8_t* payload, std::size_t size, std::uint8_t* idxbuf, int width,
                 int height) {
  decode<std::uint8_t, gbyte>(payload, size, idxbuf, width, height);
}

void decode_msvc(const std::uint8_t* payload, std::size_t size, Bgr* picture, int width,
                 int height) {
  decode<Bgr, widen>(payload, size, picture, width, height);
}

}  // namespace reelmint
