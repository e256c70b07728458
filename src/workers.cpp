#include "workers.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace reelmint {

int thread_count() {
  if (const char* asked = std::getenv("REELMINT_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(asked, &end, 10);
    // More threads than bands of rows ever take work would only wait.
    if (end != asked && *end == '\0' && n > 0) return static_cast<int>(std::min(n, 256L));
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

namespace {

// A thread running body with every signal blocked, so that stop signals reach the main thread
// alone; none (not joinable) where the system has no thread to give.
std::thread quiet_thread(const std::function<void()>& body) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  std::thread thread;
  try {
    thread = std::thread(body);
  } catch (...) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return thread;
}

}  // namespace

int picture_bands(int rows, std::size_t pixels, const Workers* workers) {
  if (!workers || rows <= 0) return 1;
  const auto most = static_cast<int>(std::min<std::size_t>(256, pixels / least_band_pixels));
  return std::max(1, std::min(band_count(rows, workers->count()), most));
}

void Balance::fit(int count, int rows) {
  if (this->count() == count && first_.back() == rows) return;
  took_.assign(static_cast<std::size_t>(count), 0);
  first_.resize(static_cast<std::size_t>(count) + 1);
  for (int b = 0; b <= count; ++b) first_[static_cast<std::size_t>(b)] = rows * b / count;
}

void Balance::adjust() {
  double total = 0;
  for (const double t : took_) {
    if (t < 0) return;
    total += t;
  }
  if (total <= 0) return;
  const int bands = count(), rows = first_.back();
  if (rows < bands * least_rows) return;
  // Each boundary where the cost before it, as the last run met it, comes to its share; half
  // way there from where it was, so that one run's chance delays do not throw it about.
  std::vector<int> next(first_);
  std::size_t b = 0;
  double before = 0;  // the cost of the bands before b
  for (int k = 1; k < bands; ++k) {
    const double want = total * k / bands;
    while (b + 1 < took_.size() && before + took_[b] < want) before += took_[b++];
    const int span = first_[b + 1] - first_[b];
    const double row = first_[b] + (took_[b] > 0 ? (want - before) / took_[b] * span : span);
    const int at = static_cast<int>((first_[static_cast<std::size_t>(k)] + row) / 2);
    // Every band keeps a few rows.
    next[static_cast<std::size_t>(k)] = std::clamp(
        at, next[static_cast<std::size_t>(k) - 1] + least_rows, rows - (bands - k) * least_rows);
  }
  first_ = next;
}

void Workers::start() {
  if (started_) return;
  started_ = true;
  for (int t = 1; t < wanted_; ++t) {
    std::thread thread = quiet_thread([this] { serve(); });
    // Fewer threads than asked: the calling thread takes the other bands.
    if (!thread.joinable()) break;
    threads_.push_back(std::move(thread));
  }
}

void Strips::deal(const Balance& balance) {
  if (bands_ != balance.count()) {
    bands_ = balance.count();
    left_ = std::make_unique<std::atomic<std::uint64_t>[]>(static_cast<std::size_t>(bands_));
  }
  for (int b = 0; b < bands_; ++b) {
    left_[static_cast<std::size_t>(b)] =
        std::uint64_t(balance.first(b)) << 32 | static_cast<std::uint32_t>(balance.first(b + 1));
  }
}

Strips::Strip Strips::take(int band) {
  for (int k = 0; k < bands_; ++k) {
    const int b = (band + k) % bands_;
    std::atomic<std::uint64_t>& left = left_[static_cast<std::size_t>(b)];
    std::uint64_t now = left.load();
    while (true) {
      const auto first = static_cast<int>(now >> 32), end = static_cast<int>(now & 0xFFFFFFFF);
      if (first >= end) break;
      const int n = std::min(rows, end - first);
      // The owner from the front, the others from the end.
      const Strip strip = k == 0 ? Strip{first, first + n, true} : Strip{end - n, end, false};
      const std::uint64_t next = std::uint64_t(k == 0 ? first + n : first) << 32 |
                                 static_cast<std::uint32_t>(k == 0 ? end : end - n);
      if (left.compare_exchange_weak(now, next)) return strip;
    }
  }
  return {};
}

Workers::~Workers() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  start_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void Workers::run(int bands, const std::function<void(int)>& job) {
  if (bands > 1 && wanted_ > 1) start();
  if (bands <= 1 || threads_.empty()) {
    for (int band = 0; band < bands; ++band) job(band);
    return;
  }
  std::uint64_t round = 0;
  {
    const std::lock_guard lock(mutex_);
    job_ = &job;
    bands_ = bands;
    next_ = 0;
    pending_ = bands;
    error_ = nullptr;
    round = ++round_;
  }
  start_.notify_all();
  while (take(round)) {
  }
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return pending_ == 0; });
  job_ = nullptr;
  if (error_) std::rethrow_exception(error_);
}

void Workers::serve() {
  std::uint64_t seen = 0;
  while (true) {
    {
      std::unique_lock lock(mutex_);
      start_.wait(lock, [&] { return closing_ || round_ != seen; });
      if (closing_) return;
      seen = round_;
    }
    while (take(seen)) {
    }
  }
}

// Runs the next band of the round that no thread has taken, its failure kept for the caller.
// False when none is left, or the round is over.
bool Workers::take(std::uint64_t round) {
  int band = 0;
  const std::function<void(int)>* job = nullptr;
  {
    const std::lock_guard lock(mutex_);
    if (round != round_ || next_ >= bands_) return false;
    band = next_++;
    job = job_;
  }
  try {
    (*job)(band);
  } catch (...) {
    const std::lock_guard lock(mutex_);
    if (!error_) error_ = std::current_exception();
  }
  const std::lock_guard lock(mutex_);
  if (--pending_ == 0) done_.notify_one();
  return true;
}

Aside::Aside(bool threaded) {
  // Without a thread the jobs run in the calling one.
  if (threaded) thread_ = quiet_thread([this] { serve(); });
}

Aside::~Aside() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !busy_; });
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Aside::start(std::function<void()> job) {
  wait();
  if (!thread_.joinable()) {
    try {
      job();
    } catch (...) {
      error_ = std::current_exception();
    }
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    job_ = std::move(job);
    busy_ = true;
  }
  changed_.notify_all();
}

void Aside::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !busy_; });
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void Aside::serve() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return closing_ || busy_; });
    if (closing_) return;
    lock.unlock();
    try {
      job_();
    } catch (...) {
      error_ = std::current_exception();
    }
    lock.lock();
    job_ = nullptr;
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace reelmint
