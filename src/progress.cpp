/*
 * Both frame overloads ask due whether enough time has passed, then hand their text to show, which
 * leaves in width_ what the next show or clear must blank out.
 */
#include "progress.h"

#include <algorithm>

namespace reelmint {

namespace {

constexpr auto interval = std::chrono::milliseconds(100);

}  // namespace

Progress::Progress(std::ostream& err, bool on, std::function<Clock::time_point()> now)
    : err_(err), on_(on), now_(std::move(now)) {}

bool Progress::due(Clock::time_point now) {
  // A refused call leaves last_ alone, so frequent calls cannot keep putting off the next rewrite.
  if (shown_ && now - last_ < interval) return false;
  shown_ = true;
  last_ = now;
  return true;
}

void Progress::show(std::string line) {
  // A shorter line than the one before also covers what is left of it.
  const std::size_t width = line.size();
  line.resize(std::max(width, width_), ' ');
  err_ << '\r' << line << std::flush;
  // The width without padding: 40 characters after 45 are written with 5 spaces, and 40 is kept.
  width_ = width;
}

void Progress::frame(const char* stage, std::int64_t done, std::int64_t frames) {
  // due comes last because it records a rewrite as made.
  if (!on_ || frames <= 0 || !due(now_())) return;
  done = std::clamp<std::int64_t>(done, 0, frames);
  show(std::string("reelmint: ") + stage + ": frame " + std::to_string(done) + " of " +
       std::to_string(frames) + ", " + std::to_string(done * 100 / frames) + "%");
}

void Progress::frame(const char* stage, std::int64_t done) {
  if (!on_) return;
  const Clock::time_point now = now_();
  // Compares pointers, not text: another pointer restarts the rate's clock.
  if (stage != stage_) {
    stage_ = stage;
    start_ = now;
  }
  if (!due(now)) return;
  std::string line = std::string("reelmint: ") + stage + ": frame " + std::to_string(done);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count();
  if (ms > 0) line += ", " + std::to_string(done * 1000 / ms) + " frames a second";
  show(line);
}

void Progress::clear() {
  if (width_ == 0) return;
  err_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
  width_ = 0;
}

}  // namespace reelmint
