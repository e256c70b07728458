#include "avi.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>

#include "bytes.h"
#include "console.h"

namespace reelmint {

std::size_t row_bytes(const Stream& s, bool padded) {
  const std::size_t packed =
      static_cast<std::size_t>(std::max(s.width, 0)) * static_cast<std::size_t>(s.pixbytes);
  return padded ? (packed + 3) / 4 * 4 : packed;
}

std::string printable(const std::string& code) {
  std::string shown = code;
  for (char& c : shown) {
    if (c < 0x20 || c > 0x7E) c = '.';
  }
  return shown;
}

namespace {

using Code = std::array<unsigned char, 4>;

// A chunk's header: its identifier, then the size of its body; a list's or a RIFF form's type
// follows.
enum : std::size_t { at_size = 4, at_type = 8 };

// The header chunks' bodies: how many bytes of each are read, and the fields taken, by offset.
namespace avih {  // the main header
constexpr std::size_t size = 56;
enum : std::size_t { at_frames = 16 };
}  // namespace avih
namespace strh {  // a stream header
constexpr std::size_t size = 56;
enum : std::size_t { at_type = 0, at_handler = 4, at_scale = 20, at_rate = 24 };
}  // namespace strh
namespace strf {  // the video stream's format, a bitmap header, as far as the fields taken
constexpr std::size_t size = 24;
enum : std::size_t {
  at_width = 4,
  at_height = 8,
  at_bits = 14,
  at_compression = 16,
  at_imagesize = 20
};
}  // namespace strf
namespace dmlh {  // OpenDML's extended header
constexpr std::size_t size = 4;
enum : std::size_t { at_frames = 0 };  // of all RIFF parts
}  // namespace dmlh

bool is(const unsigned char* b, const char* four) {
  return std::memcmp(b, four, 4) == 0;
}

// Sizes are unsigned wherever a body is read or passed over.
std::uint32_t body_size(const unsigned char* b) {
  return static_cast<std::uint32_t>(swp(b));
}

// Reads the first n bytes of a body of the given size into dst (bytes the file lacks keep
// dst's zeros), then passes over the rest of the body and the RIFF pad byte of an odd size.
void read_body(Reader& in, unsigned char* dst, std::size_t n, std::uint32_t size) {
  std::size_t take = std::min<std::size_t>(n, size);
  if (take > 0) in.read(dst, take);
  in.skip(std::uint64_t{size} - take + (size & 1));
}

// Quotient in 64 bits: a zero divisor gives 0 and the result is clamped to 32 bits.
std::int32_t quotient(std::int64_t a, std::int64_t b) {
  if (b == 0) return 0;
  std::int64_t q = a / b;
  q = std::clamp<std::int64_t>(q, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(q);
}

void take_stream_header(const unsigned char* b, Stream& s, std::ostream& out) {
  s.format.assign(reinterpret_cast<const char*>(b + strh::at_handler), 4);
  for (char& c : s.format) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  say(out, "Format: [" + printable(s.format) + "]");
  std::int32_t scale = swp(b + strh::at_scale);
  std::int32_t rate = swp(b + strh::at_rate);
  std::int32_t fps = quotient(rate, scale);
  s.speed = quotient(std::int64_t{scale} * 1000, rate);
  say(out, "Rate :", rate, "/", scale, "[", fps, "]");
  say(out, "Speed:", s.speed);
}

void take_format(const unsigned char* b, Stream& s, std::ostream& out) {
  s.width = swp(b + strf::at_width);
  s.height = swp(b + strf::at_height);
  s.bits = byte_swap(b + strf::at_bits);
  s.pixbytes = s.bits / 8;
  s.compression = static_cast<std::uint32_t>(swp(b + strf::at_compression));
  s.imagesize = static_cast<std::uint32_t>(swp(b + strf::at_imagesize));
  say(out, "Size:", s.width, "x", s.height, "x", s.bits);
}

// The video format: its header, then the colour table of 8 bits per pixel (see Stream::table).
void take_format_chunk(Reader& in, std::uint32_t size, Stream& s, std::ostream& out) {
  constexpr std::uint32_t header = 40;
  unsigned char b[strf::size] = {};
  const std::uint32_t head = std::min(size, header);
  in.read(b, std::min<std::uint32_t>(head, sizeof b));
  in.skip(head - std::min<std::uint32_t>(head, sizeof b));
  take_format(b, s, out);
  const std::uint32_t rest = size - head;
  const std::uint32_t span =
      s.bits == 8 ? std::min<std::uint32_t>(rest, static_cast<std::uint32_t>(s.table.size())) : 0;
  const std::uint32_t whole = span / 4 * 4;
  s.table.fill(0);
  in.skip(rest - span);
  in.read(s.table.data(), whole);
  in.skip(span - whole + (size & 1));
}

// Today's tools label uncompressed RGB video with these codes too.
Codec codec_of(const Stream& s) {
  if (s.format == "dib ") return Codec::dib;
  if (s.compression == 0 &&
      (s.format == std::string(4, '\0') || s.format == "raw " || s.format == "rgb ")) {
    return Codec::dib;
  }
  return s.format == "msvc" ? Codec::msvc : Codec::other;
}

// What the walk keeps while it goes.
struct WalkState {
  Code lasttype{};  // type of the latest stream header
  int streams = 0;  // stream headers met
  // OpenDML movies (over 1 GB) count the frames of the first RIFF part in the main header and
  // those of all parts in the extended header.
  std::optional<std::int32_t> total;
};

// Handles one chunk body by its identifier.
void take_chunk(Reader& in, const unsigned char* id, std::uint32_t size, WalkState& w, Stream& s,
                std::ostream& out) {
  bool video = is(w.lasttype.data(), "vids");
  if (is(id, "avih")) {
    unsigned char b[avih::size] = {};
    read_body(in, b, sizeof b, size);
    const std::int32_t frames = swp(b + avih::at_frames);
    s.frames = w.total.value_or(frames);
    say(out, "Frames:", frames);
  } else if (is(id, "strh")) {
    unsigned char b[strh::size] = {};
    read_body(in, b, sizeof b, size);
    std::copy_n(b + strh::at_type, 4, w.lasttype.begin());
    ++w.streams;
    if (is(b + strh::at_type, "vids")) {
      s.vidstream = w.streams - 1;
      take_stream_header(b, s, out);
    }
  } else if (is(id, "strf") && video) {
    take_format_chunk(in, size, s, out);
  } else if (is(id, "dmlh")) {
    unsigned char b[dmlh::size] = {};
    read_body(in, b, sizeof b, size);
    w.total = s.frames = swp(b + dmlh::at_frames);
  } else {
    read_body(in, nullptr, 0, size);
  }
}

}  // namespace

void walk_header(Reader& in, Stream& s, std::ostream& out) {
  unsigned char riff[12] = {};
  in.read(riff, sizeof riff);
  if (!is(riff + at_type, "AVI ")) throw Failed(Failure::not_avi);
  WalkState w;
  for (;;) {
    unsigned char head[12];
    std::uint32_t size = 0;
    bool whole = in.read(head, 4) == 4;
    if (whole && is(head, "LIST")) {
      whole = in.read(head + at_size, 8) == 8;
      if (whole) {
        size = body_size(head + at_size);
        // Lists are entered, not skipped: the next chunk read is the list's first.
        if (is(head + at_type, "movi")) s.atmovi = true;
      }
    } else if (whole) {
      whole = in.read(head + at_size, 4) == 4;
      if (whole) {
        size = body_size(head + at_size);
        take_chunk(in, head, size, w, s, out);
      }
    }
    if (!whole || size == 0) {
      say(out, "Panic Exit!");
      s.atmovi = false;
    }
    if (!whole || size == 0 || s.atmovi) {
      s.codec = codec_of(s);
      return;
    }
  }
}

Movie::Movie(Reader& in, const Stream& s)
    : in_(in),
      rows_(static_cast<std::size_t>(rows(s))),
      packed_(row_bytes(s, false)),
      padded_(row_bytes(s, true)),
      pitch_(s.imagesize == packed_ * rows_ ? packed_ : padded_),
      rawsize_(padded_ * rows_),
      id_{static_cast<unsigned char>('0' + s.vidstream / 10 % 10),
          static_cast<unsigned char>('0' + s.vidstream % 10)} {}

void Movie::decide(std::uint32_t size) {
  // A chunk of neither size (a dropped frame: empty or short) decides nothing.
  if (size == padded_ * rows_) {
    pitch_ = padded_;
  } else if (size == packed_ * rows_) {
    pitch_ = packed_;
  } else {
    return;
  }
  decided_ = true;
  rawsize_ = pitch_ * rows_;
}

std::size_t Movie::next(std::uint8_t* framebuf) {
  filled_ = 0;
  for (;;) {
    unsigned char* head = head_;
    if (ahead_) {
      ahead_ = false;
    } else if (in_.read(head, lookahead) < lookahead) {
      found_ = Found::none;
      return size_;
    }
    const std::uint32_t size = body_size(head + at_size);
    // Lists are entered: their chunks follow. So are the further RIFF parts of an OpenDML
    // movie, whose movie lists go on where the one before ended.
    if (is(head, "LIST") || is(head, "RIFF")) {
      unsigned char type[4] = {};
      in_.read(type, sizeof type);
      // Any other RIFF form is no part of this movie: passed over, its form type counted.
      if (is(head, "RIFF") && !is(type, "AVIX")) {
        in_.skip(std::uint64_t{size} - std::min<std::uint32_t>(size, 4) + (size & 1));
      }
      continue;
    }
    // "##db" or "##dc", ## being the video stream's number.
    const bool frame = head[0] == id_[0] && head[1] == id_[1] && head[2] == 'd' &&
                       (head[3] == 'b' || head[3] == 'c');
    if (frame && !decided_) decide(size);
    if (frame && size == rawsize_ && size % 2 == 0) {
      // Nothing to pass over after the payload, so the next header follows it at once.
      const std::size_t got = in_.read(framebuf, rawsize_ + lookahead);
      filled_ = got;
      if (got == rawsize_ + lookahead) {
        std::memcpy(head_, framebuf + rawsize_, lookahead);
        ahead_ = true;
      }
      found_ = got >= rawsize_ ? Found::whole : Found::cut;
      return size_ = rawsize_;
    }
    const std::size_t payload = frame ? std::min<std::size_t>(size, rawsize_) : 0;
    filled_ = payload == 0 ? 0 : in_.read(framebuf, payload);
    const bool whole = filled_ == payload && in_.skip(std::uint64_t{size} - payload);
    in_.skip(size & 1);
    if (frame) {
      found_ = whole ? Found::whole : Found::cut;
      return size_ = payload;
    }
  }
}

}  // namespace reelmint
