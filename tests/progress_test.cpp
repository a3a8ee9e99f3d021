#include "cli/io/progress.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <stop_token>

namespace ratiolab::cli {
namespace {

// Beats given by the test one at a time: beat() lets one wait() return and
// comes back once the heartbeat has done its work and waits again, so the
// stream may be read then; no test waits for a clock.
class ManualPacer final : public Pacer {
 public:
  bool wait(std::stop_token stop) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waits_;
    changed_.notify_all();
    if (!changed_.wait(lock, stop, [&] { return given_ > taken_; })) return false;
    ++taken_;
    return true;
  }

  void beat() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return waits_ > given_; });
    ++given_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return waits_ > given_; });
  }

  int waits() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return waits_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  int waits_ = 0;  // calls of wait()
  int given_ = 0;  // beats given
  int taken_ = 0;  // beats a wait() returned
};

std::size_t redraws(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r'));
}

TEST(Progress, ABarIsRedrawnAtEachBeatWhileAValueRuns) {
  ManualPacer pacer;
  std::ostringstream out;
  {
    Progress bar(out, ProgressStyle::bar, "separated", 1, pacer);
    EXPECT_EQ(redraws(out.str()), 1u);
    for (std::size_t beats = 1; beats <= 3; ++beats) {
      pacer.beat();
      EXPECT_EQ(redraws(out.str()), 1 + beats);
    }
    EXPECT_NE(out.str().find("0/1"), std::string::npos) << out.str();
    bar.finished("R=3 consistency=2");
  }
  EXPECT_NE(out.str().find("1/1"), std::string::npos) << out.str();
}

TEST(Progress, LinesAreWrittenForFinishedValuesAndByBeatsThatFindNone) {
  ManualPacer pacer;
  std::ostringstream out;
  const auto lines = [&] {
    const std::string text = out.str();
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  };
  {
    Progress progress(out, ProgressStyle::lines, "separated", 2, pacer);
    EXPECT_EQ(out.str(), "");
    // A beat with no line since the one before writes one; the next beat,
    // which finds that line, does not: at most two beats without a line.
    pacer.beat();
    EXPECT_EQ(lines(), 1u);
    EXPECT_EQ(out.str().rfind("separated 0/2: running (elapsed ", 0), 0u) << out.str();
    pacer.beat();
    EXPECT_EQ(lines(), 1u);
    pacer.beat();
    EXPECT_EQ(lines(), 2u);
    progress.finished("R=3 consistency=2");
    EXPECT_EQ(lines(), 3u);
    EXPECT_NE(out.str().find("\nseparated 1/2: R=3 consistency=2 (elapsed "), std::string::npos)
        << out.str();
    pacer.beat();  // finds the value's line
    EXPECT_EQ(lines(), 3u);
    pacer.beat();
    EXPECT_EQ(lines(), 4u);
    EXPECT_NE(out.str().find("\nseparated 1/2: running"), std::string::npos) << out.str();
    progress.finished("R=4 consistency=1.5");
    pacer.beat();
    pacer.beat();  // all done: no more heartbeats
    EXPECT_EQ(lines(), 5u) << out.str();
  }
}

TEST(Progress, ALongRunAnnouncesItsCostAlsoWhenQuiet) {
  struct Case {
    double seconds;
    std::size_t workers;
    bool quiet;
    bool shown;
  };
  const Case cases[] = {
      {kCostNoticeSeconds * 0.99, 1, false, false},
      {kCostNoticeSeconds, 1, false, true},
      {kCostNoticeSeconds * 4, 4, false, true},
      {kCostNoticeSeconds * 4, 8, false, false},  // half the wall time on twice the workers
      {kQuietCostNoticeSeconds * 0.99, 1, true, false},
      {kQuietCostNoticeSeconds, 1, true, true},
  };
  for (const Case& c : cases) {
    const auto notice = cost_notice("separated", c.seconds, c.workers, c.quiet, "SIZE");
    EXPECT_EQ(notice.has_value(), c.shown) << c.seconds << " s on " << c.workers;
    if (notice) {
      EXPECT_EQ(notice->rfind("separated: this run may take up to about " +
                                  format_duration(c.seconds / c.workers) + " on " +
                                  std::to_string(c.workers) + " worker",
                              0),
                0u)
          << *notice;
      EXPECT_NE(notice->find("(SIZE; about " + format_duration(c.seconds) + " on one core)"),
                std::string::npos)
          << *notice;
    }
  }
}

}  // namespace
}  // namespace ratiolab::cli
