#include "ratiolab/ratio_profile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ratiolab/smooth_sequence.hpp"
#include "support/random_strategies.hpp"
#include "support/ratio_reference.hpp"

namespace ratiolab {
namespace {

constexpr double kE = 2.718281828459045;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kSearchEps = 1e-6;  // the searches' tolerance in the constructions
// compute_ratio's own rounding on the random strategies below (widths from
// 0.05, up to 12 bids), its cancellations included: the samples it gives
// may pass the true extreme by this much relative.
constexpr double kSampleAccuracy = 1e-13;
// The profile's error bound: a few tens of ulps on every strategy it accepts.
constexpr double kBoundUlps = 64;

using testing::ulp;

Sequence from(const std::vector<Interval>& bids) {
  Sequence s;
  for (const Interval& iv : bids) {
    s.add_interval(iv);
  }
  return s;
}

// ---- The worked cases ----

struct ExtremeCase {
  const char* name;
  std::vector<Interval> bids;
  double a;
  double b;
  double sup;
  std::vector<double> sup_targets;  // where the supremum may be reported
  bool sup_attained;
  double inf;
  std::vector<double> inf_targets;
};

class WorkedCase : public ::testing::TestWithParam<ExtremeCase> {};

TEST_P(WorkedCase, ExtremesAreTheClosedFormValuesWhereTheyAreReached) {
  const ExtremeCase& c = GetParam();
  const RatioProfile profile(from(c.bids));
  const Extreme sup = profile.sup(c.a, c.b);
  EXPECT_NEAR(sup.value, c.sup, sup.error);
  EXPECT_GT(sup.error, 0);
  EXPECT_LT(sup.error, 1e-12 * sup.value);
  EXPECT_EQ(sup.attained, c.sup_attained);
  EXPECT_TRUE(std::find(c.sup_targets.begin(), c.sup_targets.end(), sup.target) !=
              c.sup_targets.end())
      << sup.target;
  const Extreme inf = profile.inf(c.a, c.b);
  EXPECT_NEAR(inf.value, c.inf, inf.error);
  EXPECT_TRUE(inf.attained);
  EXPECT_TRUE(std::find(c.inf_targets.begin(), c.inf_targets.end(), inf.target) !=
              c.inf_targets.end())
      << inf.target;
}

const double kPointSup = kE * kE / (kE - 1);  // just above 0 and just above 1
const double kPointInf = kE / (kE - 1);       // at every bid

INSTANTIATE_TEST_SUITE_P(
    RatioProfile, WorkedCase,
    ::testing::Values(
        ExtremeCase{"PointBids012", {Interval(0), Interval(1), Interval(2)}, 0, 2, kPointSup,
                    {0, 1}, false, kPointInf, {0, 1, 2}},
        // Inside one tooth the supremum is the range's lower end, reached.
        ExtremeCase{"PointBidsInsideATooth", {Interval(0), Interval(1), Interval(2)}, 0.5, 1,
                    kE * kE / ((kE - 1) * std::exp(0.5)), {0.5}, true, kPointInf, {1}},
        ExtremeCase{"TouchingIntervals", {Interval(0, 1), Interval(1, 2)}, 0, 1, kE, {0, 1},
                    true, kE, {0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// A randomized bid before a point bid: (C + e^2.5 x / 2) e^-x on [0, 2]
// with C = 1 + (e^2 - 1) / 2 / (e^2.5 - 1), the largest value at
// x = 1 - 2 C / e^2.5, inside the bid.
TEST(RatioProfile, InteriorStationaryPointBeforeAPointBid) {
  const RatioProfile profile(from({Interval(0, 2), Interval(2.5), Interval(3, 3.5)}));
  const double cost0 = (std::exp(2.0) - 1) / 2;
  const double paid = cost0 / (std::exp(2.5) - 1) + cost0;
  const double at = 1 - 2 * paid / std::exp(2.5);
  const double value = (paid + std::exp(2.5) * at / 2) * std::exp(-at);
  const Extreme sup = profile.sup(0, 3);
  EXPECT_TRUE(sup.attained);
  EXPECT_NEAR(sup.target, at, 1e-12);
  EXPECT_NEAR(sup.value, value, sup.error);
  EXPECT_GT(sup.value, profile.value(0));
  EXPECT_GT(sup.value, profile.value(2));
}

// A wide randomized bid before a narrower one: P e^-x + Q e^((g - 1) x)
// with g = 1/2 and P < 0 has its maximum inside the bid, at
// x = 2 ln((1 - C / e^3) / (1 - g)), about 1.02.
TEST(RatioProfile, InteriorStationaryPointBeforeANarrowerBid) {
  Sequence s = from({Interval(0, 2), Interval(3, 4), Interval(4, 5)});
  const RatioProfile profile(s);
  const Extreme sup = profile.sup(0, 3);
  const double cost0 = (std::exp(2.0) - 1) / 2;
  const double paid = cost0 / (std::exp(3.0) - 1) + cost0;
  EXPECT_NEAR(sup.target, 2 * std::log((1 - paid / std::exp(3.0)) / 0.5), 1e-12);
  EXPECT_TRUE(sup.attained);
  EXPECT_GT(sup.target, 0);
  EXPECT_LT(sup.target, 2);
  // A stationary point: the ratio falls on both sides.
  EXPECT_GT(sup.value, s.compute_ratio(sup.target - 1e-4));
  EXPECT_GT(sup.value, s.compute_ratio(sup.target + 1e-4));
  EXPECT_NEAR(sup.value, s.compute_ratio(sup.target), sup.error + 1e-15 * sup.value);
}

// Point bids at 0, 0.1727, 2.093, ...: the teeth differ a lot in height and
// the ternary search over the whole range settles on a lower one.
TEST(RatioProfile, SawtoothWhereTheSearchMissesTheHighestTooth) {
  Sequence s = from({Interval(0), Interval(0.1727), Interval(2.093), Interval(2.5), Interval(4.4),
                     Interval(5.0), Interval(6.9)});
  const RatioProfile profile(s);
  const Extreme sup = profile.sup(0, 6.9);
  EXPECT_EQ(sup.target, 0.1727);
  EXPECT_FALSE(sup.attained);
  // The limit above the bid: every cost up to the third bid, over e^0.1727.
  const double expected = (std::exp(0.0) / (std::exp(0.1727) - 1) + 1 + std::exp(0.1727) +
                           std::exp(2.093)) /
                          std::exp(0.1727);
  EXPECT_NEAR(sup.value, expected, sup.error);
  const double searched = s.find_maximum(0, 6.9, kSearchEps, false);
  EXPECT_LT(searched, 0.7 * sup.value);
  EXPECT_NEAR(s.compute_ratio(std::nextafter(0.1727, kInf)), sup.value, 1e-14 * sup.value);
}

// ---- The degenerate cases of the model ----

TEST(RatioProfile, SecondBidAtTheFirstPositionMakesEveryRatioInfinite) {
  const RatioProfile profile(from({Interval(0), Interval(0, 1), Interval(2)}));
  for (const Extreme e : {profile.sup(0, 2), profile.inf(0, 2), profile.inf(1, 1)}) {
    EXPECT_EQ(e.value, kInf);
    EXPECT_TRUE(e.attained);
  }
  EXPECT_EQ(profile.value(1), kInf);
}

TEST(RatioProfile, BidsSharingAPositionJumpOnceAboveIt) {
  // Points at 1 and 1: the ratio at 1 pays the first, just above it all three.
  Sequence s = from({Interval(0), Interval(1), Interval(1), Interval(1.5, 2), Interval(3)});
  const RatioProfile profile(s);
  EXPECT_EQ(profile.piece_count(), 3u);
  const Extreme sup = profile.sup(0.5, 1.5);
  EXPECT_EQ(sup.target, 1);
  EXPECT_FALSE(sup.attained);
  EXPECT_NEAR(s.compute_ratio(std::nextafter(1.0, 2.0)), sup.value, 1e-14 * sup.value);
  EXPECT_LT(s.compute_ratio(1), sup.value);
  // Below the shared position only the tooth of 0 counts.
  EXPECT_EQ(profile.sup(0.5, 1).target, 0.5);
}

TEST(RatioProfile, RefusesWhatCannotBeEvaluated) {
  EXPECT_THROW(RatioProfile{Sequence{}}, std::invalid_argument);
  EXPECT_THROW(RatioProfile(from({Interval(0, 1)})), std::out_of_range);
  // Overlapping, reversed and non-finite intervals, out of order bounds.
  for (const std::vector<Interval>& list :
       {std::vector<Interval>{Interval(0, 2), Interval(1, 3)},
        std::vector<Interval>{Interval(0, 1), Interval(3, 2)},
        std::vector<Interval>{Interval(0), Interval(kInf)}}) {
    EXPECT_THROW(RatioProfile(Sequence(list)), std::invalid_argument);
  }
  // Ratios past the largest double (e^800 over e^x just above 0) make the
  // extremes there +inf, with no bound, never a finite guess; the ratios
  // that are doubles keep their extremes.
  const RatioProfile beyond(from({Interval(0), Interval(800), Interval(801)}));
  for (const Extreme& e : {beyond.sup(0, 801), beyond.sup(0, 1)}) {
    EXPECT_EQ(e.value, kInf);
    EXPECT_EQ(e.error, kInf);
  }
  // At 800 everything before costs e^-800 of the bid there: a ratio of 1.
  const Extreme inside = beyond.inf(800, 801);
  EXPECT_EQ(inside.value, 1);
  EXPECT_EQ(inside.target, 800);
  EXPECT_LT(inside.error, 1e-14);
  Sequence s = from({Interval(0), Interval(1), Interval(2)});
  const RatioProfile profile(s);
  for (const auto& [a, b] : std::vector<std::pair<double, double>>{
           {-0.1, 1}, {0, 2.1}, {1.5, 1}, {NAN, 1}, {0, NAN}}) {
    EXPECT_THROW(profile.sup(a, b), std::invalid_argument) << a << " " << b;
    EXPECT_THROW(profile.inf(a, b), std::invalid_argument) << a << " " << b;
  }
  EXPECT_THROW(profile.value(2.5), std::invalid_argument);
  s.upper_bound = 3;
  EXPECT_THROW(RatioProfile{s}, std::invalid_argument);
}

TEST(RatioProfile, UsesTheSequenceCostsAndLeavesItUntouched) {
  Sequence s = from({Interval(0, 0.5), Interval(1), Interval(1.2, 2), Interval(3)});
  const RatioProfile cold(s);  // caches not yet filled
  EXPECT_FALSE(s.cumulative_ready);
  const double at = s.compute_ratio(1.7);
  EXPECT_EQ(cold.value(1.7), at);
  const RatioProfile warm(s);
  EXPECT_EQ(warm.value(1.7), at);
}

// The robustness and consistency ranges of a tight separated sequence: the
// exact extremes bound the searches' folds, and the lists fold like them.
TEST(RatioProfile, RangeListsOfAConstructionFoldAsTheSearchesDo) {
  Sequence s = tight_separated_sequence(std::exp(1.2), {1.0, 0.001, 1.0, 1.0, 1.0}, kSearchEps);
  ASSERT_FALSE(s.robustness_ranges.empty());
  ASSERT_FALSE(s.consistency_ranges.empty());
  const RatioProfile profile(s);
  const Extreme robustness = profile.sup(s.robustness_ranges);
  const Extreme consistency = profile.inf(s.consistency_ranges);
  double largest = 0;
  double smallest = kInf;
  for (const RangeEntry& range : s.robustness_ranges) {
    largest = std::max(largest, profile.sup(range.first.lower, range.first.upper).value);
  }
  for (const RangeEntry& range : s.consistency_ranges) {
    smallest = std::min(smallest, profile.inf(range.first.lower, range.first.upper).value);
  }
  EXPECT_EQ(robustness.value, largest);
  EXPECT_EQ(consistency.value, smallest);
  EXPECT_GE(robustness.value + robustness.error, Sequence(s).get_robustness(kSearchEps));
  EXPECT_LE(consistency.value - consistency.error, Sequence(s).get_consistency(kSearchEps));
  EXPECT_THROW(profile.sup(std::vector<RangeEntry>{}), std::invalid_argument);
  EXPECT_THROW(profile.inf(std::vector<RangeEntry>{{Interval(-100, 0), true}}),
               std::invalid_argument);
}

// ---- Random strategies ----

struct PropertyStats {
  int ranges = 0;
  int search_beaten = 0;
};

// Checks one range: both extremes bound every sample and each search's
// result, are met where they say, and value() is compute_ratio.
void check_range(Sequence& s, const RatioProfile& profile, double a, double b,
                 PropertyStats& stats) {
  const Extreme sup = profile.sup(a, b);
  const Extreme inf = profile.inf(a, b);
  ASSERT_TRUE(std::isfinite(sup.value) && std::isfinite(inf.value));
  ASSERT_GE(sup.error, 0);
  ASSERT_LE(sup.error, kBoundUlps * ulp(sup.value));
  ASSERT_LE(inf.error, kBoundUlps * ulp(inf.value));
  const double sample_slack = kSampleAccuracy * sup.value;
  for (const double x : testing::sample_targets(s, a, b, 400)) {
    const double r = s.compute_ratio(x);
    ASSERT_EQ(profile.value(x), r) << x;
    ASSERT_LE(r, sup.value + sup.error + sample_slack) << x;
    ASSERT_GE(r, inf.value - inf.error - sample_slack) << x;
  }
  const double searched_max = s.find_maximum(a, b, kSearchEps, false);
  const double searched_min = s.find_minimum(a, b, kSearchEps, true);
  ASSERT_LE(searched_max, sup.value + sup.error + sample_slack);
  ASSERT_GE(searched_min, inf.value - inf.error - sample_slack);
  if (searched_max < sup.value * (1 - 1e-3)) {
    ++stats.search_beaten;
  }
  for (const Extreme& e : {sup, inf}) {
    ASSERT_LE(a, e.target);
    ASSERT_LE(e.target, b);
    if (e.attained) {
      // The ratio there, as compute_ratio rounds it.
      ASSERT_NEAR(s.compute_ratio(e.target), e.value, e.error + kSampleAccuracy * e.value)
          << e.target;
    } else {
      // A limit from the right: approached by the targets just above.
      ASSERT_LT(e.target, b);
      const double above = std::nextafter(e.target, kInf);
      ASSERT_NEAR(s.compute_ratio(above), e.value, 1e-14 * e.value + e.error) << e.target;
      ASSERT_LT(s.compute_ratio(e.target), e.value) << e.target;
    }
  }
  ASSERT_TRUE(inf.attained);
  ++stats.ranges;
}

TEST(RatioProfile, ExtremesBoundEverySampleAndTheSearchesOnRandomStrategies) {
  std::mt19937_64 rng(20261216);
  PropertyStats stats;
  for (const auto kind : {testing::StrategyKind::points, testing::StrategyKind::randomized,
                          testing::StrategyKind::mixed}) {
    for (int trial = 0; trial < 150; ++trial) {
      Sequence s = testing::random_strategy(rng, kind);
      const RatioProfile profile(s);
      for (int r = 0; r < 3; ++r) {
        const auto [a, b] = testing::random_range(rng, s);
        SCOPED_TRACE(::testing::Message() << "trial " << trial << " range " << a << " " << b);
        check_range(s, profile, a, b, stats);
        if (::testing::Test::HasFatalFailure()) {
          return;
        }
      }
    }
  }
  // The searches do miss teeth on such strategies: the draw exercises the case.
  EXPECT_GT(stats.search_beaten, 10);
}

// Long strategies, where value() finds a target's bid through buckets of
// positions: bids spread evenly, packed into a few buckets, sharing positions,
// spanning nearly the whole range of positions, and within a few ulps of one
// another. value() stays compute_ratio at every bid end, its neighbours and
// the targets between.
TEST(RatioProfile, ValueIsComputeRatioWhereverTheBidsOfALongStrategyLie) {
  std::vector<std::pair<const char*, std::vector<Interval>>> cases;
  std::vector<Interval> even;
  for (int k = 0; k < 2000; ++k) even.emplace_back(0.05 * k, 0.05 * k + (k % 3 ? 0.02 : 0.0));
  cases.emplace_back("evenly spread", even);
  std::vector<Interval> packed;
  for (int k = 0; k < 500; ++k) packed.emplace_back(1e-3 * k);
  for (int k = 1; k <= 40; ++k) packed.emplace_back(0.5 + 2.0 * k, 0.5 + 2.0 * k + 1);
  cases.emplace_back("packed at the start", packed);
  std::vector<Interval> shared;
  for (int k = 0; k < 300; ++k) {
    shared.emplace_back(0.1 * k + 0.1);
    shared.emplace_back(0.1 * k + 0.1);
  }
  cases.emplace_back("pairs sharing a position", shared);
  std::vector<Interval> wide = {Interval(-700, -699)};
  for (int k = 0; k < 100; ++k) wide.emplace_back(690 + 0.1 * k);
  cases.emplace_back("across the positions", wide);
  std::vector<Interval> close = {Interval(-1.0, 0.0)};
  for (double x = 1.0, k = 0; k < 64; ++k, x = std::nextafter(x, kInf)) close.emplace_back(x);
  cases.emplace_back("ulps apart", close);
  for (auto& [name, bids] : cases) {
    SCOPED_TRACE(name);
    Sequence s = from(bids);
    const RatioProfile profile(s);
    std::vector<double> targets = testing::sample_targets(s, s.lower_bound, s.upper_bound, 997);
    for (std::size_t i = 0; i + 1 < bids.size(); ++i) {
      targets.push_back(bids[i].upper + (bids[i + 1].lower - bids[i].upper) / 3);
    }
    for (const double x : targets) {
      ASSERT_EQ(profile.value(x), s.compute_ratio(x)) << x;
    }
  }
}

// ---- Hostile strategies against the reference table ----

// Widths down to 5e-324 and 1e-15 relative, targets an ulp above a bid with
// the next 50 away, gaps of 1e-12, bids near -708 and 708 whose running
// costs overflow, duplicates, 200 bids 1e-3 apart: where compute_ratio
// cancels (or overflows), the profile's extremes are still within their
// bound of the true ones, and the bound stays a few tens of ulps.
TEST(RatioProfile, HostileStrategiesMeetTheReferenceWithinTheirBound) {
  const testing::ReferenceTable table =
      testing::read_reference_table(RATIOLAB_RATIO_EXTREMES_TABLE);
  ASSERT_FALSE(table.extremes.empty());
  for (const testing::ReferenceExtreme& r : table.extremes) {
    SCOPED_TRACE(testing::label(r));
    const RatioProfile profile(table.strategies.at(r.strategy));
    const Extreme e = r.sup ? profile.sup(r.a, r.b) : profile.inf(r.a, r.b);
    testing::expect_meets_reference(e, r);
    EXPECT_LE(e.error, kBoundUlps * ulp(e.value));
  }
}

}  // namespace
}  // namespace ratiolab
