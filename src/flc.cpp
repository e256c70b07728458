#include "flc.h"

#include <cstddef>

#include "bytes.h"

namespace reelmint {

std::array<std::uint8_t, flc_header_size> build_header(const Stream& s) {
  std::array<std::uint8_t, flc_header_size> h{};
  put16(&h[4], 0xAF12);
  put16(&h[6], static_cast<std::uint32_t>(s.frames));
  put16(&h[8], static_cast<std::uint32_t>(s.width));
  put16(&h[10], static_cast<std::uint32_t>(rows(s)));
  put16(&h[12], 8);
  put32(&h[16], static_cast<std::uint32_t>(s.speed));
  return h;
}

void write_frame(Writer& out, const Palette& palette, const std::uint8_t* data, std::uint32_t d,
                 std::uint16_t type, bool with_palette, std::uint8_t colours) {
  const std::uint32_t n = colours == 0 ? 256 : colours;
  const bool with_data = type != no_data;
  std::uint8_t frame[16] = {};
  put32(frame, 16 + (with_palette ? 3 * n + 10 : 0) + (with_data ? d + 6 : 0));
  put16(frame + 4, 0xF1FA);
  put16(frame + 6, (with_palette ? 1 : 0) + (with_data ? 1 : 0));
  out.write(frame, sizeof frame);
  std::uint8_t sub[6];
  if (with_palette) {
    put32(sub, 3 * n + 10);
    put16(sub + 4, color_256);
    out.write(sub, sizeof sub);
    const std::uint8_t packet[4] = {1, 0, 0, colours};
    out.write(packet, sizeof packet);
    std::uint8_t rgb[768];
    for (std::size_t i = 0; i < 256; ++i) {
      for (std::size_t c = 0; c < 3; ++c)
        rgb[3 * i + c] = static_cast<std::uint8_t>(palette.entry[i][c]);
    }
    out.write(rgb, std::size_t{3} * n);
  }
  if (!with_data) return;
  put32(sub, d + 6);
  put16(sub + 4, type);
  out.write(sub, sizeof sub);
  out.write(data, d);
}

}  // namespace reelmint
