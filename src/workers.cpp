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

void Workers::start() {
  if (started_) return;
  started_ = true;
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  try {
    for (int band = 1; band < wanted_; ++band) threads_.emplace_back(&Workers::serve, this, band);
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
  const int shared = std::min(bands, static_cast<int>(threads_.size()) + 1);
  if (shared <= 1) {
    for (int band = 0; band < bands; ++band) job(band);
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    job_ = &job;
    bands_ = shared;
    pending_ = shared - 1;
    error_ = nullptr;
    ++round_;
  }
  start_.notify_all();
  take(0);
  for (int band = shared; band < bands; ++band) take(band);
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return pending_ == 0; });
  job_ = nullptr;
  if (error_) std::rethrow_exception(error_);
}

void Workers::serve(int band) {
  std::uint64_t seen = 0;
  while (true) {
    {
      std::unique_lock lock(mutex_);
      start_.wait(lock, [&] { return closing_ || round_ != seen; });
      if (closing_) return;
      seen = round_;
      if (band >= bands_) continue;
    }
    take(band);
    const std::lock_guard lock(mutex_);
    if (--pending_ == 0) done_.notify_one();
  }
}

// One band of the job; its failure kept for the caller.
void Workers::take(int band) {
  try {
    (*job_)(band);
  } catch (...) {
    const std::lock_guard lock(mutex_);
    if (!error_) error_ = std::current_exception();
  }
}

}  // namespace reelmint
