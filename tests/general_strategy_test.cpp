/*
 * Checks that a strategy given as widths and gaps expands into the expected bid intervals, that
 * unusable strategies are refused, and that the analytic gradients agree with numerical ones. The
 * expansion tests compare doubles with exact equality, so they depend on positions and tail widths
 * whose sums and differences do not round. The gradient test flattens a random strategy into a
 * parameter vector, evaluates it once with gradients, then re-evaluates it with one parameter
 * moved at a time.
 */
#include "ratiolab/general_strategy.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "optimize/strategy_gradient.hpp"
#include "ratiolab/bidding_functions.hpp"
#include "ratiolab/ratio_profile.hpp"
#include "ratiolab/separated_front.hpp"
#include "ratiolab/tight_construction.hpp"
#include "support/random_general_strategies.hpp"

namespace ratiolab {
namespace {

using detail::evaluate_strategy;
using detail::ExtremeKind;
using detail::StrategyParameters;

GeneralStrategy two_bids() {
  GeneralStrategy g;
  g.bound = 4;
  // Each pair is a width, then the gap to the next bid: bid 0 covers [0, 0.5], bid 1 is a point at
  // 0.5 + 0.25 = 0.75, and the first tail bid starts at 0.75 + 0 + 1 = 1.75.
  g.bids = {{0.5, 0.25}, {0, 1}};
  return g;
}

TEST(GeneralStrategy, SequenceIsTheCopyTheBidsAndTwoTailBids) {
  const GeneralStrategy g = two_bids();
  const Sequence s = g.sequence();
  const double w = tail_width(4);
  ASSERT_EQ(s.intervals.size(), 5u);
  // Bid 1 sits at 0.75: the copy of bid 0 is bid 0 moved left by 0.75.
  EXPECT_EQ(s.intervals[0].lower, -0.75);
  EXPECT_EQ(s.intervals[0].upper, -0.25);
  EXPECT_EQ(s.intervals[1].lower, 0);
  EXPECT_EQ(s.intervals[1].upper, 0.5);
  EXPECT_TRUE(s.intervals[2].deterministic);
  EXPECT_EQ(s.intervals[2].lower, 0.75);
  EXPECT_EQ(s.intervals[3].lower, 1.75);
  EXPECT_EQ(s.intervals[3].upper, 1.75 + w);
  EXPECT_EQ(s.intervals[4].upper - s.intervals[4].lower, w);
  EXPECT_EQ(s.lower_bound, -0.75);
  // The upper bound is the end of the first tail bid, not of the second.
  EXPECT_EQ(s.upper_bound, 1.75 + w);
}

TEST(GeneralStrategy, TailWidthIsOnTheGridJustAboveTheNarrowSolution) {
  for (const double R : {2.8, 3.0, 4.0, 10.0, 100.0}) {
    const double w = tail_width(R);
    EXPECT_EQ(std::fmod(w, kPositionGrid), 0) << R;
    EXPECT_GE(w, 1 / ytop(R)) << R;
    // Together with the check above, this allows rounding up by at most two grid steps, never
    // down.
    EXPECT_LE(w - 1 / ytop(R), 2 * kPositionGrid) << R;
    EXPECT_LE(tail_ratio(w), R) << R;
  }
}

TEST(GeneralStrategy, RefusesWhatHasNoRatio) {
  const auto refused = [](GeneralStrategy g) { return !g.is_valid(); };
  GeneralStrategy g = two_bids();
  // The unchanged strategy must pass, so each refusal below comes from the single field altered
  // after a fresh start.
  EXPECT_FALSE(refused(g));
  g.bound = std::numbers::e;  // the double nearest e lies below e
  EXPECT_TRUE(refused(g));
  g = two_bids();
  g.bids.clear();
  EXPECT_TRUE(refused(g));
  g = two_bids();
  g.bids[0] = {0, 0};  // the copies of a point bid would share its position
  EXPECT_TRUE(refused(g));
  g = two_bids();
  g.bids[1].gap = -1e-9;
  EXPECT_TRUE(refused(g));
  g = two_bids();
  g.bids[1].width = NAN;
  EXPECT_TRUE(refused(g));
  g = two_bids();
  // e^3000 is far beyond the largest double, which lies near e^709.
  g.bids[1].gap = 3000;
  EXPECT_TRUE(refused(g));
  EXPECT_THROW(g.sequence(), std::invalid_argument);
}

TEST(GeneralStrategy, SnappedStrategyIsTheWholeStrategyToTheBit) {
  GeneralStrategy g;
  g.bound = 3.7;
  g.bids = {{0.7312345678901234, 0.1234567890123}, {1.1111111111, 0.3333333333}, {0, 0.77777777}};
  const GeneralStrategy snapped = g.snapped();
  const Sequence s = snapped.sequence();
  // The copy is bid 0 moved by exactly the period, the tail bids have exactly
  // the tail width.
  const double period = s.intervals[2].lower - s.intervals[1].lower;
  EXPECT_EQ(s.intervals[0].lower, s.intervals[1].lower - period);
  EXPECT_EQ(s.intervals[0].upper, s.intervals[1].upper - period);
  const std::size_t n = s.intervals.size();
  EXPECT_EQ(s.intervals[n - 2].upper - s.intervals[n - 2].lower, tail_width(3.7));
  EXPECT_EQ(s.intervals[n - 1].upper - s.intervals[n - 1].lower, tail_width(3.7));
  // Snapping must keep a zero width at zero, or a point bid would turn into a randomized one.
  EXPECT_EQ(snapped.bids[2].width, 0);
}

// Every extreme's gradient against central differences of the exact value.
TEST(StrategyGradient, MatchesCentralDifferencesOfTheExactExtremes) {
  std::mt19937_64 rng(2024);
  constexpr double kStep = 1e-6;
  constexpr double kTolerance = 1e-6;  // central differences at step 1e-6 and values near 1
  int compared = 0;
  for (int trial = 0; trial < 40; ++trial) {
    // The arguments cycle through 3, 8, 13 and 1 to 6; trial 4, for example, passes 8 and 5.
    const GeneralStrategy g = testing::random_general_strategy(rng, 3 + 5 * (trial % 3), 1 + trial % 6);
    const StrategyParameters parameters(g, 1e-3, 8);
    const std::vector<double> theta = parameters.values(g);
    const auto at = evaluate_strategy(parameters, theta, true);
    // Moves one parameter on a fresh copy, so theta stays intact between probes; gradients are not
    // requested because only values are differenced.
    const auto probe = [&](std::size_t p, double h) {
      std::vector<double> moved = theta;
      moved[p] += h;
      return evaluate_strategy(parameters, moved, false);
    };
    for (std::size_t p = 0; p < theta.size(); ++p) {
      if (theta[p] < 2 * kStep) continue;  // at a bound: one-sided
      const auto up = probe(p, kStep);
      const auto down = probe(p, -kStep);
      // Compare only where the extremes keep their kind on both sides.
      if (up.local_maxima.size() != at.local_maxima.size() ||
          down.local_maxima.size() != at.local_maxima.size()) {
        continue;
      }
      for (std::size_t c = 0; c < at.local_maxima.size(); ++c) {
        const auto& e = at.local_maxima[c];
        // A change of kind means another formula gives the value, and a difference taken across
        // that switch approximates neither derivative.
        if (up.local_maxima[c].kind != e.kind || down.local_maxima[c].kind != e.kind) continue;
        const double numeric = (up.local_maxima[c].value - down.local_maxima[c].value) / (2 * kStep);
        // The allowance is absolute for small slopes and relative for large ones: a slope of 50
        // may be off by 5.1e-5.
        EXPECT_NEAR(e.gradient[p], numeric, kTolerance * (1 + std::abs(numeric)))
            << "trial " << trial << " piece " << c << " parameter " << p << " kind "
            << static_cast<int>(e.kind);
        ++compared;
      }
      const auto& c0 = at.consistency;
      // The bid must match too, since the extreme can jump to another bid while its kind stays the
      // same.
      if (up.consistency.kind == c0.kind && down.consistency.kind == c0.kind &&
          up.consistency.bid == c0.bid && down.consistency.bid == c0.bid) {
        const double numeric = (up.consistency.value - down.consistency.value) / (2 * kStep);
        EXPECT_NEAR(c0.gradient[p], numeric, kTolerance * (1 + std::abs(numeric)))
            << "trial " << trial << " consistency, parameter " << p;
      }
    }
  }
  // Without this floor the test could pass with nearly every comparison skipped; consistency
  // checks are not counted.
  EXPECT_GT(compared, 500);
}

}  // namespace
}  // namespace ratiolab
