// A small RIFF writer for building AVI files byte by byte in tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fixture {

inline std::string u16(std::uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
inline std::string u32(std::uint32_t v) {
  return u16(v) + u16(v >> 16);
}

// A chunk: identifier, size, body and the pad byte after an odd body.
inline std::string chunk(std::string_view id, std::string_view body) {
  std::string c =
      std::string(id) + u32(static_cast<std::uint32_t>(body.size())) + std::string(body);
  if (body.size() % 2) c += '\0';
  return c;
}
// A chunk whose size field says what the caller wants, whatever the body holds.
inline std::string raw_chunk(std::string_view id, std::uint32_t size, std::string_view body) {
  return std::string(id) + u32(size) + std::string(body);
}
inline std::string list(std::string_view type, std::string_view body) {
  return "LIST" + u32(static_cast<std::uint32_t>(body.size() + 4)) + std::string(type) +
         std::string(body);
}
inline std::string riff(std::string_view body, std::string_view form = "AVI ") {
  return "RIFF" + u32(static_cast<std::uint32_t>(body.size() + 4)) + std::string(form) +
         std::string(body);
}

// Main AVI header body, 56 bytes.
inline std::string avih(std::int32_t frames) {
  std::string b(56, '\0');
  b.replace(16, 4, u32(static_cast<std::uint32_t>(frames)));
  return chunk("avih", b);
}
// Stream header body, 56 bytes.
inline std::string strh(std::string_view type, std::string_view handler, std::int32_t scale,
                        std::int32_t rate) {
  std::string b(56, '\0');
  b.replace(0, 4, type);
  b.replace(4, 4, handler);
  b.replace(20, 4, u32(static_cast<std::uint32_t>(scale)));
  b.replace(24, 4, u32(static_cast<std::uint32_t>(rate)));
  return chunk("strh", b);
}
// Video format body: a 40-byte BITMAPINFOHEADER.
inline std::string strf(std::int32_t width, std::int32_t height, int bits,
                        std::uint32_t compression = 0, std::uint32_t imagesize = 0) {
  std::string b = u32(40) + u32(static_cast<std::uint32_t>(width)) +
                  u32(static_cast<std::uint32_t>(height)) + u16(1) +
                  u16(static_cast<std::uint32_t>(bits)) + u32(compression) + u32(imagesize) +
                  std::string(16, '\0');
  return chunk("strf", b);
}

// What a plain test movie holds.
struct Movie {
  std::int32_t frames = 1;
  std::int32_t width = 8;
  std::int32_t height = 4;
  int bits = 24;
  std::string handler = "DIB ";
  std::int32_t scale = 1;
  std::int32_t rate = 15;
  std::vector<std::string> chunks;  // whole chunks of the movie list, e.g. chunk("00db", pixels)
  std::uint32_t imagesize = 0;      // the video format's image size field
};

// A one-stream movie of the given handler code and picture size, without frames.
inline Movie stream(const std::string& handler, std::int32_t width, std::int32_t height, int bits) {
  Movie m;
  m.handler = handler;
  m.width = width;
  m.height = height;
  m.bits = bits;
  return m;
}

// The stream list of a movie's one video stream.
inline std::string stream_list(const Movie& m) {
  return list("strl", strh("vids", m.handler, m.scale, m.rate) +
                          strf(m.width, m.height, m.bits, 0, m.imagesize));
}

// The header list of a movie with one video stream.
inline std::string header_list(const Movie& m) {
  return list("hdrl", avih(m.frames) + stream_list(m));
}

inline std::string movi(const std::vector<std::string>& chunks) {
  std::string body;
  for (const auto& c : chunks) body += c;
  return list("movi", body);
}

inline std::string avi(const Movie& m) {
  return riff(header_list(m) + movi(m.chunks));
}

// An uncompressed movie of 24 or 32 bits per pixel showing the pictures given, each a
// width x height list of red, green, blue pixels, top row first. Rows are stored bottom-up, or
// top-down (a negative height) with topdown; a 32-bit pixel's fourth byte is 0x77.
template <typename Picture>
std::string picture_movie(int width, int height, const std::vector<Picture>& pictures,
                          int bits = 24, bool topdown = false) {
  Movie m = stream("DIB ", width, topdown ? -height : height, bits);
  m.frames = static_cast<std::int32_t>(pictures.size());
  for (const auto& picture : pictures) {
    std::string px;
    for (int row = 0; row < height; ++row) {
      const int y = topdown ? row : height - 1 - row;
      for (int x = 0; x < width; ++x) {
        const auto& c = picture[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(x)];
        px += {static_cast<char>(c[2]), static_cast<char>(c[1]), static_cast<char>(c[0])};
        if (bits == 32) px += '\x77';
      }
    }
    m.chunks.push_back(chunk("00db", px));
  }
  return avi(m);
}

// A movie in the OpenDML form that writers use past 1 GB: a first RIFF part "AVI " with the
// headers and a movie list, then RIFF parts "AVIX" whose movie lists go on where the one before
// ended. parts[i] of m.chunks go in part i. The main header counts the first part's chunks, the
// extended header (LIST "odml", "dmlh") says m.frames. Each movie list ends in a standard index
// chunk ("ix00") and the first part in a padding chunk, as the reader must pass over such chunks;
// the indexes are left empty and the first part has no "idx1", so that ffmpeg reads the parts
// as they come.
inline std::string opendml(const Movie& m, const std::vector<std::size_t>& parts) {
  std::string file;
  std::size_t next = 0;
  for (std::size_t part = 0; part < parts.size(); ++part) {
    std::string body;
    for (std::size_t i = 0; i < parts[part]; ++i) body += m.chunks.at(next++);
    std::string movie = list("movi", body + chunk("ix00", std::string(32, '\0')));
    if (part == 0) {
      const std::string dmlh =
          chunk("dmlh", u32(static_cast<std::uint32_t>(m.frames)) + std::string(244, '\0'));
      const std::string hdrl = list(
          "hdrl", avih(static_cast<std::int32_t>(parts[0])) + stream_list(m) + list("odml", dmlh));
      file += riff(hdrl + movie + chunk("JUNK", std::string(16, '\0')));
    } else {
      file += riff(movie, "AVIX");
    }
  }
  return file;
}

}  // namespace fixture
