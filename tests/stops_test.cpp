// Stop signals taken over and given back: what was ignored stays ignored, a handler of the
// program embedding the run stays (SIGXFSZ aside), a signal pending when the output is in
// place is dropped, and the file-size limit gives a failed write rather than an ended process.
#include "stops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "tool.h"

namespace {

using reelmint::Blocked;

extern "C" void embedder(int) {}

using Handler = void (*)(int);

Handler set(int sig, Handler handler) {
  struct sigaction act {
  }, old{};
  act.sa_handler = handler;
  sigemptyset(&act.sa_mask);
  sigaction(sig, &act, &old);
  return old.sa_handler;
}

// The plain handler of sig, or nullptr when it has one that takes signal information.
Handler handler_of(int sig) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return (now.sa_flags & SA_SIGINFO) ? nullptr : now.sa_handler;
}

TEST(Stops, TakenOnlyFromTheDefaultAndGivenBack) {
  struct Case {
    int sig;
    Handler before;
    bool taken;
  };
  const Case cases[] = {
      {SIGUSR1, SIG_DFL, true},  {SIGUSR2, SIG_IGN, false}, {SIGALRM, embedder, false},
      {SIGXFSZ, embedder, true}, {SIGXFSZ, SIG_IGN, false}, {SIGRTMIN, SIG_DFL, true},
      {SIGSEGV, SIG_DFL, false}, {SIGCHLD, SIG_DFL, false},
  };
  for (const Case& c : cases) {
    const Handler saved = set(c.sig, c.before);
    reelmint::hold_stops();
    EXPECT_EQ(handler_of(c.sig), c.taken ? nullptr : c.before) << c.sig;
    reelmint::release_stops();
    EXPECT_EQ(handler_of(c.sig), c.before) << c.sig;
    set(c.sig, saved);
  }
}

// Once the output is in place, a stop signal that came while blocked, and one that comes later,
// are dropped, until the stop signals are given back. In a child process, so that a signal that
// is not dropped ends the child and fails this test alone.
TEST(Stops, IgnoredOnceTheOutputIsInPlace) {
  EXPECT_EXIT(
      {
        set(SIGUSR1, SIG_DFL);
        reelmint::hold_stops();
        {
          const Blocked blocked;
          raise(SIGUSR1);
          reelmint::stop_ignored();
        }
        raise(SIGUSR1);
        reelmint::release_stops();
        std::exit(handler_of(SIGUSR1) == SIG_DFL ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Before the output is in place, a stop signal removes the temporary file and ends the process
// by that signal; a write past the file-size limit just fails, with EFBIG.
TEST(Stops, EndTheProcessAndLetTheFileSizeLimitThrough) {
  const std::string dir = fixture::temp_dir();
  const std::string temp = dir + "/.out.flc.abcdef";
  fixture::write_file(temp, "");
  const pid_t stopped = fork();
  if (stopped == 0) {
    reelmint::hold_stops();
    reelmint::stop_removes(temp.c_str());
    raise(SIGTERM);
    _exit(0);
  }
  int status = 0;
  waitpid(stopped, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_FALSE(fixture::exists(temp));

  const pid_t limited = fork();
  if (limited == 0) {
    reelmint::hold_stops();
    const rlimit lim{100, 100};
    setrlimit(RLIMIT_FSIZE, &lim);
    const int fd = open((dir + "/big").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string bytes(200, 'x');
    const bool partial = write(fd, bytes.data(), bytes.size()) == 100;
    const bool refused = write(fd, bytes.data(), bytes.size()) < 0 && errno == EFBIG;
    _exit(partial && refused ? 0 : 1);
  }
  waitpid(limited, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
