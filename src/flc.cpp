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
  const std::uint32_t size = flc::sub_header_size + d;
  std::uint8_t sub[flc::sub_header_size + 1] = {};  // the header, and the pad byte after the data
  put32(sub, even(size));
  put16(sub + 4, type);
  out.write(sub, flc::sub_header_size);
  out.write(data, d);
  if (size & 1) out.write(sub + flc::sub_header_size, 1);
}

// Palette sub-chunk: header, packet count, skip, colour count, colours.
std::uint32_t palette_bytes(std::uint8_t colours) {
  return flc::sub_header_size + 4 + 3 * std::uint32_t{colours == 0 ? 256u : colours};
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

std::uint64_t frame_bytes(std::uint32_t d, std::uint16_t type, bool with_palette,
                          std::uint8_t colours) {
  return flc::frame_header_size + (with_palette ? even(palette_bytes(colours)) : 0) +
         (type != no_data ? even(flc::sub_header_size + d) : 0);
}

void write_frame(Writer& out, const Palette& palette, const std::uint8_t* data, std::uint32_t d,
                 std::uint16_t type, bool with_palette, std::uint8_t colours) {
  const std::uint32_t n = colours == 0 ? 256 : colours;
  const bool with_data = type != no_data;
  std::uint8_t frame[flc::frame_header_size] = {};
  put32(frame, static_cast<std::uint32_t>(frame_bytes(d, type, with_palette, colours)));
  put16(frame + 4, flc::frame_type);
  put16(frame + 6, (with_palette ? 1 : 0) + (with_data ? 1 : 0));
  out.write(frame, sizeof frame);
  if (with_palette) {
    std::uint8_t rgb[4 + 768] = {1, 0, 0, colours};  // one packet, skipping nothing
    for (std::size_t i = 0; i < 256; ++i) {
      for (std::size_t c = 0; c < 3; ++c)
        rgb[4 + 3 * i + c] = static_cast<std::uint8_t>(palette.entry[i][c]);
    }
    write_sub(out, color_256, rgb, 4 + 3 * n);
  }
  if (with_data) write_sub(out, type, data, d);
}

FlcWriter::FlcWriter(std::FILE* file, const FlcHeader& header, std::uint64_t limit)
    : writer_(file), limit_(std::min(limit, flc::most_bytes)) {
  const auto bytes = build_header(header);
  writer_.write(bytes.data(), bytes.size());
}

bool FlcWriter::frame(const Palette& palette, const std::uint8_t* data, std::uint32_t d,
                      std::uint16_t type, bool with_palette, std::uint8_t colours) {
  if (writer_.written() + frame_bytes(d, type, with_palette, colours) > limit_) return false;
  if (frames_ < 2) offsets_[frames_++] = writer_.written();
  write_frame(writer_, palette, data, d, type, with_palette, colours);
  return true;
}

void FlcWriter::finish(bool offsets, std::int64_t frames) {
  std::uint8_t length[4];
  put32(length, static_cast<std::uint32_t>(writer_.written()));
  bool ok = writer_.patch(flc::at_size, length, sizeof length);
  std::uint8_t count[2];
  put16(count, static_cast<std::uint32_t>(frames));
  ok = writer_.patch(flc::at_frames, count, sizeof count) && ok;
  if (offsets) {
    std::uint8_t at[8];
    put32(at, static_cast<std::uint32_t>(offsets_[0]));
    put32(at + 4, static_cast<std::uint32_t>(offsets_[1]));
    ok = writer_.patch(flc::at_first_frame, at, sizeof at) && ok;
  }
  if (!ok) throw Failed(Failure::write, error());
}

}  // namespace reelmint
