// The progress line: rewritten in place at most ten times a second, erased at the end, and
// nothing at all unless standard error is a terminal.
#include "progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using reelmint::Progress;
using namespace std::chrono_literals;

struct FakeClock {
  Progress::Clock::time_point now{};
  std::function<Progress::Clock::time_point()> fn() {
    return [this] { return now; };
  }
};

TEST(Progress, RewritesTheLineAtMostTenTimesASecond) {
  std::ostringstream err;
  FakeClock clock;
  {
    Progress progress(err, true, clock.fn());
    progress.frame("converting", 0, 600);  // at once
    clock.now += 99ms;
    progress.frame("converting", 30, 600);  // too soon
    clock.now += 1ms;
    progress.frame("converting", 31, 600);
    clock.now += 50ms;
    progress.frame("converting", 40, 600);  // too soon
    clock.now += 2s;
    progress.frame("converting", 600, 600);
  }
  const std::string last = "reelmint: converting: frame 600 of 600, 100%";
  EXPECT_EQ(err.str(),
            "\rreelmint: converting: frame 0 of 600, 0%"
            "\rreelmint: converting: frame 31 of 600, 5%"
            "\r" +
                last + "\r" + std::string(last.size(), ' ') + "\r");
}

// A shorter line covers what is left of the one before; clearing erases the longer of them.
TEST(Progress, ShorterLineCoversTheOneBefore) {
  std::ostringstream err;
  FakeClock clock;
  Progress progress(err, true, clock.fn());
  progress.frame("-global's first pass", 9, 10);
  clock.now += 1s;
  progress.frame("converting", 1, 10);
  progress.clear();
  progress.clear();  // nothing left to erase
  const std::string first = "reelmint: -global's first pass: frame 9 of 10, 90%";
  const std::string second = "reelmint: converting: frame 1 of 10, 10%";
  EXPECT_EQ(err.str(), "\r" + first + "\r" + second +
                           std::string(first.size() - second.size(), ' ') + "\r" +
                           std::string(second.size(), ' ') + "\r");
}

TEST(Progress, NothingWhenOffOrWithoutFrames) {
  std::ostringstream err;
  FakeClock clock;
  {
    Progress off(err, false, clock.fn());
    off.frame("converting", 1, 10);
    Progress empty(err, true, clock.fn());
    empty.frame("converting", 0, 0);
    empty.frame("converting", 0, -1);
  }
  EXPECT_EQ(err.str(), "");
}

}  // namespace
