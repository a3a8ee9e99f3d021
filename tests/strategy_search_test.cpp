#include "ratiolab/strategy_search.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ratiolab/certified_prover.hpp"
#include "ratiolab/front_request.hpp"
#include "ratiolab/optimize_request.hpp"

namespace ratiolab {
namespace {

StrategySearchOptions small(int bids) {
  StrategySearchOptions o;
  o.bids = bids;
  o.random_starts = 4;
  return o;
}

TEST(StrategySearch, OptionsAndRequestsNameTheSettingTheyRefuse) {
  struct Case {
    const char* field;
    std::function<void(OptimizeRequest&)> set;
  };
  const Case cases[] = {
      {"R", [](OptimizeRequest& r) { r.R = std::numbers::e; }},  // the double lies below e
      {"R", [](OptimizeRequest& r) { r.R = 101; }},
      {"R", [](OptimizeRequest& r) { r.R = NAN; }},
      {"bids", [](OptimizeRequest& r) { r.bids = 0; }},
      {"bids", [](OptimizeRequest& r) { r.bids = 65; }},
      {"starts", [](OptimizeRequest& r) { r.starts = -1; }},
      {"prover", [](OptimizeRequest& r) { r.prover = nullptr; }},  // nothing could be proven
  };
  for (const Case& c : cases) {
    OptimizeRequest request;
    request.R = 4;
    request.prover = &certified_prover();
    ASSERT_TRUE(request.is_valid());
    c.set(request);
    const std::optional<Refusal> refused = request.problem();
    ASSERT_TRUE(refused) << c.field;
    EXPECT_EQ(refused->field, c.field);
    EXPECT_THROW(run(request), RequestRefused) << c.field;
  }
  StrategySearchOptions o;
  o.optimizer.min_width = 0;
  std::string reason;
  EXPECT_FALSE(o.is_valid(&reason));
  EXPECT_EQ(reason.substr(0, reason.find(':')), "optimizer.min_width");
}

// The search reports every start it counts, sorts its candidates and keeps
// them within the bound, and gives the same bits for the same seed.
TEST(StrategySearch, CountsItsStartsAndRepeatsItselfForOneSeed) {
  const StrategySearchOptions options = small(5);
  std::size_t reported = 0;
  SearchCallbacks callbacks;
  callbacks.on_start = [&](std::size_t i, StartKind, const std::optional<OptimizedStrategy>&) {
    EXPECT_EQ(i, reported);
    ++reported;
  };
  const SearchResult first = search_strategies(4, options, callbacks);
  EXPECT_EQ(reported, search_start_count(options));
  EXPECT_EQ(first.starts, reported);
  ASSERT_FALSE(first.candidates.empty());
  ASSERT_TRUE(first.family);
  for (std::size_t i = 1; i < first.candidates.size(); ++i) {
    EXPECT_LE(first.candidates[i - 1].consistency, first.candidates[i].consistency);
  }
  for (const OptimizedStrategy& c : first.candidates) {
    EXPECT_EQ(c.strategy.bids.size(), 5u);
    EXPECT_LE(c.robustness, 4);
  }
  EXPECT_LE(first.candidates.front().consistency, first.family->consistency);
  const SearchResult again = search_strategies(4, options);
  ASSERT_EQ(again.candidates.size(), first.candidates.size());
  for (std::size_t i = 0; i < first.candidates.size(); ++i) {
    EXPECT_EQ(again.candidates[i].consistency, first.candidates[i].consistency);
  }
}

// Below about 3 a point bid cannot keep the bound (the ratio jumps by at
// least 1 just above it), and the family, whose last bid is nearly a point,
// lies far above what the search finds.
TEST(StrategySearch, FindsTheRandomizedStrategiesBelowThree) {
  const std::optional<OptimizedPoint> point = optimized_point(2.9, small(6), certified_prover());
  ASSERT_TRUE(point);
  ASSERT_TRUE(point->family);
  EXPECT_LT(point->consistency, point->family->consistency - 0.05);
  EXPECT_LE(point->proof.supremum.hi, 2.9);
  // The double figure lies within its rounding error of the proven one.
  EXPECT_NEAR(point->consistency, point->proof.infimum.lo, 1e-12);
}

// Where the hold moves the family's strategy (R = 4 at 6 bids, k = 4: the
// construction exceeds R over every target by 1.9e-5), the search starts
// from the strategy held to R, as the separated front reports it: that start
// keeps the bound but for the widths and gaps put on the position grid, the
// family point is the front's, and the proven optimum meets it.
TEST(StrategySearch, StartsFromTheFamilyStrategyHeldToItsBound) {
  constexpr double kR = 4;
  constexpr int kBids = 6;
  // The grid of 2^-40 moves the ratio of the strategy held by about 1e-12.
  constexpr double kOnTheGrid = 1e-11;
  const double min_width = OptimizerOptions{}.min_width;
  SeparatedOptions family;
  family.k = kBids - 2;
  std::ostream silent(nullptr);
  SeparatedPoint point = separated_point(std::log(kR), family, silent);
  ASSERT_EQ(point.robustness, kR);
  const auto robustness = [](const GeneralStrategy& g) { return strategy_extremes(g).robustness.value; };
  EXPECT_GT(robustness(family_start(point, family.precision, min_width, kBids)), kR + 1e-5);
  const BoundedTightStrategy held =
      hold_separated_point(point, family.precision, certified_prover().hold);
  ASSERT_TRUE(held.held());
  ASSERT_FALSE(held.narrowed.empty());
  EXPECT_LE(robustness(family_start(kR, held.sequence, min_width, kBids)), kR + kOnTheGrid);

  FrontRequest front;
  front.families = {"separated"};
  front.k = family.k;
  front.R = std::vector<double>{kR};
  front.prover = &certified_prover();
  front.jobs = 1;
  const FrontCurve separated = run(front).fronts.at(0);
  ASSERT_TRUE(separated.tightened.at(0) && *separated.tightened[0] > 0);
  OptimizeRequest request;
  request.R = kR;
  request.bids = kBids;
  request.starts = 4;
  request.prover = &certified_prover();
  const OptimizedPoint optimized = run(request);
  ASSERT_TRUE(optimized.family);
  EXPECT_EQ(optimized.family->consistency, separated.points.points.at(0).second);
  EXPECT_EQ(optimized.family->consistency, point.consistency);
  EXPECT_LE(optimized.consistency, optimized.family->consistency);
  EXPECT_LE(optimized.proof.supremum.hi, kR);
}

TEST(StrategySearch, StopsWhenAskedAndReportsIt) {
  std::atomic<int> asked{0};
  SearchCallbacks callbacks;
  callbacks.should_stop = [&] { return ++asked > 3; };
  const SearchResult result = search_strategies(4, small(5), callbacks);
  EXPECT_TRUE(result.cancelled);
  EXPECT_LT(result.starts, search_start_count(small(5)));
  OptimizeRequest request;
  request.R = 4;
  request.bids = 5;
  request.prover = &certified_prover();
  asked = 0;
  EXPECT_THROW(run(request, callbacks), OptimizationCancelled);
}

// The optimized family of the front: proven points, the same bits with any
// number of workers, cancelled when asked, refused below e.
TEST(OptimizedFront, GivesTheSameProvenPointsWithAnyNumberOfWorkers) {
  FrontRequest request;
  request.families = {"optimized"};
  request.log_R_from = 1.2;
  request.log_R_to = 1.7;
  request.step = 0.2;
  request.bids = 4;
  request.starts = 4;
  request.prover = &certified_prover();
  request.jobs = 1;
  const FrontResult one = run(request);
  request.jobs = 2;
  const FrontResult two = run(request);
  const FrontCurve& a = one.fronts.at(0);
  const FrontCurve& b = two.fronts.at(0);
  ASSERT_EQ(a.points.points.size(), 3u);
  ASSERT_EQ(a.checks.size(), 3u);
  EXPECT_TRUE(a.left_out.empty());
  for (std::size_t i = 0; i < 3; ++i) {
    const double R = a.points.points[i].first;
    EXPECT_EQ(R, std::exp(separated_grid(1.2, 1.7, 0.2)[i]));
    EXPECT_EQ(a.points.points[i], b.points.points[i]);
    ASSERT_TRUE(a.checks[i] && b.checks[i]) << i;
    EXPECT_LE(a.checks[i]->proven_robustness->hi, R);
    EXPECT_EQ(a.checks[i]->proven_robustness->hi, b.checks[i]->proven_robustness->hi);
    EXPECT_LE(a.checks[i]->proven_consistency->lo, a.points.points[i].second + 1e-12);
  }
  FrontHooks cancel;
  cancel.should_stop = [] { return true; };
  EXPECT_THROW(run(request, cancel), SeparatedFrontCancelled);
  request.log_R_from = 1;  // e^1 lies below e
  EXPECT_EQ(request.problem()->field, "log_R_from");
  request.log_R_from = 1.2;
  request.prover = nullptr;
  EXPECT_EQ(request.problem()->field, "families");
}

}  // namespace
}  // namespace ratiolab
