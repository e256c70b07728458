#include "workers.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>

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

int picture_bands(int rows, std::size_t pixels, const Workers* workers) {
  if (!workers || rows <= 0) return 1;
  const auto most = static_cast<int>(std::min<std::size_t>(256, pixels / least_band_pixels));
  return std::max(1, std::min(band_count(rows, workers->count()), most));
}

void Workers::start() {
  if (started_) return;
  started_ = true;
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  try {
    for (int t = 1; t < wanted_; ++t) threads_.emplace_back(&Workers::serve, this);
  } catch (...) {
    // Fewer threads than asked: the calling thread takes the other bands.
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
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

}  // namespace reelmint
