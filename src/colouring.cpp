#include "colouring.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "bestpal.h"
#include "dither.h"
#include "msvc.h"
#include "nearest.h"
#include "scenes.h"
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
      if (nearest_) {
        nearest_->take(palette_);
      } else {
        nearest_.emplace(palette_, true);
      }
      nearest_->map(frame.pixels, idxbuf, frame.raw);
    } else {
      best_.map(frame.pixels, idxbuf, frame.raw, palette_);
    }
    colours_ = static_cast<std::uint8_t>(palette_.palcount);  // 256 is given as 0
  }
  bool palette_every_frame() const override { return true; }
  void share(Workers& workers) override {
    workers_ = &workers;
    best_.share(workers);
  }

 private:
  bool dither_;
  Best best_;
  std::optional<Nearest> nearest_;  // with dither: the last frame's, for its memory
};

// -global: one palette made for the whole movie from the colours of its first reading; in the
// second, each frame mapped to it, keeping entries of the frame before against the camera's
// grain (see Nearest::map). -scenes: the same for each stretch of the movie that Cuts finds in the
// first reading, each palette laid over the one before (see slotted); a movie of one stretch
// gets -global's palette and indices.
class GlobalColours : public Colouring {
 public:
  GlobalColours(const Stream& s, bool dither, bool scenes)
      : dib_(s.codec == Codec::dib), dither_(dither), scenes_(scenes) {}
  bool reads_twice() const override { return true; }
  bool costly() const override { return true; }
  void share(Workers& workers) override {
    workers_ = &workers;
    stats_->share(workers);
  }
  void gather(const Frame& frame, std::int64_t count) override;
  void gathered() override;
  // The loop frame, which brings the first payload, shows the first frame's picture again, as
  // mapped then (in a movie without frames, the payload mapped), with its palette.
  void map(const Frame& frame, std::uint8_t* idxbuf) override;
  bool palette_changed() const override { return changed_; }

 private:
  // A stretch of the movie, from its first pass on, and its palette's entries.
  struct Stretch {
    std::int64_t start;
    std::vector<std::array<std::uint8_t, 3>> entries;
  };

  void close();
  void begin(std::size_t k);
  bool repeats(const Frame& frame) const;
  void convert(const Frame& frame, std::uint8_t* idxbuf);

  bool dib_;
  bool dither_;
  bool scenes_;
  // Of the stretch being read; given back once the first reading is over.
  std::optional<ColourStats> stats_{std::in_place};
  std::optional<Cuts> cuts_;
  std::int64_t read_ = 0;  // passes of the first reading so far
  std::vector<Stretch> stretches_;
  std::size_t next_ = 0;   // the stretch the second reading comes to next
  std::int64_t pass_ = 0;  // passes of the second reading so far
  Palette first_palette_;  // the first stretch's, for the loop frame
  std::uint8_t first_colours_ = 0;
  std::array<std::uint8_t, 256> slot_{};  // each entry's slot
  int used_ = 0;                          // the slots any palette has taken
  bool changed_ = false;
  bool fresh_ = false;              // the pass starts a stretch: nothing kept of the frame before
  Palette own_palette_;             // the palette of the stretch being shown
  std::vector<Nearest> nearest_;    // one per band of rows, made as the bands need them
  Balance balance_;                 // the bands' rows
  Strips strips_;                   // and who maps them
  std::vector<std::uint8_t> last_;  // the payload converted last, its size and row layout
  std::size_t last_size_ = ~std::size_t{0};
  std::size_t last_pitch_ = 0;
  std::vector<std::uint8_t> before_;  // the Video 1 picture of the frame converted last
  std::vector<std::uint8_t> first_;   // the first frame's index image, once mapped
  std::vector<std::uint8_t> was_;     // each pixel's entry before its present one
  std::vector<std::uint8_t> own_;     // with -scenes: the picture in its stretch's entries
};

// The loop frame counts, as with -global, towards the first stretch's palette while that is
// still the one being read.
void GlobalColours::gather(const Frame& frame, std::int64_t count) {
  if (scenes_ && !frame.loop) {
    if (!cuts_) cuts_.emplace();
    const bool cut = cuts_->next(frame.pixels, frame.raw, static_cast<std::uint64_t>(count));
    if (cut) {
      close();
      stats_->clear();
    }
    if (cut || stretches_.empty()) stretches_.push_back({read_, {}});
    read_ += count;
  }
  if (!frame.loop || stretches_.size() <= 1) {
    stats_->add(frame.pixels, frame.raw, static_cast<std::uint64_t>(count));
  }
}

// The stretch being read ends: its palette's entries kept.
void GlobalColours::close() {
  const Palette p = stats_->palette();
  Stretch& s = stretches_.back();
  for (int i = 0; i < p.palcount; ++i) {
    const auto& e = p.entry[static_cast<std::size_t>(i)];
    s.entries.push_back({static_cast<std::uint8_t>(e[0]), static_cast<std::uint8_t>(e[1]),
                         static_cast<std::uint8_t>(e[2])});
  }
}

