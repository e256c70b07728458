// Signals that stop the program from outside, and the temporary file they must not leave.
//
// The stop signals are the catchable signals whose default action ends the process: SIGHUP,
// SIGINT, SIGQUIT, SIGABRT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGPOLL, SIGPROF,
// SIGSYS, SIGVTALRM, SIGXCPU, SIGXFSZ, SIGSTKFLT, SIGPWR and the real-time signals. The faults
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL) and SIGTRAP are not among them: they come from the program's
// own instructions, whose state can then no longer be trusted to remove anything, and
// debuggers and the sanitizers rely on having them to themselves.
//
// While the stop signals are held, each one removes the temporary file, when there is one, and
// then ends the process by that signal, as shells and scripts expect; once the output is in
// place it is ignored instead, so that the exit status says that the output was made. A signal
// that was ignored stays ignored (nohup, a script's background job), and one with a handler of
// its own keeps it (a program that embeds the run), except SIGXFSZ: the file-size limit met by a
// write of this process is always let through, so that the write fails with EFBIG and the run
// reports it like any failed write.
#pragma once

#include <signal.h>

namespace reelmint {

// Takes the stop signals over; holds nest, and the last release gives them back as they were.
void hold_stops();
void release_stops();

// Blocks the stop signals for its lifetime, so that a change of the temporary file and of what
// a stop signal does happen as one.
class Blocked {
 public:
  Blocked();
  ~Blocked();
  Blocked(const Blocked&) = delete;
  Blocked& operator=(const Blocked&) = delete;

 private:
  sigset_t old_;
};

// What a stop signal does from now on; called with the stop signals blocked. The name must
// stay valid until the next call.
// - remove temp, then end the process;
void stop_removes(const char* temp);
// - just end the process, as the temporary file is gone;
void stop_ends();
// - nothing, pending ones included, as the output is in place: until the last release.
void stop_ignored();

}  // namespace reelmint
