/*
 * Runs ffmpeg through run_command to get raw video on standard output, then cuts those bytes into
 * frames of a fixed size. One function reduces each pixel to a 3-3-2 index, the other keeps the
 * RGB bytes as they come. Both refuse a zero frame size before dividing by it.
 */
#include "ffmpeg_decode.h"

#include "command.h"
#include "flc_reader.h"

namespace fixture {

std::optional<std::vector<std::vector<std::uint8_t>>> ffmpeg_indices(const std::string& path,
                                                                     int width, int height,
                                                                     bool msvc) {
  const auto decoded = run_command({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f",
                                    "rawvideo", "-pix_fmt", msvc ? "rgb555le" : "bgr24", "-"});
  if (decoded.status != 0) return std::nullopt;
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const std::size_t frame = pixels * (msvc ? 2 : 3);
  if (frame == 0 || decoded.out.size() % frame != 0) return std::nullopt;
  std::vector<std::vector<std::uint8_t>> frames;
  for (std::size_t at = 0; at < decoded.out.size(); at += frame) {
    std::vector<std::uint8_t> idx(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
      unsigned r, g, b;
      if (msvc) {
        const std::uint32_t c = le16(decoded.out, at + 2 * i);
        // Five-bit channels are shifted up to the 8-bit scale, so 31 becomes 248; the low three
        // bits stay 0, which the index below never looks at.
        r = (c >> 10 & 31) << 3;
        g = (c >> 5 & 31) << 3;
        b = (c & 31) << 3;
      } else {
        const auto byte = [&](std::size_t k) {
          return static_cast<unsigned>(static_cast<std::uint8_t>(decoded.out[at + 3 * i + k]));
        };
        b = byte(0);
        g = byte(1);
        r = byte(2);
      }
      // Red keeps bits 7 to 5, green's top three bits move to 4 to 2, and blue's top two to 1 and
      // 0: r 200, g 100, b 50 give 192 | 12 | 0 = 204.
      idx[i] = static_cast<std::uint8_t>((r & 0xE0) | ((g >> 3) & 0x1C) | (b >> 6));
    }
    frames.push_back(std::move(idx));
  }
  return frames;
}

std::optional<std::vector<std::string>> ffmpeg_rgb(const std::string& path, int width, int height) {
  const auto decoded =
      run_command({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt",
                   "rgb24", "-fps_mode", "passthrough", "-"});
  const std::size_t frame = 3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (decoded.status != 0 || !decoded.err.empty() || frame == 0 || decoded.out.size() % frame != 0)
    return std::nullopt;
  std::vector<std::string> frames;
  for (std::size_t at = 0; at < decoded.out.size(); at += frame)
    frames.push_back(decoded.out.substr(at, frame));
  return frames;
}

}  // namespace fixture
