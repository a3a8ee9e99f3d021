#include "numerics/steps.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

namespace ratiolab {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Whether x + step leaves x in place for some x among the first thousand
// values of the loop or the thousand doubles just below last.
bool stalls(double first, double last, double step) {
  double x = first;
  for (int i = 0; i < 1000 && x <= last; ++i, x = x + step) {
    if (!(x + step > x)) return true;
  }
  x = last;
  for (int i = 0; i < 1000 && x >= first; ++i, x = std::nextafter(x, first - 1)) {
    if (!(x + step > x)) return true;
  }
  return false;
}

TEST(StepAdvances, RefusesEveryStepThatWouldStallAndAcceptsTheOthers) {
  const double one_up = std::nextafter(1.0, 2.0);  // 1 + 2^-52: last bit odd
  const double half_spacing_at_one = std::ldexp(1.0, -53);
  struct Case {
    const char* name;
    double first, last, step;
    bool advances;
  };
  const Case cases[] = {
      // 1 + 2^-53 ties at 1 (even: stays); at 1 + 2^-52 (odd) it rounds up,
      // which is all an end-only test looked at.
      {"tie at the smaller end", 1, one_up, half_spacing_at_one, false},
      {"tie at e's spacing", 2.718281828459045, 2.718281828459046, std::ldexp(1.0, -52), false},
      {"just above the tie", 1, one_up, std::nextafter(half_spacing_at_one, 1.0), true},
      {"below the spacing at the larger end", 0, 1e16, 0.5, false},
      {"the spacing at the larger end", 1e16 - 64, 1e16, 2, true},
      {"negative range: tie at the end farthest from 0", -4, -2, std::ldexp(1.0, -52), false},
      {"negative range: above the tie", -4, -2, std::ldexp(1.0, -51), true},
      {"zero", 0, 1, 0, false},
      {"negative", 0, 1, -0.1, false},
      {"NaN step", 0, 1, kNaN, false},
      {"infinite end", 0, kInf, 1, false},
      {"NaN end", kNaN, 1, 1, false},
      {"below half the spacing at the largest double", 0, std::numeric_limits<double>::max(),
       1e291, false},
      {"ordinary", 0, 10, 0.01, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(step_advances(c.first, c.last, c.step), c.advances) << c.name;
    if (c.advances) {
      EXPECT_FALSE(stalls(c.first, c.last, c.step)) << c.name;
    }
  }
  EXPECT_TRUE(stalls(1, one_up, half_spacing_at_one)) << "the tie does stall the loop";
}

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
    std::string problem;
    const auto count = count_steps(c.from, c.to, c.step, true, c.most, &problem);
    if (c.count == 0) {
      EXPECT_FALSE(count) << c.to;
      EXPECT_EQ(problem, "the step 2.1e-15 gives more than 10000 values");
    } else {
      EXPECT_EQ(count, c.count) << c.to << ": " << problem;
    }
  }
}

TEST(CountSteps, RefusalsSayWhy) {
  struct Case {
    double from, to, step;
    const char* problem;
  };
  const Case cases[] = {
      {0, 1, 0, "the step must be positive, got 0"},
      {0, 1, kNaN, "the step must be positive, got nan"},
      {0, 1, 1e-300, "the step 1e-300 gives more than 100 values"},
      {1, std::nextafter(1.0, 2.0), std::ldexp(1.0, -53),
       "the step 1.1102230246251565e-16 is too small to move from 1.0000000000000002"},
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_FALSE(count_steps(c.from, c.to, c.step, false, 100, &problem)) << c.problem;
    EXPECT_EQ(problem, c.problem);
  }
  // An empty loop needs no step check beyond its sign.
  EXPECT_EQ(count_steps(2, 1, 1e-300, true, 100, nullptr), std::size_t{0});
  EXPECT_EQ(count_steps(1, 1, 1e-300, false, 100, nullptr), std::size_t{0});
}

}  // namespace
}  // namespace ratiolab
