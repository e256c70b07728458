// FLC output: the file this program writes, and the writer that frames its chunks.
//
// The FLC file
// ============
// All numbers are little-endian. The file is a 128-byte header, one frame chunk for each movie
// frame in movie order, and one more frame chunk, the loop frame, that shows the first picture
// again so that players loop smoothly. Nothing else is written.
//
// Header (128 bytes; fields not listed are 0):
//   offset  0, 4 bytes  file size, filled in once the file is complete
//   offset  4, 2 bytes  file type 0xAF12 (FLC)
//   offset  6, 2 bytes  frame count: the movie's frames, the loop frame not counted
//   offset  8, 2 bytes  width in pixels
//   offset 10, 2 bytes  height in pixels
//   offset 12, 2 bytes  bits per pixel: 8
//   offset 16, 4 bytes  speed: milliseconds per frame
//   offset 80, 4 bytes  offset of the first frame chunk  \ filled in with -delta only, for
//   offset 84, 4 bytes  offset of the second frame chunk / players that loop back to the second
//
// Frame chunk: a 16-byte header (4 bytes: size of the whole chunk; 2: type 0xF1FA; 2: count of
// sub-chunks; 8: zero), then its sub-chunks. Each sub-chunk is a 6-byte header (4 bytes: size,
// these 6 included; 2: type) and its data, then one zero byte where header and data come to an
// odd length, counted in the size: every chunk starts on an even offset, as players written to
// the format's conventions expect. A frame holds, in this order:
//   COLOR_256 (4)  in the first frame, and in every frame of best colour mode: one packet,
//                  skip 0, colour count n (1 byte, 0 standing for 256), then n triples of red,
//                  green, blue, 0 to 255, for palette entries 0 to n - 1. With -scenes, also
//                  in each frame where a scene's palette takes over (the loop frame too, when
//                  it brings the first one back): one packet of the entries from the first
//                  that changes to the last, its skip byte the count of entries before;
//   one data sub-chunk, unless the picture is the one before and a palette went with it:
//   FLI_COPY (16)  the index image, one byte a pixel, rows top first, width bytes each;
//   BYTE_RUN (15)  per row: a packet count byte (0 where a row needs more than 255 packets:
//                  decoders fill a row by its width), then packets: a count c from 1 to 126 and
//                  one index repeated c times. Never a literal packet;
//   DELTA_FLI (12) 2 bytes: the first changed row; 2 bytes: the count of rows from it to the
//                  last changed row; per row a packet count byte, then packets: a skip byte
//                  (pixels left as they were) and a signed count byte n, then n indices for
//                  n > 0, or one index repeated -n times for n < 0 (|n| at most 127). An
//                  unchanged picture with no palette is a DELTA_FLI of no rows (4 bytes);
//   DELTA_FLC (7)  2 bytes: the count of coded rows; per coded row, 16-bit words: top bits 11
//                  skip -word rows (unchanged rows before it), top bits 10 set the row's last
//                  pixel (odd widths) from the low byte, top bits 00 give the row's packet
//                  count and end its words. Then the packets, as DELTA_FLI's but in two-pixel
//                  words: a skip byte (pixels) and a signed count byte n, then n words, or one
//                  word repeated -n times.
//
// The first frame is always whole (FLI_COPY, or BYTE_RUN where a copy cannot be used); later
// frames are BYTE_RUN, or FLI_COPY where run-length coding does not pay; with -delta, a delta
// kind replaces them where it is smaller. With any option beyond -best and -debug no frame is a
// FLI_COPY, which GStreamer's decoder skips: BYTE_RUN stands in for it however long. A picture
// whose width is no multiple of 4 is always BYTE_RUN: decoders disagree on whether FLI_COPY
// rows are padded to 4 bytes.
//
// The AVI movies read
// ===================
// A RIFF "AVI " file whose header lists give the main header ("avih": the frame count), the
// video stream header ("strh" of type "vids": handler code, scale and rate) and its format
// ("strf": width, height, bits per pixel, compression, image size); the movie list ("movi")
// holds the frames as "##db" or "##dc" chunks, ## being the video stream's number; other chunks
// there (sound, padding, lists' own headers, indexes) are passed over. Pictures are either
// uncompressed rows of 24 or 32 bits per pixel (blue, green, red first; bottom row first, or
// top row first where the height is negative) or Microsoft Video 1. Uncompressed rows whose byte
// count is no multiple of 4 may be padded to 4 bytes or packed: the first frame chunk whose size
// is the frame size of one of the two layouts decides. Until one comes (a dropped frame is an
// empty or short chunk), the image size field tells where it is one of them, else the rows
// count as padded.
// A frame count of 0 (in the extended header where there is one) is not known, as in a movie
// written to a pipe: every whole frame chunk up to the end of the input is then a frame.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "colour.h"
#include "fileio.h"

