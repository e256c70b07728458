#include "source.h"

#include <algorithm>

#include "check.h"
#include "rereading.h"

namespace reelmint {

Source::Source(Reader& in, const Stream& s, bool colour)
    : in_(in),
      movie_(in, s),
      frames_(s.frames),
      counting_(s.frames == 0),
      raw_{s.width, rows(s), s.bits, s.height < 0},
      framebuf_(movie_.most() + Movie::lookahead),
      firstbuf_(movie_.most()),
      firstsize_(movie_.most()),
      msvc_(s.codec == Codec::msvc),
      entries_(msvc_ && s.bits == 8),
      table_(s.table) {
  if (msvc_) {
    raw_ = {s.width, rows(s), 24, true};
    // Before the first frame every pixel shows colour code 0, as in ffmpeg's decode: black,
    // or at 8 bits per pixel the table's entry 0.
    const Bgr start = entries_ ? Bgr{table_[0], table_[1], table_[2]} : Bgr{0, 0, 0};
    if (colour) decoded_.assign(raw_.pixels(), start);
  }
}

// Counts the chunk that the movie brought for pass, when the count is not known: false when it
// was no whole frame, and the count is then complete.
bool Source::counted(std::int64_t pass) {
  const Movie::Found found = movie_.found();
  if (found != Movie::Found::whole) {
    cut_ = found == Movie::Found::cut;
    frames_ = pass;
    return false;
  }
  if (pass >= most_frames) throw Failed(Failure::frames);
  frames_ = pass + 1;
  return true;
}

Frame Source::fetch(std::int64_t pass) {
  if (progress_ && counting_) progress_->frame(stage_, pass);
  if (progress_ && !counting_) progress_->frame(stage_, pass, frames_);
  Frame frame;
  frame.loop = !counting_ && pass == frames_;
  frame.payload = framebuf_.data();
  if (!frame.loop) {
    frame.size = movie_.next(framebuf_.data());
    frame.loop = counting_ && !counted(pass);
  }
  if (frame.loop) {
    std::copy_n(firstbuf_.begin(), firstsize_, framebuf_.begin());
    frame.size = firstsize_;
  } else if (pass == 0) {
    std::copy_n(framebuf_.begin(), frame.size, firstbuf_.begin());
    firstsize_ = frame.size;
  }
  if (!msvc_) {
    // The first frame chunk has told how the rows lie.
    raw_.pitch = movie_.pitch();
    frame.pixels = frame.payload;
  } else if (!decoded_.empty()) {
    if (entries_) {
      decode_msvc8(frame.payload, frame.size, table_.data(), decoded_.data(), raw_.width,
                   raw_.height);
    } else {
      decode_msvc(frame.payload, frame.size, decoded_.data(), raw_.width, raw_.height);
    }
    frame.pixels = reinterpret_cast<const std::uint8_t*>(decoded_.data());
  }
  frame.raw = raw_;
  if (rereading_ != nullptr && !frame.loop) rereading_->frame(pass, frame);
  return frame;
}

}  // namespace reelmint
