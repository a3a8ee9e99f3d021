#include "ratiolab/tightening.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ratiolab/certified.hpp"
#include "ratiolab/ratio_profile.hpp"
#include "ratiolab/smooth_sequence.hpp"

namespace ratiolab {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kEps = 1e-6;  // build tight's default tolerance

void expect_same_intervals(const Sequence& a, const Sequence& b) {
  ASSERT_EQ(a.intervals.size(), b.intervals.size());
  for (std::size_t i = 0; i < a.intervals.size(); ++i) {
    EXPECT_EQ(a.intervals[i].lower, b.intervals[i].lower) << i;
    EXPECT_EQ(a.intervals[i].upper, b.intervals[i].upper) << i;
  }
}

// The proven supremum of range j with gap g (as Narrowing numbers them) at x.
double proven_top_with_gap(double R, std::vector<double> parameters, std::vector<double> gaps,
                           std::size_t g, double x, std::size_t j) {
  (g == 0 ? parameters[1] : gaps[g - 1]) = x;
  const Sequence s = separated_sequence(R, parameters, gaps);
  const Interval& range = s.robustness_ranges.at(j).first;
  return certified_sup(s, range.lower, range.upper).hi;
}

// Random parameters from the front's search box, for the bounds a user
// builds for: every construction the model accepts comes out with exact
// robustness at most R, narrowed as little as the doubles allow, and is
// the separated strategy of its parameters and gaps.
TEST(Tightening, StrategiesBuiltForRAreAtMostR) {
  std::mt19937_64 rng(2104);
  std::uniform_real_distribution<double> prefix(1, 5);
  std::uniform_real_distribution<double> width(1e-4, 2);
  int built = 0;
  int narrowed = 0;
  for (const double R : {3.5, 4.0, 4.504}) {
    for (std::size_t k = 1; k <= 3; ++k) {
      for (int trial = 0; trial < 400; ++trial) {
        std::vector<double> P{prefix(rng), width(rng)};
        for (std::size_t i = 0; i < k; ++i) P.push_back(width(rng));
        TightSeparatedResult construction;
        try {
          construction = tight_separated_construction(R, P, kEps);
        } catch (const std::invalid_argument&) {
          continue;  // refused by the model: above R from the start
        }
        ++built;
        SCOPED_TRACE(::testing::Message() << "R " << R << " k " << k << " trial " << trial);
        const BoundedTightStrategy held = hold_to_bound(R, P, construction);
        ASSERT_LE(held.robustness.hi, R);
        const RatioProfile profile(held.sequence);
        EXPECT_LE(guaranteed_sup(profile, held.sequence.robustness_ranges).value, R);
        expect_same_intervals(held.sequence,
                              separated_sequence(R, held.parameters, held.gaps));
        if (held.narrowed.empty()) {
          expect_same_intervals(held.sequence, construction.sequence);
          EXPECT_EQ(held.gaps, construction.gaps);
          continue;
        }
        ++narrowed;
        for (const Narrowing& n : held.narrowed) {
          EXPECT_NE(n.gap, 1u) << "the construction's first gap controls no robustness range";
          EXPECT_LT(n.to, n.from);
          EXPECT_GE(n.to, 0);
          EXPECT_GT(n.excess, 0);
        }
        // The widest gap within R: one double wider and the range it
        // controls is above R again.
        if (narrowed <= 5) {
          const Narrowing& last = held.narrowed.back();
          EXPECT_GT(proven_top_with_gap(R, held.parameters, held.gaps, last.gap,
                                        std::nextafter(last.to, kInf), last.gap - 1),
                    R);
        }
      }
    }
  }
  // The construction's tolerance does let strategies pass R: the draw shows it.
  EXPECT_GT(built, 20);
  EXPECT_GT(narrowed, 10);

}

// The k = 1 front point at R = 4.5041536...: its prefix, which no gap of the
// construction reaches, exceeds R at the end of its second bid; the prefix
// gap b is narrowed, and the later ranges stay within R.
TEST(Tightening, APrefixAboveTheBoundNarrowsThePrefixGap) {
  const double R = 4.504153630288486;
  const std::vector<double> P = {1.507344693119321, 0.516683532242664, 0.00010386295611033004};
  const BoundedTightStrategy held = bounded_tight_construction(R, P, 1e-4);
  ASSERT_EQ(held.narrowed.size(), 1u);
  const Narrowing& n = held.narrowed.front();
  EXPECT_EQ(n.gap, 0u);
  EXPECT_EQ(n.from, P[1]);
  EXPECT_EQ(held.parameters[1], n.to);
  EXPECT_NEAR(n.excess, 2.65e-7, 1e-9);
  EXPECT_NEAR(n.from - n.to, 6.94e-8, 1e-9);
  EXPECT_LE(held.robustness.hi, R);
  // Only b moved.
  EXPECT_EQ(held.parameters[0], P[0]);
  EXPECT_EQ(held.parameters[2], P[2]);
}

// A strategy whose last separated interval exceeds the bound with every gap
// at 0 (the construction refuses to start from it) cannot be held to it: no
// gap comes after that interval. That is refused, never printed as if it
// kept the bound; so is a strategy that is not the one of its parameters.
TEST(Tightening, RefusesWhereNoGapCanHoldTheBound) {
  const std::vector<double> P = {1, 0.2, 2};
  const TightSeparatedResult start{separated_sequence(4, P, {0.0}), {0.0}};
  try {
    hold_to_bound(4, P, start);
    FAIL() << "held to 4";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(
                  "the tight strategy for 4 exceeds it on separated interval 1 (proven "
                  "supremum up to 4.09"),
              std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("no gap controls it"), std::string::npos) << e.what();
  }
  EXPECT_THROW(hold_to_bound(3.9, P, start), std::invalid_argument);
}

}  // namespace
}  // namespace ratiolab
