// A small pool of threads that runs one job over a number of bands at a time, the calling
// thread taking the first band, and waits for all of them.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace reelmint {

// The number of threads a conversion uses: REELMINT_THREADS when it is a positive whole number,
// else the processors the process may run on.
int thread_count();

// The bands of rows a picture of `rows` rows is split into for `count` threads: bands of a few
// rows would cost more in waiting than they save.
inline int band_count(int rows, int count) {
  constexpr int least_rows = 8;
  return std::max(1, std::min(count, rows / least_rows));
}

class Workers;

// Bands of fewer pixels would cost more in waking threads than they save.
constexpr std::size_t least_band_pixels = std::size_t{1} << 16;

// The bands of rows a picture of `rows` rows and `pixels` pixels is split into for the workers,
// or 1 without them.
int picture_bands(int rows, std::size_t pixels, const Workers* workers);

class Workers {
 public:
  // count: the threads that take bands, the calling one included; count - 1 are started when
  // a job first has more than one band (a run that never has one, a small picture's, starts
  // none), with every signal blocked, so that stop signals reach the main thread alone as before.
  explicit Workers(int count) : wanted_(std::max(1, count)) {}
  // Joins every thread: none outlives the pool's owner.
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  int count() const { return wanted_; }
  // Runs job(band) for every band below `bands` and returns once all are done; the first
  // exception any band threw is thrown again here. Each thread takes the bands no other has
  // taken yet, the calling one as well, so that a thread the system leaves waiting (on a
  // machine that other programs keep busy) holds nothing up, and bands past the threads are
  // taken as threads come free.
  void run(int bands, const std::function<void(int)>& job);

 private:
  void start();
  void serve();
  bool take(std::uint64_t round);

  std::mutex mutex_;
  std::condition_variable start_, done_;
  const std::function<void(int)>* job_ = nullptr;
  int bands_ = 0;
  int next_ = 0;  // the next band no thread has taken
  int pending_ = 0;
  std::uint64_t round_ = 0;  // counts the jobs handed out, so that a band goes to its own job
  bool closing_ = false;
  std::exception_ptr error_;
  const int wanted_;
  bool started_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace reelmint
