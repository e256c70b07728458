#include "stops.h"

#include <unistd.h>

#include <atomic>

namespace reelmint {

namespace {

constexpr int standard_stops[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGABRT,   SIGPIPE, SIGALRM, SIGTERM, SIGUSR1,
    SIGUSR2,   SIGPOLL, SIGPROF, SIGVTALRM, SIGSYS,  SIGXCPU, SIGXFSZ,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

template <typename Each>
void each_stop(Each each) {
  for (int sig : standard_stops) each(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) each(sig);
}

sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  each_stop([&](int sig) { sigaddset(&set, sig); });
  return set;
}

// What the handler reads; lock-free, so safe to read there.
std::atomic<const char*> temp_file{nullptr};
std::atomic<bool> ignored{false};
static_assert(std::atomic<const char*>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

int holds = 0;
bool taken[NSIG];
struct sigaction previous[NSIG];

extern "C" void on_stop(int sig, siginfo_t* info, void*) {
  // Only the kernel, on a write of this process past the file-size limit, sends SIGXFSZ as
  // from this process: that write fails with EFBIG once the handler returns.
  if (sig == SIGXFSZ && info->si_code == SI_USER && info->si_pid == getpid()) return;
  if (ignored.load()) return;
  if (const char* temp = temp_file.exchange(nullptr)) unlink(temp);
  // End as a process killed by the signal: raised again with its default action, it arrives
  // as soon as this handler returns.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
}

bool is(const struct sigaction& act, void (*handler)(int)) {
  return (act.sa_flags & SA_SIGINFO) == 0 && act.sa_handler == handler;
}

}  // namespace

void hold_stops() {
  if (holds++ > 0) return;
  struct sigaction act {};
  act.sa_sigaction = on_stop;
  // Restarted system calls: when the handler returns, the run goes on as if nothing came.
  act.sa_flags = SA_SIGINFO | SA_RESTART;
  act.sa_mask = stop_set();
  each_stop([&](int sig) {
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    taken[sig] = is(now, SIG_DFL) || (sig == SIGXFSZ && !is(now, SIG_IGN));
    if (taken[sig]) sigaction(sig, &act, &previous[sig]);
  });
}

void release_stops() {
  if (--holds > 0) return;
  each_stop([](int sig) {
    if (taken[sig]) sigaction(sig, &previous[sig], nullptr);
  });
  ignored.store(false);
}

Blocked::Blocked() {
  const sigset_t set = stop_set();
  pthread_sigmask(SIG_BLOCK, &set, &old_);
}

Blocked::~Blocked() {
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

void stop_removes(const char* temp) {
  ignored.store(false);
  temp_file.store(temp);
}

void stop_ends() {
  temp_file.store(nullptr);
}

void stop_ignored() {
  temp_file.store(nullptr);
  ignored.store(true);
}

}  // namespace reelmint
