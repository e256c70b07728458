#include "colouring.h"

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

// Best colour mode: every frame of an uncompressed movie gets a palette of its own.
class BestColours : public Colouring {
 public:
  void map(const Frame& frame, std::uint8_t* idxbuf) override {
    best_.map(frame.payload, idxbuf, frame.raw, palette_);
    colours_ = static_cast<std::uint8_t>(palette_.palcount);  // 256 is given as 0
  }
  bool palette_every_frame() const override { return true; }

 private:
  Best best_;
};

// -global: one palette made for the whole movie in a first reading.
class GlobalColours : public Colouring {
 public:
  explicit GlobalColours(const Stream& s) : global_(s) {}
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
  if (opts.global) return std::make_unique<GlobalColours>(s);
  if (opts.best) return std::make_unique<BestColours>();
  return std::make_unique<Fixed>(s);
}

}  // namespace reelmint
