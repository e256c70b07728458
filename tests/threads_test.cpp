// The threads a conversion uses (REELMINT_THREADS, else the processors it may run on) change no
// byte of what it writes, and a run stopped or failed while they work leaves nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <random>
#include <thread>

#include "noisy.h"
#include "riff.h"
#include "stats.h"
#include "tool.h"
#include "workers.h"

namespace {

using namespace fixture;

// What a run prints and the FLC it makes, run with the given environment.
std::string converted(const std::string& dir, const std::string& movie,
                      const std::vector<std::string>& options, RunOptions run) {
  std::vector<std::string> args = options;
  args.insert(args.end(), {"-debug", "-o", "out.flc", movie});
  run.dir = dir;
  const Result r = run_tool(args, run);
  EXPECT_EQ(r.status, 0) << movie;
  std::string all;
  for (const auto& line : r.lines) all += line + '\n';
  return all + read_file(dir + "/out.flc");
}

RunOptions with(std::vector<std::string> env, std::vector<std::string> wrapper = {},
                std::string dir = {}) {
  RunOptions run;
  run.env = std::move(env);
  run.wrapper = std::move(wrapper);
  run.dir = std::move(dir);
  return run;
}

bool can_pin() {
  return run_tool({"--version"}, with({}, {"taskset", "-c", "0"})).status == 0;
}

// A movie whose frames are all one picture of smooth colour.
std::string still_movie(int width, int height, int frames) {
  Movie m;
  m.frames = frames;
  m.width = width;
  m.height = height;
  const std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  std::string px(row * static_cast<std::size_t>(height), '\0');
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<char>(i / 7 % 256);
  for (int n = 0; n < frames; ++n) m.chunks.push_back(chunk("00db", px));
  return avi(m);
}

// Every mode over the tests' movies, a noisy one and a large one: the bytes of one thread with
// two and three, pinned to one processor, and with the portable pixel routines.
TEST(Threads, SameBytesForAnyCount) {
  const std::string dir = temp_dir();
  write_file(dir + "/noisy.avi", noisy_movie(160, 100, 4));
  // Large enough for three bands of at least 65,536 pixels each; and -large's widest pictures,
  // every pixel changing or none, large enough for two bands, the storage beside the mapping
  // and frames read ahead.
  write_file(dir + "/large.avi", noisy_movie(640, 320, 2));
  write_file(dir + "/wide.avi", noisy_movie(4096, 40, 3));
  write_file(dir + "/still.avi", still_movie(4096, 40, 3));
  const std::vector<std::string> movies = {
      REELMINT_SOURCE_DIR "/samples/clip.avi", REELMINT_SOURCE_DIR "/samples/msvc_clip.avi",
      REELMINT_SOURCE_DIR "/tests/data/ff_bgra.avi", "noisy.avi"};
  const std::vector<std::vector<std::string>> modes = {{},
                                                       {"-best"},
                                                       {"-global"},
                                                       {"-global", "-dither"},
                                                       {"-global", "-dither", "-delta"},
                                                       {"-delta"},
                                                       {"-scenes"},
                                                       {"-scenes", "-dither", "-delta"}};
  std::vector<RunOptions> others = {with({"REELMINT_THREADS=2"}), with({"REELMINT_THREADS=3"}),
                                    with({"REELMINT_THREADS=2", "REELMINT_PORTABLE=1"})};
  if (can_pin()) others.push_back(with({}, {"taskset", "-c", "0"}));
  auto compare = [&](const std::string& movie, const std::vector<std::string>& options) {
    const std::string one = converted(dir, movie, options, with({"REELMINT_THREADS=1"}));
    for (const RunOptions& run : others) {
      EXPECT_TRUE(converted(dir, movie, options, run) == one)
          << movie << " " << options.size() << " options, " << run.env.size() << " settings";
    }
  };
  for (const auto& movie : movies) {
    for (const auto& options : modes) compare(movie, options);
  }
  for (const auto& options : modes) {
    std::vector<std::string> large = options;
    large.push_back("-large");
    for (const char* movie : {"large.avi", "wide.avi", "still.avi"}) compare(movie, large);
  }
}

// A count that is no positive whole number is no count: the processors decide.
TEST(Threads, CountFromTheEnvironment) {
  const struct {
    const char* value;
    int count;
  } cases[] = {{"1", 1}, {"2", 2}, {"7", 7}, {"0", 0}, {"-3", 0}, {"2x", 0}, {"", 0}};
  const int processors = [] {
    unsetenv("REELMINT_THREADS");
    return reelmint::thread_count();
  }();
  EXPECT_GE(processors, 1);
  for (const auto& c : cases) {
    setenv("REELMINT_THREADS", c.value, 1);
    EXPECT_EQ(reelmint::thread_count(), c.count > 0 ? c.count : processors) << c.value;
  }
  unsetenv("REELMINT_THREADS");
}

// Every band runs once, on as many threads as asked (more bands than threads too), and a band's
// failure reaches the caller once all are done.
TEST(Threads, PoolRunsEveryBandAndPassesFailuresOn) {
  reelmint::Workers workers(3);
  EXPECT_EQ(workers.count(), 3);
  for (int bands = 1; bands <= 5; ++bands) {
    std::array<std::atomic<int>, 5> runs{};
    for (int round = 0; round < 50; ++round) workers.run(bands, [&](int b) { ++runs[b]; });
    for (int b = 0; b < 5; ++b) EXPECT_EQ(runs[b], b < bands ? 50 : 0) << bands;
  }
  std::atomic<int> done = 0;
  EXPECT_THROW(workers.run(3,
                           [&](int b) {
                             ++done;
                             if (b == 2) throw std::runtime_error("band");
                           }),
               std::runtime_error);
  EXPECT_EQ(done, 3);
}

// Jobs beside the caller run one at a time in the order started, with a thread or without, and
// a job's failure reaches the caller when it waits.
TEST(Threads, AsideRunsJobsInTurnAndPassesFailuresOn) {
  for (const bool threaded : {false, true}) {
    reelmint::Aside aside(threaded);
    std::vector<int> order;
    for (int k = 0; k < 20; ++k) aside.start([&order, k] { order.push_back(k); });
    aside.wait();
    std::vector<int> want(20);
    std::iota(want.begin(), want.end(), 0);
    EXPECT_EQ(order, want) << threaded;
    aside.start([] { throw std::runtime_error("job"); });
    EXPECT_THROW(aside.wait(), std::runtime_error) << threaded;
    aside.wait();  // thrown once
  }
}

// Bands move so that each takes an even share of what the last run took, a band's cost spread
// evenly over its rows: rows of three times the cost of others take a third of the rows each.
// Every band keeps a few rows whatever the times, and other counts start even again.
TEST(Threads, BalanceEvensTheBandsOut) {
  reelmint::Balance balance;
  balance.fit(2, 120);
  EXPECT_EQ(balance.first(1), 60);
  const auto cost = [](int first, int end) {  // rows from 60 on cost 3
    double sum = 0;
    for (int y = first; y < end; ++y) sum += y < 60 ? 1 : 3;
    return sum;
  };
  for (int run = 0; run < 12; ++run) {
    for (int b = 0; b < 2; ++b) balance.took(b, cost(balance.first(b), balance.first(b + 1)));
    balance.adjust();
  }
  // 60 + 20 rows against 40 rows of cost 3: 120 each.
  EXPECT_NEAR(balance.first(1), 80, 1);
  EXPECT_EQ(balance.first(2), 120);
  balance.fit(3, 120);
  for (int run = 0; run < 12; ++run) {
    balance.took(0, 1);
    balance.took(1, 0);
    balance.took(2, 0);
    balance.adjust();
  }
  EXPECT_EQ(balance.first(1), reelmint::least_rows);
  EXPECT_EQ(balance.first(2), 2 * reelmint::least_rows);
  balance.took(0, 1);
  balance.took(1, -1);  // not known: the bands stay
  balance.took(2, 0);
  balance.adjust();
  EXPECT_EQ(balance.first(1), reelmint::least_rows);
  balance.fit(2, 120);
  EXPECT_EQ(balance.first(1), 60);
}

// Every row of the bands goes to one thread once, whichever threads come to take them: each
// band's own rows from the front, then the others' from their ends; a band whose thread never
// comes is done by the others.
TEST(Threads, StripsGiveEveryRowOnce) {
  reelmint::Balance balance;
  balance.fit(3, 203);
  reelmint::Strips strips;
  for (const int takers : {3, 2, 1}) {
    SCOPED_TRACE(std::to_string(takers) + " takers");
    strips.deal(balance);
    std::vector<std::atomic<int>> taken(203);
    std::vector<std::vector<reelmint::Strips::Strip>> got(static_cast<std::size_t>(takers));
    std::vector<std::thread> threads;
    for (int b = 0; b < takers; ++b) {
      threads.emplace_back([&, b] {
        for (auto s = strips.take(b); s.first < s.end; s = strips.take(b)) {
          got[static_cast<std::size_t>(b)].push_back(s);
          for (int y = s.first; y < s.end; ++y) ++taken[static_cast<std::size_t>(y)];
        }
      });
    }
    for (auto& t : threads) t.join();
    for (std::size_t y = 0; y < taken.size(); ++y) EXPECT_EQ(taken[y], 1) << y;
    for (int b = 0; b < takers; ++b) {
      int front = balance.first(b);
      for (const auto& s : got[static_cast<std::size_t>(b)]) {
        if (!s.own) continue;
        EXPECT_EQ(s.first, front) << b;
        EXPECT_LE(s.end - s.first, reelmint::Strips::rows);
        front = s.end;
      }
    }
  }
}

// -global's first reading counted in bands of rows gives the palette of one thread: over
// pictures of many colours, with weights that make the cells halve while the bands hold counts of
// pictures before, and after clear() while they hold counts.
TEST(Threads, HistogramBandsGiveTheSamePalette) {
  const reelmint::RawLayout raw{1280, 720, 24, true, 0};
  std::vector<std::uint8_t> picture(raw.size());
  std::mt19937 rng(3);
  for (std::size_t i = 0; i < picture.size(); ++i) {
    picture[i] = static_cast<std::uint8_t>(i / 3 % 1280 / 6 + i / 3840 / 4 * (i % 3) + rng() % 16);
  }
  reelmint::Workers workers(3);
  reelmint::ColourStats one, bands;
  bands.share(workers);
  auto same = [&] {
    const reelmint::Palette a = one.palette(), b = bands.palette();
    return a.palcount == b.palcount && a.entry == b.entry;
  };
  for (const std::uint64_t weight : {1, 1, 900, 2000, 1}) {
    one.add(picture.data(), raw, weight);
    bands.add(picture.data(), raw, weight);
    if (weight == 2000) {
      EXPECT_TRUE(same());
    }
    picture[weight % picture.size()] ^= 0x55;
  }
  one.clear();
  bands.clear();
  one.add(picture.data(), raw);
  bands.add(picture.data(), raw);
  EXPECT_TRUE(same());
}

// A stop signal while the threads map, code and read frames removes the temporary file and ends the
// run by that signal; a failure (here the FLC's size limit) leaves nothing either.
TEST(Threads, StopOrFailureLeavesNothing) {
  for (const int wait : {0, 50, 200}) {
    const std::string dir = temp_dir();
    // Large enough that the mapping has two bands: the coding thread and the reading ahead run.
    write_file(dir + "/m.avi", noisy_movie(512, 256, 40));
    Started run = start_tool({"-global", "-dither", "-delta", "m.avi"},
                             with({"REELMINT_THREADS=2"}, {}, dir));
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    kill(run.pid, SIGTERM);
    int status = 0;
    finish(run, &status);
    if (WIFEXITED(status)) continue;  // done before the signal came
    ASSERT_TRUE(WIFSIGNALED(status)) << wait;
    EXPECT_EQ(WTERMSIG(status), SIGTERM) << wait;
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"m.avi"}) << wait;
  }
  const std::string dir = temp_dir();
  write_file(dir + "/m.avi", noisy_movie(512, 256, 6));
  const Result r = run_tool({"-global", "-dither", "m.avi"},
                            with({"REELMINT_THREADS=2", "REELMINT_FLC_LIMIT=100000"}, {}, dir));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(files_in(dir), std::vector<std::string>{"m.avi"});
}

}  // namespace