namespace reelmint {

namespace flc {

constexpr int header_size = 128;
// The most bytes a file may hold: the header gives the file size in 32 bits.
constexpr std::uint64_t most_bytes = 0xFFFFFFFF;
constexpr std::uint16_t file_type = 0xAF12;
constexpr std::uint16_t frame_type = 0xF1FA;
constexpr int frame_header_size = 16;
constexpr int sub_header_size = 6;

// Header fields, by offset.
enum : std::uint64_t {
  at_size = 0,
  at_type = 4,
  at_frames = 6,
  at_width = 8,
  at_height = 10,
  at_depth = 12,
  at_speed = 16,
  at_first_frame = 80,  // then the second frame's, 4 bytes on
};

}  // namespace flc

// Sub-chunk types. no_data stands for none at all: the frame shows the picture before it.
constexpr std::uint16_t no_data = 0;
constexpr std::uint16_t color_256 = 4;
constexpr std::uint16_t delta_flc = 7;
constexpr std::uint16_t delta_fli = 12;
constexpr std::uint16_t byte_run = 15;
constexpr std::uint16_t fli_copy = 16;

// What the header says of the movie.
struct FlcHeader {
  std::int32_t frames = 0;  // the movie's frames, the loop frame not counted
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t speed = 0;  // milliseconds per frame
};

std::array<std::uint8_t, flc::header_size> build_header(const FlcHeader& h);

// The data of a COLOR_256 sub-chunk: a packet count, then the packets.
struct ColourPackets {
  std::array<std::uint8_t, 2 + 2 + 3 * 256> bytes{};  // one packet
  std::uint32_t size = 0;
  bool empty() const { return size <= 2; }  // no packet: no entry changes
};

// The palette's first `colours` entries (0 standing for 256), in one packet.
ColourPackets whole_palette(const Palette& palette, std::uint8_t colours);
// What turns the palette shown into the given one: of the first `colours` entries, those from
// the first that differs from the one shown to the last that does, in one packet that skips
// the entries before. One packet only, as GStreamer's decoder counts each packet's skip from
// where the packet before began, not from where it ended.
ColourPackets palette_change(const Palette& shown, const Palette& palette, std::uint8_t colours);

// Bytes of a frame chunk as write_frame writes it.
std::uint64_t frame_bytes(std::uint32_t d, std::uint16_t type, bool with_palette,
                          std::uint8_t colours);
std::uint64_t frame_bytes(std::uint32_t d, std::uint16_t type, const ColourPackets* colours);

// Writes one frame chunk: a COLOR_256 sub-chunk holding the packets, when given, then a data
// sub-chunk of the given type holding d bytes of data, unless the type is no_data.
void write_frame(Writer& out, const ColourPackets* colours, const std::uint8_t* data,
                 std::uint32_t d, std::uint16_t type);
// The same with the palette's first `colours` entries (0 standing for 256) when with_palette.
void write_frame(Writer& out, const Palette& palette, const std::uint8_t* data, std::uint32_t d,
                 std::uint16_t type, bool with_palette, std::uint8_t colours);

// The last stage of a conversion: the header, then the frame chunks, then the header's fields
// that wait for the end. The file never grows past limit bytes, nor past flc::most_bytes.
class FlcWriter {
 public:
  FlcWriter(std::FILE* file, const FlcHeader& header, std::uint64_t limit = flc::most_bytes);

  // Writes a frame chunk, with a COLOR_256 sub-chunk of the packets when given; false, writing
  // nothing, when it would take the file past the limit.
  bool frame(const ColourPackets* colours, const std::uint8_t* data, std::uint32_t d,
             std::uint16_t type);
  // The same with the palette's first `colours` entries (0 standing for 256) when with_palette.
  bool frame(const Palette& palette, const std::uint8_t* data, std::uint32_t d, std::uint16_t type,
             bool with_palette, std::uint8_t colours);
  bool failed() const { return writer_.failed(); }
  // The system's error number of the first failed write.
  int error() const { return writer_.error(); }
  // Fills in the file size, the movie's frames (the loop frame not counted: known only at the
  // end when the movie's header does not tell them) and, with offsets, where the first two
  // frame chunks start. Throws Failure::write when any write has failed.
  void finish(bool offsets, std::int64_t frames);

 private:
  Writer writer_;
  std::uint64_t limit_;
  std::uint64_t offsets_[2] = {};  // of the first two frame chunks
  int frames_ = 0;                 // written so far, counted up to 2
};

}  // namespace reelmint
