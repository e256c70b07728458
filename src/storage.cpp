#include "storage.h"

#include <algorithm>
#include <cstring>

#include "delta.h"
#include "flc.h"
#include "floor.h"
#include "rle.h"

namespace reelmint {

namespace {

std::size_t picture_of(int width, int height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// Room for a frame's BYTE_RUN data: the encoder that gives up stops short of a copy's size.
// A delta is tried only below the whole frame's size, so the delta buffers take this room too
// (literal BYTE_RUN data, and so the bound, can pass the picture's size).
std::size_t out_room(int width, int height, bool copies) {
  return copies
             ? picture_of(width, height)
             : rle_literal_room(static_cast<std::size_t>(width), static_cast<std::size_t>(height));
}

}  // namespace

Storage::Storage(int width, int height, bool delta, bool copies, bool ahead)
    : width_(width),
      height_(height),
      delta_(delta),
      copies_(copies),
      ahead_(ahead),
      idxbuf_(picture_of(width, height)),
      next_(ahead ? idxbuf_.size() : 0),
      outbuf_(out_room(width, height, copies)),
      previdx_(delta ? idxbuf_.size() : 0),
      flcbuf_(delta ? outbuf_.size() + delta_slack : 0),
      flibuf_(delta ? outbuf_.size() + delta_slack : 0),
      rest_(delta ? static_cast<std::size_t>(std::max(height, 0)) + 1 : 0) {}

std::uint64_t Storage::memory(int width, int height, bool delta, bool copies, bool ahead) {
  const std::uint64_t picture = picture_of(width, height);
  const std::uint64_t room = out_room(width, height, copies);
  return (ahead ? 2 : 1) * picture + room + (delta ? picture + 2 * (room + delta_slack) : 0);
}

void Storage::hand_over() {
  if (!ahead_) return;
  // The picture stored last becomes the one before; its buffer takes the next picture.
  if (delta_) std::swap(previdx_, idxbuf_);
  std::swap(idxbuf_, next_);
  next_ = idxbuf_;
}

Stored Storage::store(std::int64_t pass, bool with_palette) {
  // The first frame is always stored whole, as a copy where copies are allowed: a copy is
  // written straight from idxbuf. Where they are not, BYTE_RUN data with literal packets stands
  // in where run-length coding alone does not pay.
  int d = pass == 0 && copies_ ? -1 : rle();
  if (d < 0 && !copies_) d = rle_literal();
  const Stored whole =
      d < 0 ? Stored{fli_copy, idxbuf_.data(), static_cast<int>(idxbuf_.size()), ". Copy "}
            : Stored{byte_run, outbuf_.data(), d, ". RLE  "};
  return delta_ && pass > 0 && !idxbuf_.empty() ? smallest(whole, with_palette) : whole;
}

void Storage::share(Workers& workers) {
  // Small pictures keep the coding that gives up as it goes: counting first would cost more.
  if (idxbuf_.size() >= least_band_pixels) workers_ = &workers;
}

// A picture whose data came to little the frame before is coded in one pass that gives up as
// it goes: on clean pictures the bands' counting pass and their waits cost more than they save.
int Storage::rle() {
  const bool banded =
      workers_ && (last_rle_ < 0 || static_cast<std::size_t>(last_rle_) > idxbuf_.size() / 2);
  last_rle_ = banded ? encode_rle(idxbuf_.data(), outbuf_.data(), width_, height_, *workers_)
                     : encode_rle(idxbuf_.data(), outbuf_.data(), width_, height_);
  return last_rle_;
}

int Storage::rle_literal() {
  if (!workers_) return encode_rle_literal(idxbuf_.data(), outbuf_.data(), width_, height_);
  return encode_rle_literal(idxbuf_.data(), outbuf_.data(), width_, height_, *workers_);
}

// The smallest way to store the picture after the one before, starting from the whole picture
// as stored without deltas. A delta replaces it only when strictly smaller, so a tie keeps the
// frame self-contained. DELTA_FLI, most often the smaller delta, goes first, so that DELTA_FLC
// gives up sooner against it.
//
// An unchanged picture needs no data, but decoders differ on how to say so: GStreamer shows
// no frame at all for a frame chunk without sub-chunks, and Pillow refuses a sub-chunk that
// leaves fewer than 10 bytes to the frame's end, as an empty DELTA_FLC (8 bytes) does. ffmpeg,
// Pillow and GStreamer all show the previous picture again for a frame chunk holding only a
// palette, or an empty DELTA_FLI (no lines: 4 bytes of data), so the frame gets one of these.
Stored Storage::smallest(const Stored& whole, bool with_palette) {
  const std::uint8_t* prev = previdx_.data();
  const std::uint8_t* cur = idxbuf_.data();
  const bool same = std::memcmp(prev, cur, idxbuf_.size()) == 0;
  if (same && with_palette) return {no_data, nullptr, 0, ". Same "};
  // The whole frame's data fits the delta buffers' room by their making; the bound never
  // passes that room, whatever the whole frame's size, so no encoder can write past its buffer.
  Stored best = whole;
  const int room = static_cast<int>(flibuf_.size()) - delta_slack;
  const auto bound = [&] { return std::min(best.d, room); };
  // An encoder whose lower bound is no smaller than its bound would give -1: it is not run.
  if (delta_fli_floor(prev, cur, width_, height_, bound(), wide_available(), rest_.data()) <
      bound()) {
    if (const int d =
            encode_delta_fli(prev, cur, flibuf_.data(), width_, height_, bound(), rest_.data());
        d >= 0) {
      best = {delta_fli, flibuf_.data(), d, same ? ". Same " : ". Lines"};
    }
  }
  if (!same && delta_flc_floor(prev, cur, width_, height_, bound()) < bound()) {
    if (const int d = encode_delta_flc(prev, cur, flcbuf_.data(), width_, height_, bound());
        d >= 0) {
      best = {delta_flc, flcbuf_.data(), d, ". Delta"};
    }
  }
  return best;
}

void Storage::advance() {
  if (delta_ && !ahead_) previdx_ = idxbuf_;
}

}  // namespace reelmint
