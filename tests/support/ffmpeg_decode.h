// ffmpeg's own decode of a movie, as the fixed 3-3-2 palette's indices (what the tool's
// conversion of the movie should show), or of an FLC file as the colours it shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

// Every frame ffmpeg decodes from the movie, each an index image, top row first. Uncompressed
// video is decoded to 24-bit colour, Microsoft Video 1 (msvc) to the 15-bit colour it codes;
// each colour's top bits (3 of red and green, 2 of blue) make the index. Nothing when ffmpeg
// fails or gives no whole number of frames.
std::optional<std::vector<std::vector<std::uint8_t>>> ffmpeg_indices(const std::string& path,
                                                                     int width, int height,
                                                                     bool msvc);

// Every frame ffmpeg shows of a file, each as RGB bytes, top row first; the loop frame of an FLC
// file is one of them. Nothing when ffmpeg fails, writes a warning, or gives no whole number of
// width x height frames.
std::optional<std::vector<std::string>> ffmpeg_rgb(const std::string& path, int width, int height);

}  // namespace fixture
