#include "ratiolab/strategy_optimizer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iomanip>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ratiolab/certified_prover.hpp"
#include "ratiolab/optimize_request.hpp"
#include "ratiolab/general_strategy.hpp"
#include "ratiolab/separated_front.hpp"
#include "ratiolab/strategy_search.hpp"
#include "support/random_general_strategies.hpp"

namespace ratiolab {
namespace {

// The proven robustness over every target of what the optimiser returned.
double proven_robustness(const OptimizedStrategy& found) {
  return proven_over_every_target(found.strategy.sequence(), certified_prover()).supremum.hi;
}

TEST(OptimizerOptions, EachRuleNamesItsSetting) {
  struct Case {
    const char* field;
    std::function<void(OptimizerOptions&)> set;
  };
  const Case cases[] = {
      {"max_iterations", [](OptimizerOptions& o) { o.max_iterations = -1; }},
      {"max_qp_iterations", [](OptimizerOptions& o) { o.max_qp_iterations = 0; }},
      {"max_restorations", [](OptimizerOptions& o) { o.max_restorations = -1; }},
      {"min_width", [](OptimizerOptions& o) { o.min_width = 0; }},
      {"min_width", [](OptimizerOptions& o) { o.min_width = NAN; }},
      {"max_parameter", [](OptimizerOptions& o) { o.max_parameter = 1e-4; }},
      {"max_parameter", [](OptimizerOptions& o) { o.max_parameter = 100; }},
      {"margin", [](OptimizerOptions& o) { o.margin = -1e-16; }},
      {"step_tolerance", [](OptimizerOptions& o) { o.step_tolerance = 0; }},
      {"value_tolerance", [](OptimizerOptions& o) { o.value_tolerance = NAN; }},
      {"initial_radius", [](OptimizerOptions& o) { o.initial_radius = 2; }},
  };
  EXPECT_TRUE(OptimizerOptions{}.is_valid());
  for (const Case& c : cases) {
    OptimizerOptions o;
    c.set(o);
    std::string reason;
    EXPECT_FALSE(o.is_valid(&reason)) << c.field;
    EXPECT_EQ(reason.substr(0, reason.find(':')), c.field);
    EXPECT_THROW(o.validate(), std::invalid_argument);
  }
}

// Whatever the start, what comes back keeps its ratio at most R over every
// target, proven; the consistency it reports is that of the strategy.
TEST(StrategyOptimizer, NeverReturnsAStrategyAboveTheBoundFromRandomStarts) {
  std::mt19937_64 rng(25);
  OptimizerOptions options;
  options.max_iterations = 60;
  int returned = 0;
  for (int trial = 0; trial < 48; ++trial) {
    const double R = std::array{2.9, 3.5, 4.0, 7.0}[trial % 4];
    const GeneralStrategy start = testing::random_general_strategy(rng, R, 1 + trial % 6);
    const std::optional<OptimizedStrategy> found = optimize_strategy(start, options);
    if (!found) continue;
    ++returned;
    EXPECT_LE(proven_robustness(*found), R) << "trial " << trial;
    EXPECT_LE(found->robustness, R) << "trial " << trial;
    EXPECT_EQ(found->consistency, strategy_extremes(found->strategy).consistency.value);
    // Put on the grid: its sequence is the whole strategy, to the bit.
    EXPECT_EQ(found->strategy.snapped().bids.size(), found->strategy.bids.size());
    for (std::size_t i = 0; i < found->strategy.bids.size(); ++i) {
      EXPECT_EQ(found->strategy.snapped().bids[i].width, found->strategy.bids[i].width);
      EXPECT_EQ(found->strategy.snapped().bids[i].gap, found->strategy.bids[i].gap);
    }
  }
  EXPECT_GE(returned, 24);  // most starts are brought within the bound
}

// The smallest consistency by an independent search: a grid over the free
// parameters (widths and gaps in [0, 3]), kept where the exact supremum over
// every target is at most R, then zoomed around its best point.
double brute_force(double R, std::size_t dimensions,
                   const std::function<GeneralStrategy(const std::vector<double>&)>& make) {
  constexpr double kLargest = 3;
  constexpr int kZooms = 14;
  const int points = dimensions == 3 ? 25 : 61;
  std::vector<double> lo(dimensions, 0.0);
  std::vector<double> hi(dimensions, kLargest);
  std::vector<double> best_at(dimensions, 0.0);
  double best = INFINITY;
  for (int zoom = 0; zoom < kZooms; ++zoom) {
    std::vector<int> index(dimensions, 0);
    std::vector<double> x(dimensions);
    for (bool more = true; more;) {
      for (std::size_t d = 0; d < dimensions; ++d) {
        x[d] = lo[d] + (hi[d] - lo[d]) * index[d] / (points - 1);
      }
      const GeneralStrategy g = make(x);
      if (g.is_valid()) {
        const StrategyExtremes e = strategy_extremes(g);
        if (e.robustness.value <= R && e.consistency.value < best) {
          best = e.consistency.value;
          best_at = x;
        }
      }
      more = false;
      for (std::size_t d = 0; d < dimensions && !more; ++d) {
        more = ++index[d] < points;
        if (!more) index[d] = 0;
      }
    }
    for (std::size_t d = 0; d < dimensions; ++d) {
      const double reach = 3 * (hi[d] - lo[d]) / (points - 1);
      lo[d] = std::max(0.0, best_at[d] - reach);
      hi[d] = std::min(kLargest, best_at[d] + reach);
    }
  }
  return best;
}

TEST(StrategyOptimizer, MeetsABruteForceSearchOnSmallStrategies) {
  struct Case {
    const char* name;
    double R;
    std::vector<bool> randomized;  // the bids' kinds
  };
  const Case cases[] = {
      {"one point bid", 5, {false}},
      {"one randomized bid", 3.2, {true}},
      {"one randomized bid", 4.5, {true}},
      {"two point bids", 6, {false, false}},
      {"a randomized bid, then a point", 4, {true, false}},
  };
  constexpr double kAbove = 1e-10;  // the optimiser may not be worse than the grid
  constexpr double kBelow = 1e-6;   // nor better than the zoomed grid's accuracy
  for (const Case& c : cases) {
    // The free parameters in the optimiser's order: each bid's width when
    // randomized, then its gap.
    const auto make = [&](const std::vector<double>& x) {
      GeneralStrategy g;
      g.bound = c.R;
      std::size_t next = 0;
      for (const bool randomized : c.randomized) {
        const double width = randomized ? x[next++] : 0;
        g.bids.push_back({width, x[next++]});
      }
      return g;
    };
    std::size_t dimensions = c.randomized.size();
    for (const bool randomized : c.randomized) dimensions += randomized ? 1 : 0;
    const double brute = brute_force(c.R, dimensions, make);
    ASSERT_TRUE(std::isfinite(brute)) << c.name;
    const std::optional<OptimizedStrategy> found =
        optimize_strategy(make(std::vector<double>(dimensions, 1.0)), {});
    ASSERT_TRUE(found) << c.name;
    EXPECT_LE(found->consistency, brute + kAbove) << c.name << " R=" << c.R;
    EXPECT_GE(found->consistency, brute - kBelow)
        << c.name << " R=" << c.R << std::setprecision(17) << " brute " << brute;
    EXPECT_LE(proven_robustness(*found), c.R) << c.name;
  }
}

// From every tight separated point (k = 1 ... 12 at R = 4, k up to 3 at
// other bounds) the optimiser ends at or below the consistency that the
// separated front reports, proven.
TEST(StrategyOptimizer, MeetsEveryTightSeparatedPoint) {
  std::ostream silent(nullptr);
  for (const double R : {3.5, 4.0, 6.0, 10.0}) {
    for (int k = 1; k <= (R == 4.0 ? 12 : 3); ++k) {
      SeparatedOptions family;
      family.k = k;
      const SeparatedPoint point = separated_point(std::log(R), family, silent);
      const GeneralStrategy start = family_start(point, family.precision, 1e-3, k + 2);
      const std::optional<OptimizedStrategy> found = optimize_strategy(start, {});
      ASSERT_TRUE(found) << "R=" << R << " k=" << k;
      EXPECT_LE(found->consistency, point.consistency) << "R=" << R << " k=" << k;
      EXPECT_LE(proven_robustness(*found), point.robustness) << "R=" << R << " k=" << k;
    }
  }
}

}  // namespace
}  // namespace ratiolab
