// Colour statistics of pictures, and the palette of at most 256 entries built from them.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "colour.h"
#include "workers.h"

namespace reelmint {

// Colour statistics of any number of pictures in a fixed amount of memory: a histogram of 64
// levels per channel holding the count of each cell and the sums of its colours' offsets within
// the cell, and the distinct colours themselves as long as there are at most 256. The cells are
// 32-bit, made once: exact up to about 1.4 billion pixels' worth (every 160 x 100 movie); past
// that all cells are halved in place and later pictures count at half their weight, and so on.
// The memory the palette is built in is made once too, so that a palette for each stretch of a
// movie (-scenes) costs no more than its cells do.
class ColourStats {
 public:
  ColourStats();
  // Forgets every picture added, keeping the memory.
  void clear();
  // The threads that may count a picture in bands of rows, from now on.
  void share(Workers& workers) { workers_ = &workers; }
  // Counts every pixel of the picture weight times.
  void add(const std::uint8_t* rgbbuf, const RawLayout& raw, std::uint64_t weight = 1);
  // The pictures' own colours when there are at most 256 of them, in ascending order of red,
  // green, blue; else entries that keep the squared error low: a median cut of the histogram
  // at the split of least variance, then rounds of k-means. At least one entry.
  Palette palette();

  struct Cell {
    std::uint64_t n = 0;
    std::array<std::uint64_t, 3> sum{};  // red, green, blue
  };
  struct Count {
    std::uint32_t n = 0;
    std::array<std::uint32_t, 3> offset{};  // sums of each channel's level less the cell's first
  };

 private:
  // The most any cell may count: its offset sums, at most 3 a pixel, stay within 32 bits.
  static constexpr std::uint64_t most = 0xFFFFFFFF / 3;

  void count(const std::uint8_t* rgbbuf, const RawLayout& raw, std::uint32_t weight);
  void count_cells(const std::uint8_t* rgbbuf, const RawLayout& raw, std::uint32_t weight);
  void merge();
  void halve();
  bool note(std::uint32_t colour);
  std::size_t in_use();
  Palette from_cells();

  // A histogram's cells, from pages the system gives zeroed: those that no colour reaches cost
  // neither clearing nor memory, which makes a short movie's run quicker.
  struct Free {
    void operator()(Count* cells) const { std::free(cells); }
  };
  using Cells = std::unique_ptr<Count[], Free>;
  static Cells cells();

  Cells counts_;
  // Cells of the bands after the first, which counts into counts_: added to counts_ and cleared
  // before the cells are halved, cleared or made a palette of.
  std::vector<Cells> bands_;
  bool unmerged_ = false;  // whether bands_ hold counts
  Workers* workers_ = nullptr;
  // Per group of cells: whether a picture counted in it, so that clearing and looking for the
  // cells in use pass over the rest of the histogram.
  std::vector<std::uint8_t> touched_;
  std::vector<std::uint32_t> order_;        // the cells in use, as the palette is built
  std::vector<std::uint8_t> owner_;         // by cell number, its entry in k-means
  std::uint64_t load_ = 0;                  // the most that any cell can hold now
  std::uint64_t weighed_ = 0;               // the weights of all pictures added
  int halved_ = 0;                          // how often the cells were halved
  std::array<std::uint32_t, 1024> seen_{};  // open addressing; a colour is kept plus 1 << 24
  int distinct_ = 0;
  bool many_ = false;
};

}  // namespace reelmint
