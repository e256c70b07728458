#include "colouring.h"

#include <vector>

#include "bestpal.h"
#include "dither.h"
#include "global.h"
#include "msvc.h"

namespace reelmint {

namespace {

// The fixed 3-3-2 palette: uncompressed pixels by their top bits, Microsoft Video 1 frames
// decoded straight into its indices over the picture before.
class Fixed : public Colouring {
 public:
  explicit Fixed(const Stream& s)
      : msvc_(s.codec == Codec::msvc), width_(s.width), height_(s.height) {
    palette_set(palette_);
  }
  void map(const Frame& frame, std::uint8_t* idxbuf) override {
    if (msvc_) {
      decode_msvc(frame.payload, frame.size, idxbuf, width_, height_);
    } else {
      convert(frame.payload, idxbuf, frame.raw);
    }
  }
  bool builds_on_before() const override { return msvc_; }

 private:
  bool msvc_;
  int width_;
  int height_;
};

// The fixed palette dithered (-dither): uncompressed pixels, or Microsoft Video 1 frames decoded
// to full colour over the picture before, each channel at the level above or below by the
// pixel's threshold.
class FixedDithered : public Colouring {
 public:
  explicit FixedDithered(const Stream& s)
      : msvc_(s.codec == Codec::msvc),
        decoded_{s.width, rows(s), 24, true},
        picture_(msvc_ ? decoded_.pixels() : 0) {
    palette_set(palette_);
  }
  void map(const Frame& frame, std::uint8_t* idxbuf) override {
    if (msvc_) {
      decode_msvc(frame.payload, frame.size, picture_.data(), decoded_.width, decoded_.height);
      convert_dithered(reinterpret_cast<const std::uint8_t*>(picture_.data()), idxbuf, decoded_);
    } else {
      convert_dithered(frame.payload, idxbuf, frame.raw);
    }
  }

 private:
  bool msvc_;
  RawLayout decoded_;         // how a Video 1 picture in full colour lies
  std::vector<Bgr> picture_;  // the Video 1 picture, each frame painted over the one before
};

// Best colour mode: every frame of an uncompressed movie gets a palette of its own; with dither,
// its colours are shown as blends of the palette's entries.
class BestColours : public Colouring {
 public:
  explicit BestColours(bool dither) : dither_(dither) {}
  void map(const Frame& frame, std::uint8_t* idxbuf) override {
    if (dither_) {
      best_.palette(frame.payload, frame.raw, palette_);
      Nearest(palette_, true).map(frame.payload, idxbuf, frame.raw);
    } else {
      best_.map(frame.payload, idxbuf, frame.raw, palette_);
    }
    colours_ = static_cast<std::uint8_t>(palette_.palcount);  // 256 is given as 0
  }
  bool palette_every_frame() const override { return true; }

 private:
  bool dither_;
  Best best_;
};

// -global: one palette made for the whole movie in a first reading.
class GlobalColours : public Colouring {
 public:
  GlobalColours(const Stream& s, bool dither) : global_(s, dither) {}
  bool reads_twice() const override { return true; }
  void gather(Source& source) override {
    global_.gather(source);
    palette_ = global_.palette();
    colours_ = global_.colours();
  }
  void map(const Frame& frame, std::uint8_t* idxbuf) override {
    if (frame.loop) {
      global_.replay(frame, idxbuf);
    } else {
      global_.convert(frame, idxbuf);
    }
  }
  bool builds_on_before() const override { return true; }

 private:
  Global global_;
};

}  // namespace

std::unique_ptr<Colouring> make_colouring(const Stream& s, const Options& opts) {
  if (opts.global) return std::make_unique<GlobalColours>(s, opts.dither);
  if (opts.best) return std::make_unique<BestColours>(opts.dither);
  if (opts.dither) return std::make_unique<FixedDithered>(s);
  return std::make_unique<Fixed>(s);
}

}  // namespace reelmint
