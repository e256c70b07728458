/*
 * Reads an FLC file from a string and replays it into full pictures. parse_flc checks the nesting
 * of frame chunks and sub-chunks and copies out their bodies, and play then applies those bodies
 * in file order to one running picture. The delta decoders change that picture in place, so each
 * frame depends on the ones before it. They share a cursor that remembers a failed read, and a
 * common packet loop that differs only in the pixels per unit.
 */
#include "flc_reader.h"

#include <algorithm>
#include <stdexcept>

namespace fixture {

std::uint32_t le16(const std::string& s, std::size_t at) {
  return static_cast<std::uint8_t>(s[at]) | static_cast<std::uint8_t>(s[at + 1]) << 8;
}
std::uint32_t le32(const std::string& s, std::size_t at) {
  return le16(s, at) | le16(s, at + 2) << 16;
}

std::optional<Flc> parse_flc(const std::string& b) {
  if (b.size() < 128) return std::nullopt;
  // Header values are kept as stored: neither the file size nor the frame count is compared with
  // what the chunks hold.
  Flc f;
  f.file_size = le32(b, 0);
  f.magic = static_cast<std::uint16_t>(le16(b, 4));
  f.frames = static_cast<std::uint16_t>(le16(b, 6));
  f.width = static_cast<std::uint16_t>(le16(b, 8));
  f.height = static_cast<std::uint16_t>(le16(b, 10));
  f.depth = static_cast<std::uint16_t>(le16(b, 12));
  f.speed = le32(b, 16);
  f.offset1 = le32(b, 80);
  f.offset2 = le32(b, 84);
  std::size_t at = 128;
  while (at < b.size()) {
    if (b.size() - at < 16) return std::nullopt;
    FrameChunk c;
    c.offset = at;
    c.size = le32(b, at);
    c.type = static_cast<std::uint16_t>(le16(b, at + 4));
    c.count = static_cast<std::uint16_t>(le16(b, at + 6));
    // The size counts the 16-byte header, so a smaller one is malformed. Comparing with the bytes
    // left, instead of adding to the offset, keeps a huge size from wrapping.
    if (c.size < 16 || c.size > b.size() - at) return std::nullopt;
    std::size_t sub = at + 16;
    const std::size_t end = at + c.size;
    for (int i = 0; i < c.count; ++i) {
      // The subtraction cannot go below zero, because each sub-chunk was checked to end at or
      // before the end of its frame.
      if (end - sub < 6) return std::nullopt;
      SubChunk s;
      s.size = le32(b, sub);
      s.type = static_cast<std::uint16_t>(le16(b, sub + 4));
      if (s.size < 6 || s.size > end - sub) return std::nullopt;
      s.body = b.substr(sub + 6, s.size - 6);
      c.subs.push_back(s);
      sub += s.size;
    }
    // The counted sub-chunks must fill the frame exactly; bytes left over make the whole file
    // malformed.
    if (sub != end) return std::nullopt;
    f.chunks.push_back(c);
    at = end;
  }
  return f;
}

std::vector<Rgb> Picture::rgb() const {
  std::vector<Rgb> out;
  out.reserve(pixels.size());
  for (auto p : pixels) out.push_back(palette[p]);
  return out;
}

// Accepts data used to its last byte, or with a single zero left that pads it to an even length: 7
// bytes used of 8 pass when the eighth is zero, 6 used of 7 do not.
bool ends_at(const std::string& data, std::size_t p) {
  return p == data.size() || (p + 1 == data.size() && data.size() % 2 == 0 && data[p] == '\0');
}

std::optional<std::vector<std::uint8_t>> decode_byte_run(const std::string& data, int width,
                                                         int height) {
  std::vector<std::uint8_t> img;
  // A picture without pixels has no lines to code, so its data is empty.
  if (width == 0 || height == 0) {
    if (!data.empty()) return std::nullopt;
    return img;
  }
  img.reserve(static_cast<std::size_t>(width) * height);
  std::size_t p = 0;
  for (int y = 0; y < height; ++y) {
    if (p >= data.size()) return std::nullopt;
    ++p;  // packet count, not needed to decode
    int x = 0;
    while (x < width) {
      if (p >= data.size()) return std::nullopt;
      auto count = static_cast<std::int8_t>(data[p++]);
      // The sign means the opposite of a delta packet's: positive repeats one byte, negative
      // copies literals. For width 5, the bytes 1, 3, 9, -2, 4, 5 give 9 9 9 4 5, the first being
      // the packet count.
      if (count > 0) {
        if (p >= data.size() || x + count > width) return std::nullopt;
        img.insert(img.end(), static_cast<std::size_t>(count),
                   static_cast<std::uint8_t>(data[p++]));
        x += count;
      } else {
        int n = -count;
        if (n == 0 || p + n > data.size() || x + n > width) return std::nullopt;
        img.insert(img.end(), data.begin() + static_cast<long>(p),
                   data.begin() + static_cast<long>(p + n));
        p += static_cast<std::size_t>(n);
        x += n;
      }
    }
  }
  if (!ends_at(data, p)) return std::nullopt;
  return img;
}

namespace {

// Reads a delta's data front to back; any read past the end marks it malformed.
struct Cursor {
  const std::string& data;
  std::size_t p = 0;
  bool ok = true;

