#include "ratiolab/certified.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ratiolab/bidding_functions.hpp"
#include "ratiolab/lambert_w.hpp"
#include "ratiolab/ratio_profile.hpp"
#include "support/random_strategies.hpp"
#include "support/ratio_reference.hpp"

namespace ratiolab {
namespace {

constexpr double kE = 2.718281828459045;
constexpr double kInf = std::numeric_limits<double>::infinity();
// A tight enclosure is a few ulps wide: this many relative units at most.
constexpr double kTightWidth = 1e-15;
// lambert_w, and ybot and ytop on it, agree with W to this relative error
// away from the branch point.
constexpr double kLambertAccuracy = 1e-14;
// contiguous_ratio solves its cost equation by bisection to 1e-12.
constexpr double kDichotomyAccuracy = 1e-11;

// Distance from x to the enclosure, relative to |x|.
double relative_miss(const Enclosure& e, double x) {
  // A value inside counts as exact, so a tolerance measures only what lies beyond the nearer end.
  if (e.contains(x)) {
    return 0;
  }
  // For the enclosure 2 to 3 and x = 4 this is min(2, 1) / 4 = 0.25. Zero outside the enclosure
  // divides by zero and gives infinity, which fails any finite tolerance.
  return std::min(std::abs(x - e.lo), std::abs(x - e.hi)) / std::abs(x);
}

// The ASSERT returns from this helper only and the calling test goes on, so a caller that must
// stop has to ask HasFatalFailure. The width is scaled by the end larger in magnitude; an
// enclosure of exactly 0 passes as 0 <= 0.
void expect_tight(const Enclosure& e) {
  ASSERT_LE(e.lo, e.hi);
  EXPECT_LE(e.width(), kTightWidth * std::max(std::abs(e.lo), std::abs(e.hi)))
      << e.lo << " " << e.hi;
}

// ---- Closed forms ----

struct ClosedFormCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and made of
  // characters GoogleTest accepts there.
  const char* name;
  // Both computations are stored as calls, so they run inside the test that reports on them and
  // not while the table is built.
  std::function<Enclosure()> certified;
  std::function<double()> model;
  double known;       // a 30-digit reference (mpmath), rounded to double; or NaN
  double tolerance;   // of the model's double against the enclosure
};

class ClosedForm : public ::testing::TestWithParam<ClosedFormCase> {};

TEST_P(ClosedForm, EnclosureIsTightAndHoldsTheModelWithinItsAccuracy) {
  const ClosedFormCase& c = GetParam();
  const Enclosure e = c.certified();
  expect_tight(e);
  // Rounding the reference to double moves it by up to 1.1e-16 relative, so it may fall just
  // outside an enclosure that holds the true value; 2e-16 leaves room for that.
  if (!std::isnan(c.known)) {
    EXPECT_LE(relative_miss(e, c.known), 2e-16) << e.lo << " " << e.hi;
  }
  EXPECT_LE(relative_miss(e, c.model()), c.tolerance);
}

// Both Lambert routines take 1 for the lower branch: in WMinus1AtMinusTenth, w = -3.577 solves w *
// e^w = -0.1. NAN as the reference leaves the model as the case's only comparison. The tolerance
// follows the model's method: kDichotomyAccuracy where contiguous_ratio bisects, kLambertAccuracy
// where it goes through Lambert W.
INSTANTIATE_TEST_SUITE_P(
    Certified, ClosedForm,
    ::testing::Values(
        ClosedFormCase{"W0At1", [] { return certified_lambert_w(1, 0); },
                       [] { return lambert_w(1, 0, 0); }, 0.5671432904097838, kLambertAccuracy},
        ClosedFormCase{"WMinus1AtMinusTenth", [] { return certified_lambert_w(-0.1, 1); },
                       [] { return lambert_w(-0.1, 1, 0); }, -3.5771520639572976,
                       kLambertAccuracy},
        ClosedFormCase{"W0Large", [] { return certified_lambert_w(1e6, 0); },
                       [] { return lambert_w(1e6, 0, 0); }, NAN, kLambertAccuracy},
        ClosedFormCase{"WMinus1Tiny", [] { return certified_lambert_w(-1e-100, 1); },
                       [] { return lambert_w(-1e-100, 1, 0); }, -235.72115887568532,
                       kLambertAccuracy},
        ClosedFormCase{"Ybot3", [] { return certified_ybot(3); }, [] { return ybot(3); },
                       0.661316811327167, kLambertAccuracy},
        ClosedFormCase{"Ytop3", [] { return certified_ytop(3); }, [] { return ytop(3); },
                       1.6153489507841584, kLambertAccuracy},
        ClosedFormCase{"Ybot50", [] { return certified_ybot(50); }, [] { return ybot(50); },
                       NAN, kLambertAccuracy},
        // Below R0 through the cost equation, above it ybot + 1.
        ClosedFormCase{"Contiguous3", [] { return certified_contiguous_ratio(3); },
                       [] { return contiguous_ratio(3); }, NAN, kDichotomyAccuracy},
        ClosedFormCase{"Contiguous4", [] { return certified_contiguous_ratio(4); },
                       [] { return contiguous_ratio(4); }, 1.464405120580622, kLambertAccuracy},
        ClosedFormCase{"Contiguous10", [] { return certified_contiguous_ratio(10); },
                       [] { return contiguous_ratio(10); }, 1.2795519961468256,
                       kLambertAccuracy},
        ClosedFormCase{"ContiguousNearR0", [] { return certified_contiguous_ratio(3.0253); },
                       [] { return contiguous_ratio(3.0253); }, NAN, kDichotomyAccuracy}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Certified, ClosedFormsRefuseArgumentsOutsideTheirDomain) {
  // Below -1/e; at or above 0 on the lower branch; the double nearest e is
  // below e, so the bound e itself has no solution.
  EXPECT_THROW(certified_lambert_w(-0.36787944117144233, 0), std::invalid_argument);
  EXPECT_THROW(certified_lambert_w(-0.4, 1), std::invalid_argument);
  EXPECT_THROW(certified_lambert_w(0, 1), std::invalid_argument);
  EXPECT_THROW(certified_lambert_w(NAN, 0), std::invalid_argument);
  for (const double x : {kE, 2.0, -1.0, std::nan("")}) {
    EXPECT_THROW(certified_ybot(x), std::invalid_argument) << x;
    EXPECT_THROW(certified_ytop(x), std::invalid_argument) << x;
    EXPECT_THROW(certified_contiguous_ratio(x), std::invalid_argument) << x;
  }
  // Just above -1/e both branches are near -1.
  const Enclosure w0 = certified_lambert_w(-0.3678794411714423, 0);
  const Enclosure w1 = certified_lambert_w(-0.3678794411714423, 1);
  // The argument is about 4.3e-17 above -1/e. Near the branch point W is about -1 plus or minus
  // sqrt(2(1 + e*y)), so the branches lie only some 1.5e-8 either side of -1, and the strict
  // bounds need enclosures narrow enough to tell them apart.
  EXPECT_GT(w0.lo, -1);
  EXPECT_LT(w1.hi, -1);
  EXPECT_GT(w1.lo, -1.0001);
}

// ---- The ratio ----

Sequence from(const std::vector<Interval>& bids) {
  Sequence s;
  for (const Interval& iv : bids) {
    s.add_interval(iv);
  }
  return s;
}

// The expected values follow from carrying the unit spacing on below 0. At target 1 the cost is e
// + 1 + 1/e + ... = e^2/(e-1), and divided by e^1 that is e/(e-1), about 1.582. Just above 1 the
// bid at 2 is paid as well, which gives e^2/(e-1), about 4.300.
TEST(Certified, WorkedCasesOfTheRatio) {
  Sequence points = from({Interval(0), Interval(1), Interval(2)});
  const Enclosure sup = certified_sup(points, 0, 2);
  const Enclosure inf = certified_inf(points, 0, 2);
  expect_tight(sup);
  expect_tight(inf);
  // The expected value is itself computed in doubles from a rounded e, hence a wider tolerance
  // than for a single rounded constant.
  EXPECT_LE(relative_miss(sup, kE * kE / (kE - 1)), 4e-16);
  EXPECT_LE(relative_miss(inf, kE / (kE - 1)), 4e-16);
  // At a bid the first cost only; the limit just above is not a value.
  EXPECT_LE(relative_miss(certified_ratio(points, 1), kE / (kE - 1)), 4e-16);

  // Randomized bids that meet end to end give a constant ratio of e, so supremum, infimum and a
  // single value have to coincide.
  Sequence touching = from({Interval(0, 1), Interval(1, 2)});
  for (const Enclosure& e :
       {certified_sup(touching, 0, 1), certified_inf(touching, 0, 1), certified_ratio(touching, 0.3)}) {
    expect_tight(e);
    EXPECT_LE(relative_miss(e, kE), 2e-16);
  }

  const Enclosure infinite = certified_sup(from({Interval(0), Interval(0, 1), Interval(2)}), 0, 2);
  // Both ends are infinite here. A plain hi - lo would be NaN, so width() has to give 0 for this
  // case in its own right.
  EXPECT_EQ(infinite.lo, kInf);
  EXPECT_EQ(infinite.width(), 0);
}

// The refused ranges start below the first bid, run backwards, or ask for a target beyond the last
// bid. The exception type matters too: a single bid is out_of_range, an empty sequence
// invalid_argument.
TEST(Certified, RefusesAsTheProfileDoes) {
  Sequence s = from({Interval(0), Interval(1), Interval(2)});
  EXPECT_THROW(certified_sup(s, -1, 1), std::invalid_argument);
  EXPECT_THROW(certified_inf(s, 1.5, 1), std::invalid_argument);
  EXPECT_THROW(certified_ratio(s, 3), std::invalid_argument);
  EXPECT_THROW(certified_sup(from({Interval(0, 1)}), 0, 0), std::out_of_range);
  EXPECT_THROW(certified_sup(Sequence(), 0, 0), std::invalid_argument);
}

TEST(Certified, RangeListsTakeTheOuterExtreme) {
  Sequence s = from({Interval(0), Interval(0.1727), Interval(2.093), Interval(2.5)});
  const std::vector<RangeEntry> ranges{{Interval(0, 1), true}, {Interval(1, 2.5), true}};
  const Enclosure sup = certified_sup(s, ranges);
  const Enclosure inf = certified_inf(s, ranges);
  // Exact equality is meant: the outer end for a list must be one of the ends found range by
  // range, with no extra rounding.
  EXPECT_EQ(sup.hi, std::max(certified_sup(s, 0, 1).hi, certified_sup(s, 1, 2.5).hi));
  EXPECT_EQ(inf.lo, std::min(certified_inf(s, 0, 1).lo, certified_inf(s, 1, 2.5).lo));
  const RatioProfile profile(s);
  const Extreme exact = profile.sup(ranges);
  // The profile's value need not lie inside the enclosure, only within its own reported error of
  // it.
  EXPECT_TRUE(sup.lo - exact.error <= exact.value && exact.value <= sup.hi + exact.error);
  EXPECT_THROW(certified_sup(s, std::vector<RangeEntry>{}), std::invalid_argument);
}

// Narrow randomized bids cost compute_ratio accuracy as 1 / width; the
// profile's extremes do not inherit it: their bound stays a few tens of
// ulps and holds against the enclosure, while the samples of compute_ratio
// at the same targets are off by far more.
TEST(Certified, NarrowBidsKeepTheExtremesAccurate) {
  Sequence s = from({Interval(0, 1e-7), Interval(1, 1 + 1e-7), Interval(2, 2.5),
                     Interval(3, 3 + 1e-6), Interval(4)});
  const RatioProfile profile(s);
  const Extreme sup = profile.sup(0, 4);
  const Extreme inf = profile.inf(0, 4);
  EXPECT_LT(sup.error, 1e-14 * sup.value);
  EXPECT_LT(inf.error, 1e-14 * inf.value);
  const Enclosure proven_sup = certified_sup(s, 0, 4);
  const Enclosure proven_inf = certified_inf(s, 0, 4);
  expect_tight(proven_sup);
  EXPECT_TRUE(proven_sup.lo - sup.error <= sup.value && sup.value <= proven_sup.hi + sup.error);
  EXPECT_TRUE(proven_inf.lo - inf.error <= inf.value && inf.value <= proven_inf.hi + inf.error);
  double worst_sample = 0;
  for (const double x : testing::sample_targets(s, 0, 4, 2000)) {
    worst_sample = std::max(worst_sample, relative_miss(certified_ratio(s, x), s.compute_ratio(x)));
  }
  EXPECT_GT(worst_sample, 1e-11);
}

// On random strategies the enclosures are tight, hold the profile's
// extremes within their error, and bound every compute_ratio sample.
TEST(Certified, EnclosuresHoldTheDoubleExtremesAndEverySample) {
  // The fixed seed makes a failing trial repeatable. One generator serves all three kinds, so
  // adding a draw anywhere changes the trials after it.
  std::mt19937_64 rng(1612);
  for (const auto kind : {testing::StrategyKind::points, testing::StrategyKind::randomized,
                          testing::StrategyKind::mixed}) {
    for (int trial = 0; trial < 25; ++trial) {
      Sequence s = testing::random_strategy(rng, kind);
      const RatioProfile profile(s);
      const auto [a, b] = testing::random_range(rng, s);
      SCOPED_TRACE(::testing::Message() << "trial " << trial << " range " << a << " " << b);
      const Extreme sup = profile.sup(a, b);
      const Extreme inf = profile.inf(a, b);
      const Enclosure proven_sup = certified_sup(s, a, b);
      const Enclosure proven_inf = certified_inf(s, a, b);
      expect_tight(proven_sup);
      expect_tight(proven_inf);
      // The error widens the enclosure on both sides, because the profile's double may miss the
      // true extreme in either direction.
      ASSERT_LE(proven_sup.lo - sup.error, sup.value);
      ASSERT_LE(sup.value, proven_sup.hi + sup.error);
      ASSERT_LE(proven_inf.lo - inf.error, inf.value);
      ASSERT_LE(inf.value, proven_inf.hi + inf.error);
      for (const double x : testing::sample_targets(s, a, b, 200)) {
        const double r = s.compute_ratio(x);
        // Samples are rounded doubles as well, so they get the same slack as the extreme on their
        // side.
        ASSERT_LE(r, proven_sup.hi + sup.error) << x;
        ASSERT_GE(r, proven_inf.lo - inf.error) << x;
      }
      // The value at the extreme's target, proven, agrees with the sample there.
      if (sup.attained) {
        const Enclosure at = certified_ratio(s, sup.target);
        ASSERT_LE(at.lo - sup.error, sup.value);
        ASSERT_LE(sup.value, at.hi + sup.error);
      }
      // Catches a fatal failure raised inside a helper such as expect_tight, which would otherwise
      // let the remaining trials run and repeat it.
      if (::testing::Test::HasFatalFailure()) {
        return;
      }
    }
  }
}

// ---- The guaranteed extremes ----

using testing::ulp;

// Distance from x to the enclosure, in ulps of x.
double ulps_outside(const Enclosure& e, double x) {
  return relative_miss(e, x) * std::abs(x) / ulp(x);
}

// The extremes printed as exact, against the table of hostile strategies
// (mpmath at 60 digits): within 4 ulps of the true value, with an honest
// error beside it, reached where the table says.
TEST(Guaranteed, HostileStrategiesWithinFourUlpsOfTheReference) {
  const testing::ReferenceTable table =
      testing::read_reference_table(RATIOLAB_RATIO_EXTREMES_TABLE);
  ASSERT_FALSE(table.extremes.empty());
  for (const testing::ReferenceExtreme& r : table.extremes) {
    SCOPED_TRACE(testing::label(r));
    const RatioProfile profile(table.strategies.at(r.strategy));
    const Extreme e = r.sup ? guaranteed_sup(profile, r.a, r.b) : guaranteed_inf(profile, r.a, r.b);
    EXPECT_LE(testing::ulps_from(e.value, r.value), 4);
    testing::expect_meets_reference(e, r);
  }
}

// Trials of the property test below; RATIOLAB_PROPERTY_TRIALS=N asks for N.
int property_trials() {
  const char* asked = std::getenv("RATIOLAB_PROPERTY_TRIALS");
  return asked != nullptr ? std::max(1, std::atoi(asked)) : 400;
}

// The profile's bound on hostile strategies: about a hundred ulps at most
// (bids a few ulps wide), where it does not fall back on the ball arithmetic.
constexpr double kHostileBoundUlps = 256;

// Seeded random strategies, the ordinary ones and hostile ones (narrow and
// wide widths and gaps, positions near +-700): the guaranteed value lies
// within 4 ulps of the enclosure (in it, to the last bit, when the ball
// arithmetic gave it) with its error, the profile's double within its own
// bound of it, that bound small, and the ratio at the target of a reached
// extreme is the value.
TEST(Guaranteed, PrintedValueLiesInTheEnclosureOnRandomStrategies) {
  std::mt19937_64 rng(2112);
  const int trials = property_trials();
  for (int trial = 0; trial < trials; ++trial) {
    const int kind = trial % 4;
    Sequence s = kind == 3
                     ? testing::hostile_strategy(rng)
                     : testing::random_strategy(rng, static_cast<testing::StrategyKind>(kind));
    const RatioProfile profile(s);
    const auto [a, b] = testing::random_range(rng, s);
    SCOPED_TRACE(::testing::Message() << "trial " << trial << " range " << a << " " << b);
    for (const bool sup : {true, false}) {
      const Extreme double_extreme = sup ? profile.sup(a, b) : profile.inf(a, b);
      const Extreme e = sup ? guaranteed_sup(profile, a, b) : guaranteed_inf(profile, a, b);
      const Enclosure proven = sup ? certified_sup(s, a, b) : certified_inf(s, a, b);
      ASSERT_LE(ulps_outside(proven, e.value), 4);
      ASSERT_LE(relative_miss(proven, e.value) * std::abs(e.value), e.error);
      ASSERT_LE(relative_miss(proven, double_extreme.value) * std::abs(double_extreme.value),
                double_extreme.error);
      ASSERT_LE(double_extreme.error, kHostileBoundUlps * ulp(double_extreme.value));
      if (e.attained) {
        ASSERT_LE(ulps_outside(certified_ratio(s, e.target), e.value), 4) << e.target;
      }
    }
  }
}

// The enclosures of a profile's running costs, made once and shared by its
// calls, give the bits of the pass over every bid: on each range of the
// hostile table and on random ranges of random strategies, alone and as
// range lists. Those of another profile are refused.
TEST(Guaranteed, CostEnclosuresGiveTheSameBits) {
  const auto same = [](const Extreme& shared, const Extreme& alone) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(shared.value), std::bit_cast<std::uint64_t>(alone.value));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(shared.error), std::bit_cast<std::uint64_t>(alone.error));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(shared.target),
              std::bit_cast<std::uint64_t>(alone.target));
    EXPECT_EQ(shared.attained, alone.attained);
  };
  // Each range with the profile's enclosures and in a list (which shares
  // enclosures of its own) against the range alone, summed from the first bid.
  const auto check_ranges = [&](const RatioProfile& profile,
                                const std::vector<std::pair<double, double>>& ranges) {
    const CostEnclosures costs(profile);
    std::vector<RangeEntry> list;
    for (const auto& [a, b] : ranges) list.emplace_back(Interval(a, b), false);
    const std::vector<Extreme> sups = guaranteed_sup_each(profile, list);
    const std::vector<Extreme> infs = guaranteed_inf_each(profile, list);
    ASSERT_EQ(sups.size(), ranges.size());
    ASSERT_EQ(infs.size(), ranges.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      const auto [a, b] = ranges[i];
      SCOPED_TRACE(::testing::Message() << "range " << a << " " << b);
      const Extreme sup = guaranteed_sup(profile, a, b);
      const Extreme inf = guaranteed_inf(profile, a, b);
      same(guaranteed_sup(profile, a, b, &costs), sup);
      same(guaranteed_inf(profile, a, b, &costs), inf);
      same(sups[i], sup);
      same(infs[i], inf);
    }
    same(guaranteed_sup(profile, list, &costs), guaranteed_sup(profile, list));
    same(guaranteed_inf(profile, list, &costs), guaranteed_inf(profile, list));
  };
  const testing::ReferenceTable table =
      testing::read_reference_table(RATIOLAB_RATIO_EXTREMES_TABLE);
  for (const auto& [name, strategy] : table.strategies) {
    SCOPED_TRACE(name);
    std::vector<std::pair<double, double>> ranges;
    for (const testing::ReferenceExtreme& r : table.extremes) {
      if (r.strategy == name) ranges.emplace_back(r.a, r.b);
    }
    check_ranges(RatioProfile(strategy), ranges);
  }
  std::mt19937_64 rng(2113);
  for (int trial = 0; trial < 100; ++trial) {
    SCOPED_TRACE(::testing::Message() << "trial " << trial);
    const int kind = trial % 4;
    const Sequence s = kind == 3
                           ? testing::hostile_strategy(rng)
                           : testing::random_strategy(rng, static_cast<testing::StrategyKind>(kind));
    std::vector<std::pair<double, double>> ranges;
    for (int i = 0; i < 4; ++i) ranges.push_back(testing::random_range(rng, s));
    check_ranges(RatioProfile(s), ranges);
  }
  // A thousand bids, each half a gap wide (the profile's bound there is
  // wider than 4 ulps): ranges about the checkpoints every 64 bids, the far
  // ones first, so that the table grows by several checkpoints at once and
  // is then read below its end.
  std::vector<Interval> long_bids;
  for (int k = 0; k < 1000; ++k) long_bids.emplace_back(0.1 * k, 0.1 * k + 0.05);
  const Sequence long_strategy(long_bids);
  std::vector<std::pair<double, double>> about_checkpoints;
  for (const int k : {998, 500, 128, 127, 65, 64, 63, 1, 0}) {
    about_checkpoints.emplace_back(std::max(0.1 * k + 0.01, long_strategy.lower_bound),
                                   std::min(0.1 * k + 0.33, long_strategy.upper_bound));
  }
  check_ranges(RatioProfile(long_strategy), about_checkpoints);

  const Sequence s = testing::random_strategy(rng, testing::StrategyKind{});
  const RatioProfile one(s);
  const RatioProfile other(s);
  const CostEnclosures costs(one);
  EXPECT_THROW(guaranteed_sup(other, one.lower_bound(), one.upper_bound(), &costs),
               std::invalid_argument);
}

}  // namespace
}  // namespace ratiolab
