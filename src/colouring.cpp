#include "colouring.h"

#include <algorithm>
#include <vector>

#include "bestpal.h"
#include "dither.h"
#include "msvc.h"
#include "nearest.h"
#include "stats.h"

namespace reelmint {

namespace {

// The fixed 3-3-2 palette: pixels in full colour by their top bits; Microsoft Video 1 frames of
// 16 bits per pixel decoded straight into its indices over the picture before, the one path
// that needs no picture in full colour (those of 8 bits per pixel code their colours as
// entries of a table of full ones).
class Fixed : public Colouring {
 public:
  explicit Fixed(const Stream& s) : direct_(s.codec == Codec::msvc && s.bits == 16) {
    palette_set(palette_);
  }
  bool colour() const override { return !direct_; }
  void map(const Frame& frame, std::uint8_t* idxbuf) override {
    if (direct_) {
      decode_msvc(frame.payload, frame.size, idxbuf, frame.raw.width, frame.raw.height);
    } else {
      convert(frame.pixels, idxbuf, frame.raw);
    }
  }

 private:
  bool direct_;
};

// The fixed palette dithered (-dither): each channel at the level above or below by the
// pixel's threshold.
class FixedDithered : public Colouring {
 public:
  FixedDithered() { palette_set(palette_); }
  void map(const Frame& frame, std::uint8_t* idxbuf) override {
    convert_dithered(frame.pixels, idxbuf, frame.raw);
  }
};

// Best colour mode: every frame of an uncompressed movie gets a palette of its own; with dither,
// its colours are shown as blends of the palette's entries.
class BestColours : public Colouring {
 public:
  explicit BestColours(bool dither) : dither_(dither) {}
  void map(const Frame& frame, std::uint8_t* idxbuf) override {
    if (dither_) {
      best_.palette(frame.pixels, frame.raw, palette_);
      Nearest(palette_, true).map(frame.pixels, idxbuf, frame.raw);
    } else {
      best_.map(frame.pixels, idxbuf, frame.raw, palette_);
    }
    colours_ = static_cast<std::uint8_t>(palette_.palcount);  // 256 is given as 0
  }
  bool palette_every_frame() const override { return true; }

 private:
  bool dither_;
  Best best_;
};

// -global: one palette made for the whole movie from the colours of its first reading; in the
// second, each frame mapped to it, keeping entries of the frame before against the camera's
// grain (see Nearest::map).
class GlobalColours : public Colouring {
 public:
  GlobalColours(const Stream& s, bool dither) : dib_(s.codec == Codec::dib), dither_(dither) {}
  bool reads_twice() const override { return true; }
  void gather(const Frame& frame, std::int64_t count) override {
    stats_.add(frame.pixels, frame.raw, static_cast<std::uint64_t>(count));
  }
  void gathered() override {
    palette_ = stats_.palette();
    colours_ = static_cast<std::uint8_t>(palette_.palcount);  // 256 is given as 0
    nearest_ = std::make_unique<Nearest>(palette_, dither_);
  }
  // The loop frame, which brings the first payload, shows the first frame's picture again, as
  // mapped then (in a movie without frames, the payload mapped).
  void map(const Frame& frame, std::uint8_t* idxbuf) override {
    if (frame.loop && !first_.empty()) {
      std::copy(first_.begin(), first_.end(), idxbuf);
    } else if (!repeats(frame)) {
      convert(frame, idxbuf);
    }
  }

 private:
  bool repeats(const Frame& frame) const;
  void convert(const Frame& frame, std::uint8_t* idxbuf);

  bool dib_;
  bool dither_;
  ColourStats stats_;
  std::unique_ptr<Nearest> nearest_;
  std::vector<std::uint8_t> last_;  // the payload converted last, its size and row layout
  std::size_t last_size_ = ~std::size_t{0};
  std::size_t last_pitch_ = 0;
  std::vector<std::uint8_t> before_;  // the Video 1 picture of the frame converted last
  std::vector<std::uint8_t> first_;   // the first frame's index image, once mapped
  std::vector<std::uint8_t> was_;     // each pixel's entry before its present one
};

// A frame that brings the payload of the frame before shows the same picture again (a Video 1
// payload paints the same blocks over what it painted before), as every frame does once a
// movie that declares more frames than it holds has ended: idxbuf holds it already.
bool GlobalColours::repeats(const Frame& frame) const {
  const std::size_t bytes = dib_ ? frame.raw.size() : frame.size;
  return last_size_ == frame.size && last_pitch_ == frame.raw.pitch && last_.size() == bytes &&
         std::equal(frame.payload, frame.payload + bytes, last_.begin());
}

void GlobalColours::convert(const Frame& frame, std::uint8_t* idxbuf) {
  // Each pixel may keep its entry of the frame before, against whose picture it is weighed: the
  // payload converted last, or the Video 1 picture it painted. The first frame has none before
  // it, nor has a frame whose rows lie otherwise than those of the payload before.
  const std::size_t bytes = dib_ ? frame.raw.size() : frame.size;
  const bool first = first_.empty();
  const bool weighed =
      !first && (!dib_ || (last_pitch_ == frame.raw.pitch && last_.size() == bytes));
  const Nearest::Keep keep{dib_ ? last_.data() : before_.data(), was_.data()};
  nearest_->map(frame.pixels, idxbuf, frame.raw, weighed ? &keep : nullptr);
  last_.assign(frame.payload, frame.payload + bytes);
  last_size_ = frame.size;
  last_pitch_ = frame.raw.pitch;
  if (!dib_) before_.assign(frame.pixels, frame.pixels + frame.raw.size());
  if (first) {
    first_.assign(idxbuf, idxbuf + frame.raw.pixels());
    was_ = first_;
  }
}

}  // namespace

std::unique_ptr<Colouring> make_colouring(const Stream& s, const Options& opts) {
  if (opts.global) return std::make_unique<GlobalColours>(s, opts.dither);
  if (opts.best) return std::make_unique<BestColours>(opts.dither);
  if (opts.dither) return std::make_unique<FixedDithered>();
  return std::make_unique<Fixed>(s);
}

}  // namespace reelmint
