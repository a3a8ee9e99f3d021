/*
 * Tests the proof that bounds a strategy's ratio over every target, though it is given a finite
 * sequence. That needs a sequence whose first two bids fix a repeating pattern to the left and
 * whose last interval can be continued to the right, so the refusals come first. The enclosures
 * are then checked against a strategy whose ratio is e throughout, and against random strategies
 * written out far on both sides and bounded by certified_sup and certified_inf.
 */
#include "ratiolab/every_target.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "ratiolab/certified.hpp"
#include "ratiolab/certified_prover.hpp"
#include "ratiolab/optimize_request.hpp"
#include "ratiolab/sequence.hpp"

namespace ratiolab {
namespace {

// Equal ends become a point bid, a different kind of interval that the refusals tell apart.
Sequence of(const std::vector<std::pair<double, double>>& bids) {
  Sequence s;
  for (const auto& [lo, hi] : bids) s.add_interval(lo == hi ? Interval(lo) : Interval(lo, hi));
  return s;
}

TEST(EveryTarget, RefusesSequencesWhoseRangeDoesNotCarryEveryTarget) {
  struct Case {
    const char* name;
    Sequence s;
  };
  Sequence moved_bounds = of({{0, 1}, {1, 2}, {2, 3}});
  // The bids are those accepted below. Lowering the stored bound alone causes the refusal.
  moved_bounds.upper_bound = 1.5;
  const Case cases[] = {
      {"one interval", of({{0, 1}})},
      {"second not the first moved", of({{0, 1}, {1.5, 2}, {2, 3}})},
      {"first two of different kinds", of({{0, 0}, {1, 1.5}, {2, 3}})},
      {"last a point bid", of({{0, 1}, {1, 2}, {2, 2}})},
      {"range short of the last position", moved_bounds},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(every_target_refusal(c.s).has_value()) << c.name;
    EXPECT_THROW(proven_over_every_target(c.s, certified_prover()), std::invalid_argument) << c.name;
  }
  EXPECT_FALSE(every_target_refusal(of({{0, 1}, {1, 2}, {2, 3}})).has_value());
  // Congruent in decimals, not as doubles: 0.4 - 0.3 differs from 0.2 - 0.1.
  EXPECT_TRUE(every_target_refusal(of({{0.1, 0.2}, {0.3, 0.4}, {1, 2}})).has_value());
}

TEST(EveryTarget, TheContiguousStrategyOfWidthOneHasRatioEEverywhere) {
  const EveryTargetEnclosures e = proven_over_every_target(of({{0, 1}, {1, 2}, {2, 3}}), certified_prover());
  // The double nearest e lies below e.
  for (const Enclosure& x : {e.range_supremum, e.tail, e.supremum, e.infimum}) {
    EXPECT_LE(x.lo, std::numbers::e);
    // Strict, because e lies between this double and the next: an upper end equal to it would
    // leave e out.
    EXPECT_GT(x.hi, std::numbers::e);
    // Doubles near e are about 4.4e-16 apart, so the enclosure may span two steps at most.
    EXPECT_LT(x.width(), 1e-15);
  }
}

// Seeded strategies on a dyadic grid (every sum exact), their first bid
// repeated and their last randomized: the proof over every target holds the
// extremes of the same strategy carried 20 periods further left and 40 tail
// bids further right.
TEST(EveryTarget, EnclosuresHoldTheStrategyCarriedFarOnBothSides) {
  // The seed fixes the generator, but the distributions' mapping is left to the standard library,
  // so the strategies can differ between platforms.
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<int> sixteenths(0, 40);
  std::uniform_int_distribution<int> count(1, 5);
  for (int trial = 0; trial < 30; ++trial) {
    std::vector<std::pair<double, double>> bids;
    double x = 0;
    const int m = count(rng);
    for (int i = 0; i < m; ++i) {
      // Every third width is 0, which mixes point bids with intervals.
      const double w = (trial + i) % 3 == 0 ? 0 : (1 + sixteenths(rng)) / 16.0;
      bids.push_back({x, x + w});
      x += w + sixteenths(rng) / 32.0;
    }
    const double tail = (8 + sixteenths(rng)) / 16.0;
    bids.push_back({x, x + tail});
    const double period = (bids.size() > 1 ? bids[1].first : x) - bids[0].first;
    // A point bid followed by no gap puts the second bid on the first, and there is no distance to
    // repeat by.
    if (period == 0) continue;
    std::vector<std::pair<double, double>> whole = bids;
    whole.insert(whole.begin(), {bids[0].first - period, bids[0].second - period});
    const Sequence s = of(whole);
    const EveryTargetEnclosures e = proven_over_every_target(s, certified_prover());

    std::vector<std::pair<double, double>> far = whole;
    // Starts at 2 because whole already holds the copy one period to the left.
    for (int j = 2; j <= 20; ++j) {
      far.insert(far.begin(), {bids[0].first - j * period, bids[0].second - j * period});
    }
    Sequence carried = of(far);
    for (int j = 0; j < 40; ++j) carried.extend_right();
    const Enclosure sup = certified_sup(carried, carried.lower_bound, carried.upper_bound);
    const Enclosure inf = certified_inf(carried, carried.lower_bound, carried.upper_bound);
    EXPECT_LE(sup.hi, e.supremum.hi) << trial;
    EXPECT_GE(sup.lo, e.range_supremum.lo) << trial;
    EXPECT_GE(inf.lo, e.infimum.lo) << trial;
    // The one comparison of the four with slack.
    EXPECT_LE(inf.hi, e.infimum.hi + 1e-15) << trial;
  }
}

}  // namespace
}  // namespace ratiolab