void GlobalColours::gathered() {
  if (!scenes_ || stretches_.empty()) {
    palette_ = stats_->palette();
    colours_ = static_cast<std::uint8_t>(palette_.palcount);  // 256 is given as 0
    own_palette_ = palette_;
    nearest_.clear();
    first_palette_ = palette_;
    first_colours_ = colours_;
    fresh_ = true;
  } else {
    close();
    begin(next_++);
  }
  stats_.reset();
}

// The second reading comes to stretch k: its palette over the one shown.
void GlobalColours::begin(std::size_t k) {
  Palette p;
  const auto& entries = stretches_[k].entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    p.entry[i] = {entries[i][0], entries[i][1], entries[i][2]};
  }
  p.palcount = static_cast<int>(entries.size());
  own_palette_ = p;
  nearest_.clear();
  const Slotted s = slotted(palette_, used_, p);
  palette_ = s.palette;
  colours_ = static_cast<std::uint8_t>(s.used);  // 256 is given as 0
  slot_ = s.slot;
  used_ = std::max(used_, s.used);
  if (k == 0) {
    first_palette_ = palette_;
    first_colours_ = colours_;
  }
  changed_ = k > 0;
  fresh_ = true;
}

void GlobalColours::map(const Frame& frame, std::uint8_t* idxbuf) {
  changed_ = false;
  if (frame.loop && !first_.empty()) {
    changed_ = scenes_ && next_ > 1;
    palette_ = first_palette_;
    colours_ = first_colours_;
    std::copy(first_.begin(), first_.end(), idxbuf);
    return;
  }
  if (scenes_ && next_ < stretches_.size() && stretches_[next_].start == pass_) begin(next_++);
  ++pass_;
  if (!fresh_ && repeats(frame)) return;
  convert(frame, idxbuf);
  fresh_ = false;
}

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
  // payload converted last, or the Video 1 picture it painted. The first frame of a stretch has
  // none before it, nor has a frame whose rows lie otherwise than those of the payload before.
  // With -scenes the picture is mapped to its stretch's entries, then given their slots.
  const std::size_t bytes = dib_ ? frame.raw.size() : frame.size;
  const bool weighed =
      !fresh_ && (!dib_ || (last_pitch_ == frame.raw.pitch && last_.size() == bytes));
  const Nearest::Keep keep{dib_ ? last_.data() : before_.data(), was_.data()};
  if (scenes_) own_.resize(frame.raw.pixels());
  std::uint8_t* own = scenes_ ? own_.data() : idxbuf;
  const int height = frame.raw.height;
  // Small pictures in one band: each band makes its own lists, which costs more there than a
  // second thread saves.
  const int bands = picture_bands(height, frame.raw.pixels(), workers_);
  balance_.fit(bands, height);
  while (nearest_.size() < static_cast<std::size_t>(bands)) {
    nearest_.emplace_back(own_palette_, dither_);
  }
  // The picture kept for the next frame's weighing is copied strip by strip as each is mapped:
  // a strip's rows of it are read by no other strip.
  std::vector<std::uint8_t>& kept = dib_ ? last_ : before_;
  const std::uint8_t* source = dib_ ? frame.payload : frame.pixels;
  kept.resize(frame.raw.size());
  strips_.deal(balance_);
  // Each band's thread maps its strips with its own search; what its own rows took, spread over
  // all of them, tells the balance their cost.
  auto band = [&](int b) {
    Nearest& nearest = nearest_[static_cast<std::size_t>(b)];
    double took = 0;
    int done = 0;
    for (Strips::Strip s = strips_.take(b); s.first < s.end; s = strips_.take(b)) {
      const auto start = std::chrono::steady_clock::now();
      nearest.map_rows(frame.pixels, own, frame.raw, weighed ? &keep : nullptr, s.first, s.end);
      if (s.own) {
        took += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        done += s.end - s.first;
      }
      for (int y = s.first; y < s.end; ++y) {
        const std::size_t at = frame.raw.row(y);
        std::copy_n(source + at, frame.raw.row_bytes(), kept.data() + at);
      }
      if (!scenes_) continue;
      const auto width = static_cast<std::size_t>(frame.raw.width);
      for (std::size_t i = width * static_cast<std::size_t>(s.first);
           i < width * static_cast<std::size_t>(s.end); ++i) {
        idxbuf[i] = slot_[own_[i]];
      }
    }
    const int rows = balance_.first(b + 1) - balance_.first(b);
    balance_.took(b, done > 0 ? took * rows / done : -1);
  };
  if (workers_) {
    workers_->run(bands, band);
  } else {
    band(0);
  }
  balance_.adjust();
  if (!dib_) last_.assign(frame.payload, frame.payload + bytes);
  last_size_ = frame.size;
  last_pitch_ = frame.raw.pitch;
  if (first_.empty()) first_.assign(idxbuf, idxbuf + frame.raw.pixels());
  if (fresh_) was_.assign(own, own + frame.raw.pixels());
}

}  // namespace

std::unique_ptr<Colouring> make_colouring(const Stream& s, const Options& opts) {
  if (opts.global || opts.scenes) {
    return std::make_unique<GlobalColours>(s, opts.dither, opts.scenes);
  }
  if (opts.best) return std::make_unique<BestColours>(opts.dither);
  if (opts.dither) return std::make_unique<FixedDithered>();
  return std::make_unique<Fixed>(s);
}

}  // namespace reelmint
