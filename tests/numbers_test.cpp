#include "cli/io/numbers.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

using ratiolab::cli::count_steps;
using ratiolab::cli::Refused;

// The count follows the accumulation x = x + step, whose rounding may fall
// short of the step at every value: a range the estimate (to - from) / step
// lets through can still hold more values than allowed, and is refused.
TEST(CountSteps, TheAccumulatedCountStaysWithinTheLimit) {
  struct Case {
    double from, to, step;
    std::size_t most;
    std::size_t count;  // 0: refused
  };
  const Case cases[] = {
      {0, 1, 0.25, 10, 5},
      {0, 1, 0.1, 11, 11},  // 0.1 accumulates to 0.9999999999999999, under 1
      {1, 1.0000000000200004, 2.1e-15, 10000, 0},  // estimate 9524, accumulated 10009
      {1, 1.0000000000200004, 2.1e-15, 20000, 10009},
  };
  for (const Case& c : cases) {
    if (c.count == 0) {
      EXPECT_THROW(count_steps("--step", c.from, c.to, c.step, true, c.most), Refused) << c.to;
    } else {
      EXPECT_EQ(count_steps("--step", c.from, c.to, c.step, true, c.most), c.count) << c.to;
    }
  }
}

}  // namespace
