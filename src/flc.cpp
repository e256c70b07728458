/*
 * Lays out FLC headers and frame chunks byte by byte and sends them through a Writer. Each frame
 * is measured before it is written: FlcWriter::frame checks the result of frame_bytes against the
 * limit, and write_frame stores it as the chunk's size, so frame_bytes and write_sub must agree on
 * headers and padding. The overloads taking a Palette turn it into packets, or a null pointer, and
 * call the others. FlcWriter writes the header at once, and finish patches it after the last
 * frame.
 */
#include "flc.h"

#include <algorithm>
#include <cstddef>

#include "bytes.h"

namespace reelmint {

namespace {

// A sub-chunk's length with its pad byte: players that keep chunks on even offsets skip a byte
// after every sub-chunk of odd length.
std::uint32_t even(std::uint32_t size) {
  return size + (size & 1);
}

void write_sub(Writer& out, std::uint16_t type, const std::uint8_t* data, std::uint32_t d) {
  // Kept unpadded for the parity test below, while the header stores the padded size: d = 5 gives
  // 11 here, 12 in the header and one zero byte after the data.
  const std::uint32_t size = flc::sub_header_size + d;
  std::uint8_t sub[flc::sub_header_size + 1] = {};  // the header, and the pad byte after the data
  put32(sub, even(size));
  put16(sub + 4, type);
  out.write(sub, flc::sub_header_size);
  out.write(data, d);
  if (size & 1) out.write(sub + flc::sub_header_size, 1);
}

// One packet of the palette's entries [from, to), skipping the entries before.
ColourPackets packet(const Palette& palette, int from, int to) {
  // Entries 10 to 12 (from = 10, to = 13) give the bytes 1, 0, 10, 3 and nine colour bytes, so
  // size is 13.
  ColourPackets p;
  std::uint8_t* at = p.bytes.data();
  *at++ = 1;  // the packet count, 2 bytes
  *at++ = 0;
  *at++ = static_cast<std::uint8_t>(from);
  *at++ = static_cast<std::uint8_t>(to - from);  // 256 is given as 0
  for (int i = from; i < to; ++i) {
    for (std::size_t c = 0; c < 3; ++c) {
      *at++ = static_cast<std::uint8_t>(palette.entry[static_cast<std::size_t>(i)][c]);
    }
  }
  p.size = static_cast<std::uint32_t>(at - p.bytes.data());
  return p;
}

}  // namespace

std::array<std::uint8_t, flc::header_size> build_header(const FlcHeader& h) {
  std::array<std::uint8_t, flc::header_size> b{};
  put16(&b[flc::at_type], flc::file_type);
  put16(&b[flc::at_frames], static_cast<std::uint32_t>(h.frames));
  put16(&b[flc::at_width], static_cast<std::uint32_t>(h.width));
  put16(&b[flc::at_height], static_cast<std::uint32_t>(h.height));
  put16(&b[flc::at_depth], 8);
  put32(&b[flc::at_speed], static_cast<std::uint32_t>(h.speed));
  return b;
}

ColourPackets whole_palette(const Palette& palette, std::uint8_t colours) {
  return packet(palette, 0, colours == 0 ? 256 : colours);
}

ColourPackets palette_change(const Palette& shown, const Palette& palette, std::uint8_t colours) {
  const int n = colours == 0 ? 256 : colours;
  auto differs = [&](int i) {
    return shown.entry[static_cast<std::size_t>(i)] != palette.entry[static_cast<std::size_t>(i)];
  };
  // If only entries 3 and 7 differ, first stops at 3 and end at 8, and the packet carries all five
  // entries between. If none differs, first reaches n and the second loop does not run.
  int first = 0, end = n;
  while (first < n && !differs(first)) ++first;
  while (end > first && !differs(end - 1)) --end;
  if (first < end) return packet(palette, first, end);
  ColourPackets none;
  // The two zeroed bytes are a packet count of 0.
  none.size = 2;  // no packet
  return none;
}

std::uint64_t frame_bytes(std::uint32_t d, std::uint16_t type, const ColourPackets* colours) {
  // Only a null pointer leaves the palette out: packets that are empty still take a sub-chunk of 8
  // bytes.
  return flc::frame_header_size + (colours ? even(flc::sub_header_size + colours->size) : 0) +
         (type != no_data ? even(flc::sub_header_size + d) : 0);
}

std::uint64_t frame_bytes(std::uint32_t d, std::uint16_t type, bool with_palette,
                          std::uint8_t colours) {
  // The palette sub-chunk: header, packet count, skip, colour count, colours.
  const ColourPackets sized{{}, 4 + 3 * std::uint32_t{colours == 0 ? 256u : colours}};
  // Only the size is looked at, so the bytes stay zero. For 256 colours it is 772, which makes a
  // frame without data 16 + 778 = 794 bytes.
  return frame_bytes(d, type, with_palette ? &sized : nullptr);
}

void write_frame(Writer& out, const ColourPackets* colours, const std::uint8_t* data,
                 std::uint32_t d, std::uint16_t type) {
  const bool with_data = type != no_data;
  std::uint8_t frame[flc::frame_header_size] = {};
  put32(frame, static_cast<std::uint32_t>(frame_bytes(d, type, colours)));
  put16(frame + 4, flc::frame_type);
  put16(frame + 6, (colours ? 1 : 0) + (with_data ? 1 : 0));
  out.write(frame, sizeof frame);
  if (colours) write_sub(out, color_256, colours->bytes.data(), colours->size);
  if (with_data) write_sub(out, type, data, d);
}

void write_frame(Writer& out, const Palette& palette, const std::uint8_t* data, std::uint32_t d,
                 std::uint16_t type, bool with_palette, std::uint8_t colours) {
  const ColourPackets whole = whole_palette(palette, colours);
  write_frame(out, with_palette ? &whole : nullptr, data, d, type);
}

FlcWriter::FlcWriter(std::FILE* file, const FlcHeader& header, std::uint64_t limit)
    : writer_(file), limit_(std::min(limit, flc::most_bytes)) {
  // The header counts in written(), so the limit includes it and the first frame's offset is 128.
  const auto bytes = build_header(header);
  writer_.write(bytes.data(), bytes.size());
}

bool FlcWriter::frame(const ColourPackets* colours, const std::uint8_t* data, std::uint32_t d,
                      std::uint16_t type) {
  // Checked before anything is written, so a refused frame leaves the file ending on a whole
  // chunk.
  if (writer_.written() + frame_bytes(d, type, colours) > limit_) return false;
  if (frames_ < 2) offsets_[frames_++] = writer_.written();
  write_frame(writer_, colours, data, d, type);
  // True means that the frame fitted; a failed write shows in failed() and in finish.
  return true;
}

bool FlcWriter::frame(const Palette& palette, const std::uint8_t* data, std::uint32_t d,
                      std::uint16_t type, bool with_palette, std::uint8_t colours) {
  const ColourPackets whole = whole_palette(palette, colours);
  return frame(with_palette ? &whole : nullptr, data, d, type);
}

void FlcWriter::finish(bool offsets, std::int64_t frames) {
  std::uint8_t length[4];
  // Fits 32 bits, as the limit is capped at most_bytes.
  put32(length, static_cast<std::uint32_t>(writer_.written()));
  bool ok = writer_.patch(flc::at_size, length, sizeof length);
  std::uint8_t count[2];
  put16(count, static_cast<std::uint32_t>(frames));
  // ok comes last so that the patch is tried whatever the one before gave.
  ok = writer_.patch(flc::at_frames, count, sizeof count) && ok;
  if (offsets) {
    std::uint8_t at[8];
    // An offset stays 0 where fewer than two frames were written.
    put32(at, static_cast<std::uint32_t>(offsets_[0]));
    put32(at + 4, static_cast<std::uint32_t>(offsets_[1]));
    ok = writer_.patch(flc::at_first_frame, at, sizeof at) && ok;
  }
  if (!ok) throw Failed(Failure::write, error());
}

}  // namespace reelmint
