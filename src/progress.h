// How far a long run has come, on one line of standard error that is rewritten in place. Only
// for a terminal: a log or a pipe gets nothing of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace reelmint {

class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  // Shows nothing unless on. now gives the time, which decides when the line is rewritten.
  Progress(std::ostream& err, bool on, std::function<Clock::time_point()> now = Clock::now);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress() { clear(); }

  // `done` of `frames` movie frames have been through the stage named `stage`. The line is
  // rewritten at once the first time, then at most ten times a second.
  void frame(const char* stage, std::int64_t done, std::int64_t frames);
  // The same when the count of frames is not known: the frames done, and how many a second
  // since the stage's first frame.
  void frame(const char* stage, std::int64_t done);
  // Erases the line, so that what comes next starts on a clean one.
  void clear();

 private:
  // Whether the line is due to be rewritten at now.
  bool due(Clock::time_point now);
  void show(std::string line);

  std::ostream& err_;
  bool on_;
  std::function<Clock::time_point()> now_;
  bool shown_ = false;  // a line has ever been written
  Clock::time_point last_;
  std::size_t width_ = 0;        // of the line on the terminal now; 0 when there is none
  const char* stage_ = nullptr;  // the stage counted without a known count, and its start
  Clock::time_point start_;
};

}  // namespace reelmint
