/*
 * Checks how an evaluation request is refused and what run makes of an accepted one. The tests
 * build requests with request_on, mostly over the five bids of sawtooth, change a few fields and
 * pass them to is_valid, run or ratio_curve. Expected values come from calling Sequence and
 * RatioProfile directly on the same bids, and most are compared bit for bit, so run may not take a
 * different arithmetic path. Provers are tables of functions, which lets fakes with recognizable
 * answers show which function was called and with which range.
 */
#include "ratiolab/eval_request.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ratiolab/ratio_profile.hpp"
#include "ratiolab/strategy_rules.hpp"

namespace ratiolab {
namespace {

// NaN makes every ordered comparison false, so a test written as eps <= 0 would let it pass. The
// cases below put it in eps and in a range's end.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Comparing bit patterns allows no tolerance and, unlike ==, tells 0 from -0.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Point bids at 0, 0.1727, 2.093, 3.5 and 5: a sawtooth whose highest tooth
// the search misses.
Sequence sawtooth() {
  Sequence s;
  for (double x : {0.0, 0.1727, 2.093, 3.5, 5.0}) s.add_interval(Interval(x));
  return s;
}

// Fields other than the strategy keep their defaults, so a test sees just the effect of what it
// sets.
EvalRequest request_on(Sequence s) {
  EvalRequest r;
  r.strategy = std::move(s);
  return r;
}

// A prover that says where it was asked.
struct FakeProver {
  static Enclosure sup(const Sequence&, double a, double b) { return {a, b}; }
  // The ends are negated and swapped so that lo stays below hi and the result cannot be mistaken
  // for sup's: [2, 3] gives {-3, -2} here and {2, 3} from sup.
  static Enclosure inf(const Sequence&, double a, double b) { return {-b, -a}; }
  static Enclosure sup_over(const Sequence&, const std::vector<RangeEntry>&) { return {1, 2}; }
};
// The exact_sup and exact_inf members are not given here, so with this prover the exact extremes
// still have to come from RatioProfile.
constexpr Prover kFakeProver{FakeProver::sup, FakeProver::inf, FakeProver::sup_over};

TEST(EvalRequest, RefusalsNameTheFieldAndTheElement) {
  struct Case {
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(EvalRequest&);
    const char* text;
  };
  // Each text is the start of the expected reason and may stop early. It has to begin with the
  // field's name, and for lists with the element's index counted from 0: in {1, 6} the 6 is at[1].
  const Case cases[] = {
      {[](EvalRequest& r) { r.eps = 0; }, "eps: must be positive, got 0"},
      {[](EvalRequest& r) { r.eps = kNaN; }, "eps: must be positive, got nan"},
      {[](EvalRequest& r) { r.method = "guess"; }, "method: \"guess\" is not one of exact, search"},
      {[](EvalRequest& r) { r.certify = true; }, "certify: needs the Arb library"},
      {[](EvalRequest& r) { r.strategy = Sequence({Interval(0)}); },
       "strategy: a strategy needs at least two intervals, found 1"},
      {[](EvalRequest& r) { r.strategy.add_interval(Interval(800)); },
       "strategy: the bid at 800 lies above"},
      {[](EvalRequest& r) { r.at = {1, 6}; }, "at[1]: 6 lies outside the strategy's targets [0, 5]"},
      {[](EvalRequest& r) { r.robustness = {{0, 1}, {2, 1}}; },
       "robustness[1]: the range 2:1 ends before it starts"},
      {[](EvalRequest& r) { r.consistency = {{-1, 1}}; },
       "consistency[0]: -1 lies outside the strategy's targets"},
      {[](EvalRequest& r) { r.start = 6; }, "start: 6 lies outside"},
      {[](EvalRequest& r) { r.start = 2, r.stop = 1; }, "stop: must not lie below the curve's start (2)"},
      {[](EvalRequest& r) { r.step = 0; }, "step: the step must be positive, got 0"},
      {[](EvalRequest& r) { r.step = 1e-12; }, "step: the step 1e-12 gives more than 10000000 values"},
      {[](EvalRequest& r) { r.consistency = {{kNaN, 1}}; },
       "consistency[0]: nan lies outside the strategy's targets"},
      {[](EvalRequest& r) { r.num = 3, r.step = 0.5; }, "num: cannot be given with step"},
      {[](EvalRequest& r) { r.num = 1; }, "num: must lie in [2, 10000000], got 1"},
      {[](EvalRequest& r) { r.num = 10'000'001; }, "num: must lie in [2, 10000000], got 10000001"},
      {[](EvalRequest& r) { r.num = 3, r.start = -1; }, "start: -1 lies outside"},
  };
  for (const Case& c : cases) {
    // A fresh request for each case keeps one case's change from causing the next one's refusal.
    EvalRequest r = request_on(sawtooth());
    c.change(r);
    std::string reason;
    EXPECT_FALSE(r.is_valid(&reason)) << c.text;
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(reason.rfind(c.text, 0), 0u) << reason;
    // run has to refuse by itself: a caller may skip is_valid and still get no result from a bad
    // request.
    EXPECT_THROW(run(r), RequestRefused) << c.text;
  }
}

TEST(EvalRequest, RunGivesTheModelsRatiosTheExactExtremesAndWhatWasAskedBeside) {
  Sequence model = sawtooth();
  const RatioProfile profile(model);
  EvalRequest r = request_on(sawtooth());
  r.at = {0.1727, 4};
  r.robustness = {{0, 5}};
  // Two different ranges, checked below at index 1, show that results keep the order of the
  // request and that each is computed on its own range.
  r.consistency = {{0, 5}, {2, 3}};
  r.method = "search";
  r.certify = true;
  r.prover = &kFakeProver;
  r.curve = true;
  const EvalResult e = run(r);
  EXPECT_EQ(e.lower_bound, 0);
  EXPECT_EQ(e.upper_bound, 5);
  ASSERT_EQ(e.ratios.size(), 2u);
  EXPECT_EQ(bits(e.ratios[1].second), bits(model.compute_ratio(4)));
  ASSERT_EQ(e.robustness.size(), 1u);
  EXPECT_EQ(bits(e.robustness[0].exact.value), bits(profile.sup(0, 5).value));
  EXPECT_FALSE(e.robustness[0].exact.attained) << "just above the bid at 0.1727";
  // The search has to use the request's own eps, here its default, to reach the same bits.
  EXPECT_EQ(bits(*e.robustness[0].search), bits(model.find_maximum(0, 5, r.eps, false)));
  EXPECT_LT(*e.robustness[0].search, e.robustness[0].exact.value) << "the search misses the tooth";
  EXPECT_EQ(e.robustness[0].proven->hi, 5) << "the prover's sup on [0, 5]";
  ASSERT_EQ(e.consistency.size(), 2u);
  EXPECT_EQ(bits(e.consistency[1].exact.value), bits(profile.inf(2, 3).value));
  EXPECT_EQ(bits(*e.consistency[1].search), bits(model.find_minimum(2, 3, r.eps, true)));
  EXPECT_EQ(e.consistency[1].proven->lo, -3) << "the prover's inf on [2, 3]";
  // The default curve: a thousandth of the range, the strategy's bounds.
  const Plot curve = model.generate_ratio(default_curve_step(0, 5, EvalRequest::kCurveSamples), 0, 5);
  // The sizes must agree before the loop indexes both curves.
  ASSERT_EQ(e.curve->points.size(), curve.points.size());
  for (std::size_t i = 0; i < curve.points.size(); ++i) {
    EXPECT_EQ(bits(e.curve->points[i].second), bits(curve.points[i].second)) << i;
  }
  EvalRequest by_step = request_on(sawtooth());
  by_step.step = 0.5;
  by_step.start = 1;
  by_step.stop = 2;
  // The profile was built from another Sequence with the same bids. An explicit step with start
  // and stop has to give the points of generate_ratio called with those three numbers.
  EXPECT_EQ(ratio_curve(by_step, profile).points.points, model.generate_ratio(0.5, 1, 2).points);
}

// A curve by num: numpy.linspace's targets, every bid end, and at each point
// bid below the last target the next double, where the ratio jumps up.
TEST(EvalRequest, ACurveByNumberHoldsTheBidEndsAndListsTheJumps) {
  Sequence model = sawtooth();
  EvalRequest r = request_on(sawtooth());
  // Three even targets on [0, 5] are 0, 2.5 and 5. The five bids add 0.1727, 2.093 and 3.5, as 0
  // and 5 are already there, and the four bids below 5 add their next doubles: ten points in all.
  r.num = 3;
  const EvalResult e = run(r);
  const std::vector<std::pair<double, double>>& points = e.curve->points;
  std::vector<double> targets;
  for (const auto& [x, ratio] : points) {
    targets.push_back(x);
    EXPECT_EQ(bits(ratio), bits(model.compute_ratio(x))) << x;
  }
  const double above = std::numeric_limits<double>::infinity();
  const std::vector<double> expected = {0,   std::nextafter(0.0, above),   0.1727,
                                        std::nextafter(0.1727, above),     2.093,
                                        std::nextafter(2.093, above),      2.5,
                                        3.5, std::nextafter(3.5, above),   5};
  EXPECT_EQ(targets, expected);
  // A break is the index of the bid itself, and the point just above it follows at i + 1. The even
  // target 2.5 sits at index 6, between two bids, and so moves the last break from 6 to 7.
  EXPECT_EQ(e.curve_breaks, (std::vector<std::size_t>{0, 2, 4, 7}));
  for (const std::size_t i : e.curve_breaks) EXPECT_GT(points[i + 1].second, points[i].second);
  // On a kept profile, the same curve.
  const RatioCurve kept = ratio_curve(r, RatioProfile(model));
  EXPECT_EQ(kept.points.points, points);
  EXPECT_EQ(kept.breaks, e.curve_breaks);
}

TEST(EvalRequest, ItsRulesServeTheEvaluationsMadePieceByPiece) {
  const Sequence s = sawtooth();
  EXPECT_EQ(method_problem("guess")->text(), "method: \"guess\" is not one of exact, search");
  EXPECT_FALSE(method_problem("search"));
  EXPECT_EQ(search_eps_problem(-1)->text(), "eps: must be positive, got -1");
  // target_problem gives the reason without a field name. extreme_ranges_problem below puts the
  // caller's name and the index in front of the same wording.
  EXPECT_EQ(target_problem(s, kNaN), "nan lies outside the strategy's targets [0, 5]");
  // The upper end of the targets is itself allowed.
  EXPECT_FALSE(target_problem(s, 5));
  // An empty list is refused here, while a request without ranges is valid and computes nothing,
  // as the last test shows.
  EXPECT_EQ(extreme_ranges_problem("ranges", s, {})->text(),
            "ranges: must hold at least one range, got none");
  const std::vector<std::pair<double, double>> ranges = {{0, 1}, {4, 6}};
  EXPECT_EQ(extreme_ranges_problem("ranges", s, ranges)->text(),
            "ranges[1]: 6 lies outside the strategy's targets [0, 5]");
}

// With a prover the exact extremes are its (within 4 ulps, with Arb); and a
// strategy whose running costs overflow a double has them as long as only
// they are asked for: its ratios at targets, curve and searches are
// compute_ratio's, and refused as before.
TEST(EvalRequest, TheExactExtremesAreTheProversAndNeedOnlyTheirOwnRange) {
  // Just the two exact functions are set, which is enough for a request that does not certify.
  // They return fixed values with one end of the range as target, so 7 and the target 3 below can
  // be traced to them.
  Prover prover{};
  prover.exact_sup = [](const RatioProfile&, double a, double) { return Extreme{7, a, true, 0}; };
  prover.exact_inf = [](const RatioProfile&, double, double b) { return Extreme{0.5, b, true, 0}; };
  EvalRequest r = request_on(sawtooth());
  r.robustness = {{0, 5}};
  r.consistency = {{2, 3}};
  r.prover = &prover;
  const EvalResult e = run(r);
  EXPECT_EQ(e.robustness[0].exact.value, 7);
  EXPECT_EQ(e.consistency[0].exact.target, 3);

  Sequence costly;
  for (const double x : {708.0, 708.5, 709.0}) costly.add_interval(Interval(x));
  EvalRequest extremes = request_on(costly);
  extremes.robustness = {{708, 709}};
  EXPECT_TRUE(extremes.is_valid());
  EXPECT_NEAR(run(extremes).robustness[0].exact.value, 4.19021535323692643, 1e-14);
  // The unary plus turns each lambda into a function pointer. Without it the three would have
  // different types and could not share one list.
  for (const auto& change : {+[](EvalRequest& q) { q.at = {708.7}; },
                             +[](EvalRequest& q) { q.curve = true; },
                             +[](EvalRequest& q) { q.method = "search"; }}) {
    // Each change is made to a copy of the valid request, so it alone accounts for the refusal.
    EvalRequest samples = extremes;
    change(samples);
    std::string reason;
    EXPECT_FALSE(samples.is_valid(&reason));
    EXPECT_NE(reason.find("exceed the largest double"), std::string::npos) << reason;
  }
  Sequence beyond;
  for (const double x : {-700.0, 700.0}) beyond.add_interval(Interval(x));
  beyond.add_interval(Interval(701.0));
  EvalRequest overflowing = request_on(beyond);
  // Just above -700 the next bid is 700, so the ratio is of the order of e^1400, while doubles end
  // near e^709.78. Here the extreme itself has no double, and asking for nothing else does not
  // help.
  overflowing.robustness = {{-700, 700}};
  EXPECT_THROW(run(overflowing), RequestRefused);
}

TEST(EvalRequest, NothingAskedIsNothingComputed) {
  const EvalResult e = run(request_on(sawtooth()));
  EXPECT_TRUE(e.ratios.empty() && e.robustness.empty() && e.consistency.empty());
  EXPECT_FALSE(e.curve);
  EvalRequest exact = request_on(sawtooth());
  exact.robustness = {{0, 1}};
  // The search value is optional and stays empty under the default method, so callers must test it
  // before reading it.
  EXPECT_FALSE(run(exact).robustness[0].search) << "no search unless asked";
}

}  // namespace
}  // namespace ratiolab
