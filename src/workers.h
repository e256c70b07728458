// A small pool of threads that runs one job over a number of bands at a time, the calling
// thread taking the first band, and waits for all of them.
#pragma once

#include <algorithm>
#include <condition_variable>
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
  // Runs job(band) for every band below `bands` and returns once all are done, the calling
  // thread taking those that no thread of the pool was started for; the first exception any
  // band threw is thrown again here.
  void run(int bands, const std::function<void(int)>& job);

 private:
  void start();
  void serve(int band);
  void take(int band);

  std::mutex mutex_;
  std::condition_variable start_, done_;
  const std::function<void(int)>* job_ = nullptr;
  int bands_ = 0;
  int pending_ = 0;
  std::uint64_t round_ = 0;  // counts the jobs handed out, so that each thread takes each once
  bool closing_ = false;
  std::exception_ptr error_;
  const int wanted_;
  bool started_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace reelmint
