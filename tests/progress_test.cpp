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

TEST(Progress, LinesAreWrittenOnlyForFinishedValues) {
  ManualPacer pacer;
  std::ostringstream out;
  {
    Progress lines(out, ProgressStyle::lines, "separated", 1, pacer);
    EXPECT_EQ(out.str(), "");
    lines.finished("R=3 consistency=2");
  }
  EXPECT_EQ(out.str().rfind("separated 1/1: R=3 consistency=2 (elapsed ", 0), 0u) << out.str();
  EXPECT_EQ(out.str().find('\n'), out.str().size() - 1) << out.str();
  // No heartbeat ever ran: its first act would have been to wait for a beat.
  EXPECT_EQ(pacer.waits(), 0);
}

}  // namespace
}  // namespace ratiolab::cli
