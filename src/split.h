// A frame as the colours of its pixels, listed in the order they first occur, and each pixel's
// place in the list: what best colour mode builds its palette from and maps through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "colour.h"
#include "workers.h"

namespace reelmint {

class Split {
 public:
  using Colour = std::uint32_t;  // red << 16 | green << 8 | blue

  Split();
  ~Split();
  Split(const Split&) = delete;
  Split& operator=(const Split&) = delete;

  // Lists the frame's colours in the order of the storage-order scan, pad bytes after a row
  // passed over. A colour may be listed again after its first place, but never before it, so
  // the order of first places is that of the scan. Large frames are split in bands of stored
  // rows on the workers, each band listing its own colours: the lists joined in band order keep
  // that order, whatever the number of bands.
  void make(const std::uint8_t* rgbbuf, const RawLayout& raw, Workers* workers = nullptr);

  std::span<const Colour> colours() const { return {colours_.data(), count_}; }
  // out[x] = per_colour[place of pixel x] for each pixel of stored row r, of the given width.
  void gather(std::size_t r, std::size_t width, const std::uint8_t* per_colour,
              std::uint8_t* out) const;

  // The bytes make takes for a frame of this layout.
  static std::size_t memory(const RawLayout& raw);

 private:
  class Table;
  struct Band {
    std::size_t first = 0;  // the band's first stored row
    std::size_t end = 0;    // the number after the last it gave
    std::size_t shift = 0;  // its places in colours_ lie this much below the numbers it gave
  };

  std::vector<Colour> colours_;
  std::size_t count_ = 0;
  std::vector<std::uint32_t> number_;  // per pixel, in storage order
  std::vector<Band> bands_;
  std::vector<std::unique_ptr<Table>> tables_;  // one per band
  bool many_ = true;  // whether the last frame listed many colours: fetching slots ahead pays
};

}  // namespace reelmint
