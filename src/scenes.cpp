#include "scenes.h"

#include <algorithm>

#include "grid.h"
#include "levels.h"

namespace reelmint {

namespace {

using Cubes = Grid<4>;

// The most pixels counted of a picture: every step-th pixel of every step-th row beyond that.
constexpr std::uint64_t most_counted = 65536;

int step_for(const RawLayout& raw) {
  int step = 1;
  while (static_cast<std::uint64_t>(raw.pixels()) >
         most_counted * static_cast<std::uint64_t>(step) * static_cast<std::uint64_t>(step)) {
    ++step;
  }
  return step;
}

// The farthest, squared, that an entry lies from the slot it takes over: 32 levels.
constexpr std::uint32_t near = 32 * 32;

}  // namespace

Cuts::Cuts() : picture_(2 * Cubes::cells), stretch_(Cubes::cells) {}

bool Cuts::next(const std::uint8_t* rgbbuf, const RawLayout& raw, std::uint64_t weight) {
  // The pixels of a row go by turns to two sets of counts, so that in a run of pixels of one
  // cube each count need not wait for the one before; then the second set is added to the first.
  std::fill(picture_.begin(), picture_.end(), 0);
  std::uint32_t* const first = picture_.data();
  std::uint32_t* const second = first + Cubes::cells;
  auto cube = [](const std::uint8_t* px) { return Cubes::cell(px[2], px[1], px[0]); };
  const int step = step_for(raw);
  const std::size_t stride = raw.stride() * static_cast<std::size_t>(step);
  std::uint64_t total = 0;
  for (int y = 0; y < raw.height; y += step) {
    const std::uint8_t* px = rgbbuf + raw.row(y);
    int x = 0;
    for (; x + step < raw.width; x += 2 * step, px += 2 * stride) {
      ++first[cube(px)];
      ++second[cube(px + stride)];
    }
    if (x < raw.width) ++first[cube(px)];
    total += static_cast<std::uint64_t>((raw.width + step - 1) / step);
  }
  for (std::size_t c = 0; c < Cubes::cells; ++c) first[c] += second[c];
  // Half the summed differences of the shares, picture_ / total against stretch_ /
  // stretch_total_, passes drift / 100: in whole numbers, over total * stretch_total_. The sums
  // stay below 2^63 for any movie the tool reads: total is at most 2^17 and stretch_total_ at
  // most 2^16 frames of it.
  bool cut = false;
  if (stretch_total_ > 0 && total > 0) {
    const auto t = static_cast<std::int64_t>(total), s = static_cast<std::int64_t>(stretch_total_);
    std::int64_t apart = 0;
    for (std::size_t c = 0; c < Cubes::cells; ++c) {
      const std::int64_t d =
          std::int64_t{picture_[c]} * s - static_cast<std::int64_t>(stretch_[c]) * t;
      apart += d < 0 ? -d : d;
    }
    cut = apart * 100 > 2 * drift * t * s;
  }
  if (cut) {
    std::fill(stretch_.begin(), stretch_.end(), 0);
    stretch_total_ = 0;
  }
  for (std::size_t c = 0; c < Cubes::cells; ++c) stretch_[c] += picture_[c] * weight;
  stretch_total_ += total * weight;
  return cut;
}

Slotted slotted(const Palette& shown, int used, const Palette& next) {
  Slotted s{shown, {}, 0};
  const int n = next.palcount;
  // Every pair of an entry and a slot in use that lie within `near` of each other, by their
  // squared distance, then entry, then slot. Pixels whose colour moves farther take another
  // index anyway. Found in the order of entry and slot, then sorted by distance alone keeping
  // that order among equals: a counting sort, as distances are at most `near`. Every pair is
  // written and those within counted, farther ones in a count of their own, without a branch
  // that would be guessed wrong as often as not.
  Levels slots;
  for (int i = 0; i < used; ++i) slots.push(shown.entry[static_cast<std::size_t>(i)]);
  std::vector<int> square(slots.size());
  std::vector<std::uint32_t> pairs(static_cast<std::size_t>(n) * slots.size());
  std::size_t found = 0;                       // pairs[i]: distance << 16 | entry << 8 | slot
  std::vector<std::uint32_t> start(near + 3);  // where each distance's pairs go, after the next
  for (int j = 0; j < n; ++j) {
    squared_distances(slots, next.entry[static_cast<std::size_t>(j)], square.data());
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const auto d = std::min(static_cast<std::uint32_t>(square[i]), near + 1);
      pairs[found] = d << 16 | static_cast<std::uint32_t>(j) << 8 | static_cast<std::uint32_t>(i);
      found += d <= near ? 1 : 0;
      ++start[d + 1];
    }
  }
  for (std::size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
  std::vector<std::uint16_t> sorted(found);  // entry << 8 | slot
  for (std::size_t k = 0; k < found; ++k) {
    sorted[start[pairs[k] >> 16]++] = static_cast<std::uint16_t>(pairs[k]);
  }
  std::array<bool, 256> placed{}, taken{};
  for (const std::uint16_t p : sorted) {
    const auto j = static_cast<std::size_t>(p >> 8), i = static_cast<std::size_t>(p & 0xFF);
    if (placed[j] || taken[i]) continue;
    placed[j] = taken[i] = true;
    s.slot[j] = static_cast<std::uint8_t>(i);
  }
  std::size_t free = 0;
  for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j) {
    if (!placed[j]) {
      while (taken[free]) ++free;
      taken[free] = true;
      s.slot[j] = static_cast<std::uint8_t>(free);
    }
    s.palette.entry[s.slot[j]] = next.entry[j];
    s.used = std::max(s.used, s.slot[j] + 1);
  }
  s.palette.palcount = s.used;
  return s;
}

}  // namespace reelmint
