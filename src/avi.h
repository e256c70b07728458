// AVI input: the walk over the header chunks up to the movie list, the checks on what it
// found, and the reading of the movie's frame chunks.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "fileio.h"

namespace reelmint {

// How the video stream's pictures are coded, as far as the conversion reads them.
enum class Codec {
  other,  // anything else: refused
  dib,    // uncompressed rows of 24 or more bits per pixel
  msvc    // Microsoft Video 1
};

// What the header walk hands on to the conversion.
struct Stream {
  std::int32_t frames = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bits = 0;          // 0 to 65535
  std::int32_t pixbytes = 0;      // bits / 8
  std::int32_t speed = 0;         // milliseconds per frame
  std::string format;             // handler code of the video stream, lower-cased
  Codec codec = Codec::other;     // decided from format and compression at the walk's end
  bool atmovi = false;            // the walk ended right behind the movie list header
  std::uint32_t compression = 0;  // compression field of the video format
  std::uint32_t imagesize = 0;    // image size field of the video format, in bytes
  int vidstream = -1;             // zero-based number of the video stream header handed on
  // The colour table of a video format of 8 bits per pixel, as ffmpeg reads it: the format's
  // bytes past its 40-byte header, the last 1024 of them where there are more, whole entries of
  // 4 bytes (blue, green, red, unused) from entry 0 on; the entries they leave out are black.
  std::array<std::uint8_t, 1024> table{};
};

// Picture rows: the height as stored may be negative for top-down uncompressed rows.
inline int rows(const Stream& s) {
  return s.height < 0 ? -s.height : s.height;
}

// Bytes of one stored row of pixels, `pixbytes` each: packed, or padded to a multiple of 4 as
// Windows tools store uncompressed rows.
std::size_t row_bytes(const Stream& s, bool padded);

// Reads the file up to the first chunk inside the movie list, filling s and printing what
// it finds. Uncompressed video under another common handler code counts as Codec::dib. Throws
// Failure::not_avi when the file is no AVI file.
void walk_header(Reader& in, Stream& s, std::ostream& out);

// A handler code as it may be shown on a terminal: bytes outside printable ASCII become '.'.
std::string printable(const std::string& code);

// Hands out the payloads of the video stream's data chunks in file order. Lists inside the
// movie list are entered; every other chunk (sound, padding, indexes) is passed over.
//
// Rows of uncompressed pixels whose byte count is no multiple of 4 are stored padded to 4
// bytes by Windows tools and packed by others, and the image size field of the video format
// cannot be trusted to tell which (ffmpeg writes padded rows and gives the packed size). So the
// first frame chunk whose size is the frame size of one of the two layouts decides; until then
// (a dropped frame is an empty or short chunk) the image size field where it is one of them,
// else the rows count as padded.
class Movie {
 public:
  Movie(Reader& in, const Stream& s);

  // Bytes framebuf must have past the largest payload: a whole raw frame is read together with
  // the next chunk's header, one read where there would be two.
  static constexpr std::size_t lookahead = 8;

  // The most a payload may hold, before the first frame chunk: the larger layout's frame size.
  // The rest of a larger chunk is passed over.
  std::size_t most() const { return rawsize_; }
  // Bytes from one stored row to the next, as far as the frame chunks have decided.
  std::size_t pitch() const { return pitch_; }

  // Reads the next frame's payload into framebuf (most() + lookahead bytes) and returns its
  // size. When the input ends first, framebuf keeps its bytes and the last payload's size is
  // returned again.
  std::size_t next(std::uint8_t* framebuf);

  // What the last next() found: a whole frame chunk, one that the end of the input cut short
  // (its payload came in part, or not all of it did; a missing pad byte is no loss), or none.
  enum class Found { whole, cut, none };
  Found found() const { return found_; }
  // The bytes at the start of framebuf that the last next() wrote; those after it kept theirs.
  std::size_t filled() const { return filled_; }

 private:
  void decide(std::uint32_t size);

  Reader& in_;
  std::size_t rows_;
  std::size_t packed_;  // row sizes of the two layouts
  std::size_t padded_;
  std::size_t pitch_;
  std::size_t rawsize_;  // pitch_ x rows_ once decided, the larger layout's frame size before
  bool decided_ = false;
  std::size_t size_ = 0;
  Found found_ = Found::none;
  std::size_t filled_ = 0;
  unsigned char id_[2];  // the stream number the frame chunks' identifiers begin with
  unsigned char head_[lookahead];
  bool ahead_ = false;  // head_ holds the next chunk's header, already read
};

}  // namespace reelmint
