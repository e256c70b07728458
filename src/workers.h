// The threads of a conversion: a small pool that runs one job over a number of bands at a time,
// the calling thread taking bands too, and waits for all of them; bands of rows of even cost for
// it; and a thread that runs one job at a time beside the calling one.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace reelmint {

// The number of threads a conversion uses: REELMINT_THREADS when it is a positive whole number,
// else the processors the process may run on.
int thread_count();

// Bands of fewer rows would cost more in waiting than they save.
constexpr int least_rows = 8;

// The bands of rows a picture of `rows` rows is split into for `count` threads.
inline int band_count(int rows, int count) {
  return std::max(1, std::min(count, rows / least_rows));
}

class Workers;

// Bands of fewer pixels would cost more in waking threads than they save.
constexpr std::size_t least_band_pixels = std::size_t{1} << 16;

// The bands of rows a picture of `rows` rows and `pixels` pixels is split into for the workers,
// or 1 without them.
int picture_bands(int rows, std::size_t pixels, const Workers* workers);

// Bands of rows of about even cost for the threads, where parts of a picture differ in cost
// and where each band must keep its rows from run to run (a state of its own works best on a
// part of the picture it has seen before): the time each band took on one run tells the cost of
// its rows, taken as even within it, and the next run's bands share that cost out evenly. What a
// band gives must not depend on its rows.
class Balance {
 public:
  // `count` bands over `rows` rows, even at first and whenever count or rows change.
  void fit(int count, int rows);
  int count() const { return static_cast<int>(took_.size()); }
  // Band b's rows: [first(b), first(b + 1)).
  int first(int band) const { return first_[static_cast<std::size_t>(band)]; }
  // What band b's run took; each band's from a thread of its own. Below 0: not known, and the
  // bands stay as they are.
  void took(int band, double seconds) { took_[static_cast<std::size_t>(band)] = seconds; }
  // Moves the bands for the next run, after all have run.
  void adjust();

 private:
  std::vector<int> first_;  // and the rows at the end
  std::vector<double> took_;
};

// The rows of a Balance's bands, a strip at a time: each band's thread takes the strips of its own
// band from the front, then, once they are gone, those of the others from their ends, so that no
// thread waits while rows are left (a thread the system leaves waiting, or one that shares its
// processor with another, falls behind its share). Each row goes to one thread.
class Strips {
 public:
  static constexpr int rows = least_rows;  // in a strip

  struct Strip {
    int first = 0, end = 0;  // none when equal
    bool own = false;        // of the taker's band
  };
  // Sets the bands' rows, before the threads start.
  void deal(const Balance& balance);
  // The next strip for band b's thread.
  Strip take(int band);

 private:
  // Per band: the first row not taken << 32 | the end of the rows not taken.
  std::unique_ptr<std::atomic<std::uint64_t>[]> left_;
  int bands_ = 0;
};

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

// One job at a time beside the calling thread: on a thread of its own, started with every
// signal blocked as the workers' are, or, made without one, in the calling thread at once.
class Aside {
 public:
  explicit Aside(bool threaded);
  // Waits for the job and joins the thread: none outlives the owner.
  ~Aside();
  Aside(const Aside&) = delete;
  Aside& operator=(const Aside&) = delete;

  // Starts job once the last one is done; its failure is kept for wait.
  void start(std::function<void()> job);
  // Returns once the job is done, throwing again what it threw.
  void wait();

 private:
  void serve();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  bool busy_ = false;
  bool closing_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace reelmint
