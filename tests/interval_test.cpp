#include "ratiolab/interval.hpp"

#include <gtest/gtest.h>

#include "support/plain_formulas.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ratiolab {
namespace {

// The factored form and the plain difference of exponentials agree to a few ulps.
constexpr double kFewUlps = 1e-13;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

using ratiolab::testing::plain_integral;

TEST(Interval, DeterministicExactlyWhenTheBoundsCompareEqual) {
  struct Case {
    double a, b;
    bool deterministic;
  };
  const Case cases[] = {
      {2, 2, true},
      {2, 3, false},
      {3, 2, false},  // kept in the order given, negative width
      {kNaN, kNaN, false},
  };
  for (const Case& c : cases) {
    const Interval iv(c.a, c.b);
    EXPECT_EQ(iv.deterministic, c.deterministic) << c.a << ", " << c.b;
    if (!std::isnan(c.a)) {
      EXPECT_EQ(iv.lower, c.a);
      EXPECT_EQ(iv.upper, c.b);
    }
  }
  const Interval point(5);
  const Interval pair(5, 5);
  EXPECT_EQ(point.deterministic, pair.deterministic);
  EXPECT_EQ(point.lower, pair.lower);
  EXPECT_EQ(point.upper, pair.upper);
}

TEST(Interval, PointBidCostsItsWholePriceAndReachesItsOwnPosition) {
  const Interval bid(0);
  EXPECT_EQ(bid.total_cost(), 1);
  EXPECT_EQ(bid.integral(0.25, 0.75), 0.5);
  EXPECT_EQ(bid.stochastic_limit(0), 0) << "a target at the bid is reached";
  EXPECT_EQ(bid.stochastic_limit(-1), 0);
  EXPECT_EQ(bid.stochastic_limit(std::numeric_limits<double>::denorm_min()), 1);
  EXPECT_EQ(Interval(1).total_cost(), std::exp(1.0));
}

TEST(Interval, RandomizedLimitIsTheLevelOfTheTargetUnclampedBelow) {
  const Interval bid(0, 2);
  struct Case {
    double x, level;
  };
  const Case cases[] = {{1, 0.5}, {2, 1}, {3, 1}, {-1, -0.5}};
  for (const Case& c : cases) {
    EXPECT_EQ(bid.stochastic_limit(c.x), c.level) << "x = " << c.x;
  }
  // A reversed interval goes through the same formula.
  EXPECT_EQ(Interval(3, 2).stochastic_limit(1), 2);
  EXPECT_EQ(Interval(3, 2).stochastic_limit(2.5), 1);
}

TEST(Interval, TotalCostUsesTheFactoredFormBitForBit) {
  // On [0.1, 0.2] the factored form differs in the last bits from both
  // (e^upper - e^lower) / d and e^lower * ((e^d - 1) / d).
  const Interval bid(0.1, 0.2);
  const double d = bid.upper - bid.lower;
  const double E = std::exp(bid.lower);
  const double difference = std::exp(1 * d) - std::exp(0 * d);
  const double factored = E * difference / d;
  ASSERT_NE(factored, (std::exp(bid.upper) - std::exp(bid.lower)) / d);
  ASSERT_NE(factored, E * (difference / d));
  EXPECT_EQ(bid.total_cost(), factored);
  EXPECT_EQ(bid.integral(0, 1), factored);

  // With lower = 0, E is exactly 1 and the factored form is (e^2 - 1) / 2.
  EXPECT_EQ(Interval(0, 2).total_cost(), (std::exp(2.0) - 1) / 2);
}

TEST(Interval, IntegralIsZeroOnAnEmptyLevelRangeAndWholeAtZeroToOne) {
  const Interval intervals[] = {Interval(0), Interval(0, 2), Interval(3, 2), Interval(-0.7, 0.9)};
  for (const Interval& iv : intervals) {
    EXPECT_EQ(iv.integral(0.4, 0.4), 0) << iv.lower << ", " << iv.upper;
    EXPECT_EQ(iv.integral(0, 1), iv.total_cost()) << iv.lower << ", " << iv.upper;
  }
  // Partial levels, in the order e^lower * (e^(b d) - e^(a d)) / d.
  const Interval bid(-0.7, 0.9);
  const double d = 0.9 - -0.7;
  EXPECT_EQ(bid.integral(0.2, 0.9), std::exp(-0.7) * (std::exp(0.9 * d) - std::exp(0.2 * d)) / d);
  // Reversed interval: negative width, positive cost e^3 - e^2.
  EXPECT_NEAR(Interval(3, 2).total_cost(), std::exp(3.0) - std::exp(2.0), kFewUlps);
}

TEST(Interval, CostsMatchThePlainFormulaBitForBit) {
  // Level 0 skips e^(0 d) where it is exactly 1; everything else must be
  // evaluated as written, NaN and infinite widths included.
  const Interval intervals[] = {
      Interval(0),         Interval(-3.25),       Interval(0.1, 0.2),   Interval(-0.7, 0.9),
      Interval(3, 2),      Interval(-1e-300, 0),  Interval(5, 5 + 1e-12), Interval(1, 700),
      Interval(0, kInf),   Interval(-kInf, 0),    Interval(kNaN, 1),    Interval(2, kNaN),
      Interval(-kInf, kInf), Interval(1e-320, 2e-320)};
  const double levels[] = {0, -0.0, 1, 0.25, 0.5, 1e-300, -0.5, 2, kNaN, kInf, 0.999999999};
  for (const Interval& iv : intervals) {
    const double exp_lower = std::exp(iv.lower);
    EXPECT_EQ(bits(iv.total_cost()), bits(iv.deterministic ? std::exp(iv.lower) : plain_integral(iv, 0, 1)))
        << iv.lower << ", " << iv.upper;
    for (const double a : levels) {
      for (const double b : levels) {
        const std::uint64_t expected = bits(plain_integral(iv, a, b));
        EXPECT_EQ(bits(iv.integral(a, b)), expected)
            << iv.lower << ", " << iv.upper << " from " << a << " to " << b;
        EXPECT_EQ(bits(iv.integral(a, b, exp_lower)), expected)
            << iv.lower << ", " << iv.upper << " from " << a << " to " << b;
      }
    }
  }
}

}  // namespace
}  // namespace ratiolab
