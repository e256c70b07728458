// A small FLC reader for checking what the tool writes: header fields, frame chunks and their
// sub-chunks, and the pictures they decode to.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

std::uint32_t le16(const std::string& s, std::size_t at);
std::uint32_t le32(const std::string& s, std::size_t at);

struct SubChunk {
  std::uint32_t size = 0;
  std::uint16_t type = 0;
  std::string body;  // the bytes after the 6-byte sub-chunk header
};

struct FrameChunk {
  std::size_t offset = 0;  // where the chunk starts in the file
  std::uint32_t size = 0;
  std::uint16_t type = 0;
  std::uint16_t count = 0;  // sub-chunk count
  std::vector<SubChunk> subs;
};

struct Flc {
  std::uint32_t file_size = 0;
  std::uint16_t magic = 0;
  std::uint16_t frames = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t depth = 0;
  std::uint32_t speed = 0;
  std::uint32_t offset1 = 0;
  std::uint32_t offset2 = 0;
  std::vector<FrameChunk> chunks;
};

// Parses the whole file; nullopt when any chunk runs past the end or does not add up.
std::optional<Flc> parse_flc(const std::string& bytes);

using Rgb = std::array<std::uint8_t, 3>;

// A frame as a player shows it: the palette in force and the index image.
struct Picture {
  std::array<Rgb, 256> palette{};
  std::vector<std::uint8_t> pixels;
  std::vector<Rgb> rgb() const;
};

// Whether data that a decoder has read up to p ends there: at its end, or at the one zero byte
// that pads data of odd length to an even sub-chunk.
bool ends_at(const std::string& data, std::size_t p);

// Decodes BYTE_RUN data into a width x height image; nullopt when the data is malformed.
std::optional<std::vector<std::uint8_t>> decode_byte_run(const std::string& data, int width,
                                                         int height);

// Apply DELTA_FLC (type 7) or DELTA_FLI (type 12) data to the width x height image in place;
// false when the data is malformed: a packet past the line's end, a skip past the last line,
// an undefined opcode, or bytes missing or left over.
bool apply_delta_flc(const std::string& data, std::vector<std::uint8_t>& img, int width,
                     int height);
bool apply_delta_fli(const std::string& data, std::vector<std::uint8_t>& img, int width,
                     int height);

// Plays every frame chunk in turn, each over the picture the one before left; a frame chunk
// without a data sub-chunk shows the picture before it.
std::vector<Picture> play(const Flc& flc);

}  // namespace fixture
