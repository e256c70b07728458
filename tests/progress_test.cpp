// The progress line: rewritten in place at most ten times a second, erased at the end, and
// nothing at all unless standard error is a terminal.
#include "progress.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <sstream>

#include "riff.h"
#include "tool.h"

namespace {

using reelmint::Progress;
using Lines = std::vector<std::string>;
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

// Without a known count: the frames done and how many a second since the stage's first frame,
// which starts again with the next stage.
TEST(Progress, CountNotKnownShowsFramesASecond) {
  std::ostringstream err;
  FakeClock clock;
  Progress progress(err, true, clock.fn());
  progress.frame("-global's first pass", 0);
  clock.now += 2s;
  progress.frame("-global's first pass", 50);
  clock.now += 1s;
  progress.frame("converting", 0);
  clock.now += 500ms;
  progress.frame("converting", 60);
  EXPECT_EQ(err.str(),
            "\rreelmint: -global's first pass: frame 0"
            "\rreelmint: -global's first pass: frame 50, 25 frames a second"
            "\rreelmint: converting: frame 0" +
                std::string(31, ' ') + "\rreelmint: converting: frame 60, 120 frames a second");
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

// A movie of noisy 160 x 100 frames, each its own.
std::string noisy_movie(int frames) {
  fixture::Movie m;
  m.frames = frames;
  m.width = 160;
  m.height = 100;
  std::mt19937 rng(7);
  for (int i = 0; i < frames; ++i) {
    std::string px(160 * 100 * 3, '\0');
    for (auto& c : px) c = static_cast<char>(rng() % 64 + 4 * i);
    m.chunks.push_back(fixture::chunk("00db", px));
  }
  return fixture::avi(m);
}

// What a terminal shows of the progress output: each carriage return starts again at the left
// and overwrites. Gives the lines written, less trailing blanks, and what the line shows at
// the end.
struct Shown {
  Lines updates;
  std::string last;
};

Shown on_terminal(const std::string& err) {
  Shown shown;
  std::string screen;
  std::istringstream in(err);
  for (std::string part; std::getline(in, part, '\r');) {
    if (part.size() > screen.size()) screen.resize(part.size(), ' ');
    screen.replace(0, part.size(), part);
    const std::size_t end = part.find_last_not_of(' ');
    if (end != std::string::npos) shown.updates.push_back(part.substr(0, end + 1));
  }
  const std::size_t end = screen.find_last_not_of(' ');
  shown.last = end == std::string::npos ? "" : screen.substr(0, end + 1);
  return shown;
}

// An update's parts: "reelmint: STAGE: frame N of FRAMES, PERCENT%".
struct Update {
  std::string stage;
  long n = -1, frames = -1, percent = -1;
};

std::optional<Update> parse_update(const std::string& line) {
  const std::string head = "reelmint: ", at = ": frame ";
  const std::size_t stage_end = line.find(at);
  if (!line.starts_with(head) || stage_end == std::string::npos) return std::nullopt;
  Update u;
  u.stage = line.substr(head.size(), stage_end - head.size());
  std::istringstream rest(line.substr(stage_end + at.size()));
  std::string of, comma_percent;
  char comma = 0;
  if (!(rest >> u.n >> of >> u.frames >> comma >> u.percent >> comma_percent) || of != "of" ||
      comma != ',' || comma_percent != "%" || !rest.eof()) {
    return std::nullopt;
  }
  return u;
}

// Each update: the stage, then frame n of the movie's frames, and the percentage; the frames
// go forwards, and the stages come in the order given.
void expect_updates(const Lines& updates, const Lines& stages, int frames) {
  std::size_t stage = 0;
  long before = -1;
  for (const auto& line : updates) {
    const auto u = parse_update(line);
    ASSERT_TRUE(u) << line;
    while (stage < stages.size() && u->stage != stages[stage]) {
      ++stage;
      before = -1;
    }
    ASSERT_LT(stage, stages.size()) << line;
    EXPECT_GT(u->n, before) << line;
    before = u->n;
    EXPECT_EQ(u->frames, frames);
    EXPECT_EQ(u->percent, u->n * 100 / frames) << line;
  }
}

// On a terminal: the progress line, rewritten in place at most ten times a second, and erased
// at the end; the console on standard output is the same as without it. Nothing of it on a
// pipe, nor with -debug.
TEST(Progress, OnATerminalOnly) {
  const std::string dir = fixture::temp_dir();
  const int frames = 40;
  fixture::write_file(dir + "/m.avi", noisy_movie(frames));
  const struct {
    Lines options;
    Lines stages;  // the first shown at once
  } cases[] = {
      {{"-best"}, {"converting"}},
      {{"-global", "-delta"}, {"-global's first pass", "converting"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options[0]);
    Lines args = c.options;
    args.push_back("m.avi");
    fixture::RunOptions piped{dir};
    piped.err_to = fixture::ErrTo::pipe;
    const auto plain = fixture::run_tool(args, piped);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");

    fixture::RunOptions terminal{dir};
    terminal.err_to = fixture::ErrTo::terminal;
    const auto start = std::chrono::steady_clock::now();
    const auto r = fixture::run_tool(args, terminal);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.lines, plain.lines);
    const Shown shown = on_terminal(r.err);
    EXPECT_EQ(r.err.find('\n'), std::string::npos);
    ASSERT_FALSE(shown.updates.empty());
    EXPECT_EQ(shown.updates[0], "reelmint: " + c.stages[0] + ": frame 0 of 40, 0%");
    expect_updates(shown.updates, c.stages, frames);
    EXPECT_LE(shown.updates.size(), 1 + static_cast<std::size_t>(took.count() * 10));
    EXPECT_EQ(shown.last, "");

    args.push_back("-debug");
    const auto debug = fixture::run_tool(args, terminal);
    EXPECT_EQ(debug.status, 0);
    EXPECT_EQ(debug.err, "");
  }
}

}  // namespace
