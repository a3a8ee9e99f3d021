#include "cli/io/progress.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

namespace ratiolab::cli {
namespace {

// The stream is read under no lock, so each test reads it after the Progress
// has ended or through a copy taken while the heartbeat is waiting.
TEST(Progress, ABarIsRedrawnWhileAValueRunsAndLinesAreNot) {
  std::ostringstream bar_out;
  {
    Progress bar(bar_out, ProgressStyle::bar, "separated", 1);
    // A redraw is due every kHeartbeat; three of them leave room for a slow machine.
    std::this_thread::sleep_for(3 * kHeartbeat + std::chrono::milliseconds(100));
    bar.finished("R=3 consistency=2");
  }
  const std::string drawn = bar_out.str();
  EXPECT_GE(std::count(drawn.begin(), drawn.end(), '\r'), 3) << drawn;
  EXPECT_NE(drawn.find("0/1"), std::string::npos);
  EXPECT_NE(drawn.find("1/1"), std::string::npos);

  std::ostringstream lines_out;
  {
    Progress lines(lines_out, ProgressStyle::lines, "separated", 1);
    std::this_thread::sleep_for(2 * kHeartbeat);
    EXPECT_EQ(lines_out.str(), "");
    lines.finished("R=3 consistency=2");
  }
  EXPECT_EQ(lines_out.str().rfind("separated 1/1: R=3 consistency=2 (elapsed ", 0), 0u)
      << lines_out.str();
}

}  // namespace
}  // namespace ratiolab::cli
