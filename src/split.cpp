// The colours of a frame through a direct-mapped cache for each band of rows.
#include "split.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "bits.h"

namespace reelmint {

namespace {

// How many pixels ahead of the one at hand its slot is fetched, in tables of at least
// 2^fetched_bits slots (1 MB), which the processor's nearest caches do not hold: the slots are
// met in no order, and a look-up that waits for memory holds up the ones after it. A smaller
// table stays in those caches, where fetching ahead costs more than it saves, as do the few
// slots of a frame of few colours (clean footage): fetched ahead only after a frame that listed
// more than one colour in `many_share` of its pixels.
constexpr std::size_t ahead = 32;
constexpr unsigned fetched_bits = 17;
constexpr std::size_t many_share = 16;

Split::Colour colour_at(const std::uint8_t* p) {
  return static_cast<Split::Colour>(p[2]) << 16 | static_cast<Split::Colour>(p[1]) << 8 | p[0];
}

// The bits of a table's hash that give room for `count` colours.
unsigned bits_for(std::size_t count) {
  unsigned bits = 10;
  while ((std::size_t{1} << bits) < count) ++bits;
  return bits;
}

}  // namespace

// Direct-mapped cache from colours to numbers: each colour has one slot, which the last colour
// hashed to it holds. A colour whose slot another took over since it was last met gets a new
// number, so it may be listed more than once; the same colour meets the same results each time,
// and repeats close together, which natural pictures have, are nearly all caught. The top byte
// of a slot's key tags the frame that filled it, so a new frame starts without clearing the
// table.
class Split::Table {
 public:
  struct Slot {
    Colour key = 0;
    std::uint32_t number = 0;
  };

  // Makes room for 2^bits colours and forgets the previous frame's.
  void start(unsigned bits) {
    if (bits > bits_) {
      bits_ = bits;
      slots_.assign(std::size_t{1} << bits, Slot{});
      tag_ = 0;
    }
    if (++tag_ > 0xFF) {
      std::fill(slots_.begin(), slots_.end(), Slot{});
      tag_ = 1;
    }
  }

  // Numbers the colours of stored rows first to end - 1 in storage order, from the number of the
  // band's first pixel on: each colour goes to colours[n] when it gets number n, each pixel's
  // number to its place in `number`. Returns the number after the last given. Nothing branches
  // on the colours, whose look-ups can then overlap; the table's fields are read once into
  // locals, so that the stores into it do not force them to be read again for every pixel.
  std::uint32_t number_rows(const std::uint8_t* rgbbuf, const RawLayout& raw, std::size_t first,
                            std::size_t end, Colour* colours, std::uint32_t* number, bool many) {
    Slot* const slots = slots_.data();
    const unsigned bits = bits_;
    const Colour tag = tag_ << 24;
    const std::size_t stride = raw.stride();
    const auto width = static_cast<std::size_t>(raw.width);
    auto count = static_cast<std::uint32_t>(first * width);
    number += first * width;
    const auto take = [&](const std::uint8_t* px) {
      const Colour c = colour_at(px);
      const Colour key = c | tag;
      Slot& slot = slots[hashed(c, bits)];
      // All ones when the slot holds the colour; masks rather than conditions, which the
      // compiler would turn into a branch.
      const std::uint32_t met = 0u - static_cast<std::uint32_t>(slot.key == key);
      const std::uint32_t n = (slot.number & met) | (count & ~met);
      colours[count] = c;  // kept only if the colour is new
      count += 1 + met;
      slot = {key, n};
      *number++ = n;
    };
    // The pixels whose slot `ahead` pixels on is fetched first: none without fetching.
    const std::size_t fetched = many && bits >= fetched_bits && width > ahead ? width - ahead : 0;
    for (std::size_t r = first; r < end; ++r) {
      const std::uint8_t* row = rgbbuf + r * raw.row_bytes();
      std::size_t x = 0;
      for (; x < fetched; ++x) {
        __builtin_prefetch(&slots[hashed(colour_at(row + (x + ahead) * stride), bits)]);
        take(row + x * stride);
      }
      for (; x < width; ++x) take(row + x * stride);
    }
    return count;
  }

 private:
  unsigned bits_ = 0;
  Colour tag_ = 0;
  std::vector<Slot> slots_;
};

Split::Split() = default;
Split::~Split() = default;

void Split::make(const std::uint8_t* rgbbuf, const RawLayout& raw, Workers* workers) {
  const std::size_t pixels = raw.pixels();
  const int height = pixels > 0 ? raw.height : 0;
  const int count = picture_bands(height, pixels, workers);
  colours_.resize(pixels);
  number_.resize(pixels);
  bands_.resize(static_cast<std::size_t>(count));
  while (tables_.size() < bands_.size()) tables_.push_back(std::make_unique<Table>());
  // The bands' tables take no more room than one table for the whole frame would.
  const auto fewer = static_cast<unsigned>(std::bit_width(static_cast<unsigned>(count - 1)));
  const unsigned bits = std::max(10u, bits_for(pixels) - fewer);
  for (std::size_t b = 0; b < bands_.size(); ++b) tables_[b]->start(bits);
  const auto band = [&](int b) {
    const auto k = static_cast<std::size_t>(b);
    const auto first = static_cast<std::size_t>(height * b / count);
    const auto end = static_cast<std::size_t>(height * (b + 1) / count);
    bands_[k].first = first;
    bands_[k].end =
        tables_[k]->number_rows(rgbbuf, raw, first, end, colours_.data(), number_.data(), many_);
  };
  if (count > 1) {
    workers->run(count, band);
  } else {
    band(0);
  }
  // Each band's list moved down to follow the one before.
  const auto width = static_cast<std::size_t>(pixels > 0 ? raw.width : 0);
  count_ = 0;
  for (std::size_t b = 0; b < bands_.size(); ++b) {
    const std::size_t start = bands_[b].first * width;
    const std::size_t listed = bands_[b].end - start;
    if (start != count_) {
      std::memmove(colours_.data() + count_, colours_.data() + start, listed * sizeof(Colour));
    }
    bands_[b].shift = start - count_;
    count_ += listed;
  }
  many_ = count_ > pixels / many_share;
}

void Split::gather(std::size_t r, std::size_t width, const std::uint8_t* per_colour,
                   std::uint8_t* out) const {
  const auto after = std::upper_bound(bands_.begin(), bands_.end(), r,
                                      [](std::size_t row, const Band& b) { return row < b.first; });
  const std::size_t shift = std::prev(after)->shift;
  const std::uint32_t* n = number_.data() + r * width;
  for (std::size_t x = 0; x < width; ++x) out[x] = per_colour[n[x] - shift];
}

std::size_t Split::memory(const RawLayout& raw) {
  return raw.pixels() * (sizeof(Colour) + sizeof(std::uint32_t)) +
         (sizeof(Table::Slot) << bits_for(raw.pixels()));
}

}  // namespace reelmint