  // Failure sticks: after one short read, later reads give 0 and do not advance, so a caller can
  // read several values and test ok once.
  bool has(std::size_t n) {
    ok = ok && data.size() - p >= n;
    return ok;
  }
  std::uint32_t u8() { return has(1) ? static_cast<std::uint8_t>(data[p++]) : 0; }
  std::uint32_t u16() {
    if (!has(2)) return 0;
    p += 2;
    return le16(data, p - 2);
  }
  bool done() const { return ok && ends_at(data, p); }
};

// One line's packets of units of `unit` pixels: a skip in pixels, then a signed count: n > 0
// literal units, n < 0 one unit repeated -n times. A count of -128 is taken as malformed:
// GStreamer repeats nothing for it.
bool apply_packets(Cursor& in, std::uint32_t packets, std::uint8_t* line, int width, int unit) {
  int x = 0;
  for (; packets > 0; --packets) {
    x += static_cast<int>(in.u8());
    const auto count = static_cast<std::int8_t>(in.u8());
    const int n = count < 0 ? -count : count;
    // Checked before anything is written, so a packet cannot run past its line. With units of 2
    // pixels and width 8, a skip of 2 and a count of 3 just fits: 2 + 3 * 2 = 8.
    if (!in.ok || count == -128 || x + n * unit > width) return false;
    if (count < 0) {
      if (!in.has(static_cast<std::size_t>(unit))) return false;
      for (int i = 0; i < n; ++i, x += unit) {
        std::copy_n(in.data.begin() + static_cast<long>(in.p), unit, line + x);
      }
      in.p += static_cast<std::size_t>(unit);
    } else {
      const auto bytes = static_cast<std::size_t>(n * unit);
      if (!in.has(bytes)) return false;
      std::copy_n(in.data.begin() + static_cast<long>(in.p), bytes, line + x);
      in.p += bytes;
      x += n * unit;
    }
  }
  return true;
}

void apply_color_256(const std::string& body, std::array<Rgb, 256>& palette) {
  std::size_t p = 2;
  std::size_t index = 0;
  for (std::uint32_t packets = le16(body, 0); packets > 0; --packets) {
    // The skip is added to where the last packet stopped, not to the start of the palette.
    index += static_cast<std::uint8_t>(body[p]);
    std::size_t n = static_cast<std::uint8_t>(body[p + 1]);
    // A byte cannot hold 256, so a count of 0 stands for the full palette.
    if (n == 0) n = 256;
    p += 2;
    for (std::size_t i = 0; i < n; ++i, p += 3) {
      palette[index++ & 255] = {static_cast<std::uint8_t>(body[p]),
                                static_cast<std::uint8_t>(body[p + 1]),
                                static_cast<std::uint8_t>(body[p + 2])};
    }
  }
}

}  // namespace

// Only lines that carry packets use up the line count; skipped lines just move y. On failure the
// picture may already be partly changed.
bool apply_delta_flc(const std::string& data, std::vector<std::uint8_t>& img, int width,
                     int height) {
  Cursor in{data};
  int y = 0;
  for (std::uint32_t lines = in.u16(); lines > 0 && in.ok; --lines, ++y) {
    std::uint32_t op = in.u16();
    // A failed read gives 0, which also ends this loop.
    for (; in.ok && op >= 0x4000; op = in.u16()) {
      if (op >= 0xC000) {
        // The word is a negative 16-bit number: 0xFFFE skips 0x10000 - 0xFFFE = 2 lines.
        y += static_cast<int>(0x10000 - op);  // lines skipped
      } else if (op >= 0x8000 && y < height && width > 0) {
        // The low byte of the word is the line's last pixel, which packets of two pixels cannot
        // reach alone when the width is odd.
        img[static_cast<std::size_t>(y) * width + width - 1] = static_cast<std::uint8_t>(op);
      } else {
        return false;  // top bits 01, or a last byte below the picture
      }
    }
    if (y >= height) return false;
    if (!apply_packets(in, op, img.data() + static_cast<std::size_t>(y) * width, width, 2)) {
      return false;
    }
  }
  return in.done();
}

bool apply_delta_fli(const std::string& data, std::vector<std::uint8_t>& img, int width,
                     int height) {
  Cursor in{data};
  const auto first = static_cast<int>(in.u16());
  const auto lines = static_cast<int>(in.u16());
  // This one check covers every line of the loop below. Data of two zero words passes and leaves
  // the picture as it was.
  if (first + lines > height) return false;
  for (int y = first; y < first + lines; ++y) {
    const std::uint32_t packets = in.u8();
    if (!apply_packets(in, packets, img.data() + static_cast<std::size_t>(y) * width, width, 1)) {
      return false;
    }
  }
  return in.done();
}

std::vector<Picture> play(const Flc& flc) {
  std::vector<Picture> frames;
  Picture now;
  const std::size_t area = static_cast<std::size_t>(flc.width) * flc.height;
  now.pixels.assign(area, 0);
  // The picture and palette carry over from chunk to chunk, so a chunk without sub-chunks yields
  // the previous picture again. Every chunk adds one entry, a loop frame at the end included.
  for (const auto& c : flc.chunks) {
    for (const auto& s : c.subs) {
      if (s.type == 4) {
        apply_color_256(s.body, now.palette);
      } else if (s.type == 15) {
        auto img = decode_byte_run(s.body, flc.width, flc.height);
        if (!img) throw std::runtime_error("malformed BYTE_RUN data");
        now.pixels = *img;
      } else if (s.type == 7) {
        if (!apply_delta_flc(s.body, now.pixels, flc.width, flc.height)) {
          throw std::runtime_error("malformed DELTA_FLC data");
        }
      } else if (s.type == 12) {
        if (!apply_delta_fli(s.body, now.pixels, flc.width, flc.height)) {
          throw std::runtime_error("malformed DELTA_FLI data");
        }
      } else if (s.type == 16) {
        if (s.body.size() != area) throw std::runtime_error("FLI_COPY of the wrong size");
        now.pixels.assign(s.body.begin(), s.body.end());
      } else {
        throw std::runtime_error("unknown sub-chunk type " + std::to_string(s.type));
      }
    }
    frames.push_back(now);
  }
  return frames;
}

}  // namespace fixture
