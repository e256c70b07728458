#include "source.h"

#include <algorithm>

#include "check.h"
#include "rereading.h"

namespace reelmint {

Source::Source(Reader& in, const Stream& s, bool colour, bool ahead)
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
  if (ahead) {
    nextbuf_.resize(framebuf_.size());
    aside_.emplace(true);
  }
}

Source::Read Source::read(std::int64_t pass, std::uint8_t* buf, const std::uint8_t* before) {
  Read got;
  got.size = movie_.next(buf);
  if (before != nullptr) {
    std::copy(before + movie_.filled(), before + framebuf_.size(), buf + movie_.filled());
  }
  got.frames = frames_;
  got.cut = cut_;
  // Without a count, a chunk that is no whole frame ends the movie and the count.
  if (counting_) {
    const Movie::Found found = movie_.found();
    got.loop = found != Movie::Found::whole;
    if (got.loop) got.cut = found == Movie::Found::cut;
    if (!got.loop && pass >= most_frames) throw Failed(Failure::frames);
    got.frames = got.loop ? pass : pass + 1;
  }
  if (got.loop) {
    std::copy_n(firstbuf_.begin(), firstsize_, buf);
    got.size = firstsize_;
  } else if (pass == 0) {
    std::copy_n(buf, got.size, firstbuf_.begin());
    firstsize_ = got.size;
  }
  got.ended = in_.ended();
  got.pitch = movie_.pitch();
  if (rereading_ != nullptr && !got.loop) {
    Frame frame;
    frame.payload = buf;
    frame.size = got.size;
    rereading_->frame(pass, frame);
  }
  return got;
}

Frame Source::fetch(std::int64_t pass) {
  if (progress_ && counting_) progress_->frame(stage_, pass);
  if (progress_ && !counting_) progress_->frame(stage_, pass, frames_);
  Frame frame;
  frame.loop = !counting_ && pass == frames_;
  if (frame.loop) {
    std::copy_n(firstbuf_.begin(), firstsize_, framebuf_.begin());
    frame.size = firstsize_;
  } else {
    Read got;
    if (ahead_pass_ == pass) {
      ahead_pass_ = -1;
      aside_->wait();
      std::swap(framebuf_, nextbuf_);
      got = ahead_;
    } else {
      got = read(pass, framebuf_.data(), nullptr);
    }
    frame.loop = got.loop;
    frame.size = got.size;
    frames_ = got.frames;
    cut_ = got.cut;
    ended_ = got.ended;
    // The first frame chunk has told how the rows lie.
    if (!msvc_) raw_.pitch = got.pitch;
  }
  frame.payload = framebuf_.data();
  // The next pass is read meanwhile, unless this one is the last or the input has ended.
  if (aside_ && !frame.loop && !ended_ && (counting_ || pass + 1 < frames_)) {
    ahead_pass_ = pass + 1;
    aside_->start(
        [this, next = pass + 1] { ahead_ = read(next, nextbuf_.data(), framebuf_.data()); });
  }
  if (!msvc_) {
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
  return frame;
}

}  // namespace reelmint
