/*
 * Checks how a front request is refused, planned and run, mainly by holding the curves of run
 * against direct calls of the model's routines, bit for bit where both sides should do the same
 * arithmetic. A request goes through is_valid and plan, and run takes either the request or its
 * plan. The tests of the separated search start from one quick request with three grid values, so
 * that the searches can be repeated as the expected result. Provers, spreads and bound providers
 * written here are handed over as raw pointers in the request or the hooks, so each must outlive
 * the run that uses it.
 */
#include "ratiolab/front_request.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "numerics/number_text.hpp"
#include "ratiolab/build_request.hpp"
#include "ratiolab/closed_forms.hpp"
#include "ratiolab/pareto.hpp"
#include "ratiolab/separated_construction.hpp"
#include "ratiolab/tight_construction.hpp"

namespace ratiolab {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Comparing the bit patterns is stricter than ==: it tells 0.0 from -0.0, and lets a NaN equal a
// NaN of the same pattern.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

void expect_same_points(const Plot& a, const Plot& b, const std::string& context) {
  // The size check has to be fatal, since the loop indexes b by a's length. It leaves only this
  // helper: the calling test goes on after a mismatch.
  ASSERT_EQ(a.points.size(), b.points.size()) << context;
  for (std::size_t i = 0; i < a.points.size(); ++i) {
    EXPECT_EQ(bits(a.points[i].first), bits(b.points[i].first)) << context << " " << i;
    EXPECT_EQ(bits(a.points[i].second), bits(b.points[i].second)) << context << " " << i;
  }
}

FrontRequest front(std::vector<std::string> families) {
  FrontRequest r;
  r.families = std::move(families);
  return r;
}

// The separated search on quick settings: one sweep on one interval.
FrontRequest quick_separated() {
  FrontRequest r = front({"separated"});
  // The grid is 1.05, 1.15 and 1.25, as the next step, 1.35, is past 1.3. The robustness values
  // are about 2.858, 3.158 and 3.490. The counts of 3 in the tests below, and the limits 3 and 3.3
  // in the holders, rest on these numbers.
  r.log_R_from = 1.05;
  r.log_R_to = 1.3;
  r.step = 0.1;
  r.k = 1;
  r.sweeps = 1;
  r.precision = 0.01;
  r.value_eps = 1e-3;
  r.width_eps = 0.01;
  r.jobs = 1;
  return r;
}

// Taken from the same request, so that a direct call of the model's search runs on the very
// settings that run uses. Separate settings could drift apart and break the bitwise comparisons.
SeparatedOptions quick_options() { return quick_separated().search(); }

TEST(FrontRequest, RefusalsNameTheField) {
  struct Case {
    FrontRequest request;
    const char* text;
  };
  // The request is taken by value, so each case changes a copy of its own and differs from the
  // plain request only in the field under test.
  const auto with = [](FrontRequest r, auto change) {
    change(r);
    return r;
  };
  // Each text is the start of the expected reason, up to where the case is settled. The numbers
  // sit just outside a limit: 2.7 is below e, 1.5 leaves no a <= 1, and 1.005 as the grid's end
  // equals the default start. A step of 1e-6 cuts the default range of 1.305 into over a million
  // values, against the 100000 allowed.
  const Case cases[] = {
      {front({}), "families: at least one family is required"},
      {front({"contiguous", "pareto"}), "families[1]: \"pareto\" is not one of deterministic,"},
      {with(front({"contiguous"}), [](auto& r) { r.R = std::vector<double>{3, kNaN}; }), "R[1]: must be finite"},
      {with(front({"contiguous"}), [](auto& r) { r.R = std::vector<double>{4, 3}; }),
       "R[1]: must not lie below the bound before it (4)"},
      {with(front({"uniform-separated"}), [](auto& r) { r.R = std::vector<double>{4}; }),
       "R: the uniform-separated front runs over its own loop"},
      {with(front({"deterministic"}), [](auto& r) { r.R = std::vector<double>{4, 3.9}; }), "R[1]: must not lie"},
      {with(front({"deterministic"}), [](auto& r) { r.R = std::vector<double>{3.9}; }),
       "R[0]: 3.9 lies outside the robustness bounds R >= 4"},
      {with(front({"separated"}), [](auto& r) { r.R = std::vector<double>{2.5}; }),
       "R[0]: 2.5 lies outside the robustness bounds R >= e"},
      {with(front({"contiguous"}), [](auto& r) { r.limit = 2.7; }),
       "limit: the largest robustness must be at least e"},
      {with(front({"deterministic"}), [](auto& r) { r.limit = 3.9; }),
       "limit: the deterministic front starts at robustness 4: a limit below it leaves no point"},
      {with(front({"uniform-separated"}), [](auto& r) { r.step = 1.5; }),
       "step: the uniform-separated front visits a = step, 2 step, ... <= 1"},
      {with(front({"contiguous"}), [](auto& r) { r.step = 0; }), "step: the step must be positive"},
      {with(front({"uniform-separated"}), [](auto& r) { r.step = 1e-17; }),
       "step: the step 1e-17 gives more than 10000000 values"},
      {with(front({"separated"}), [](auto& r) { r.log_R_from = 0.9; }),
       "log_R_from: must be at least 1"},
      {with(front({"separated"}), [](auto& r) { r.log_R_to = 1.005; }),
       "log_R_to: must be above the grid's start (1.005)"},
      {with(front({"separated"}), [](auto& r) { r.step = 1e-6; }),
       "step: the step 1e-06 gives more than 100000 values"},
      {with(front({"separated"}), [](auto& r) { r.k = 0; }), "k: 0 separated intervals leave"},
      {with(front({"separated"}), [](auto& r) { r.k = -1; }), "k: the number of separated"},
      {with(front({"separated"}), [](auto& r) { r.value_eps = 0; }), "value_eps: must be positive"},
      {with(front({"separated"}), [](auto& r) { r.width_eps = kNaN; }), "width_eps: must be positive"},
      {with(front({"separated"}), [](auto& r) { r.jobs = 0; }), "jobs: must be at least 1, got 0"},
      {with(front({"contiguous"}), [](auto& r) { r.verify = true; }),
       "verify: checks the points of the separated family"},
      {with(front({"separated"}), [](auto& r) { r.certify = true; }),
       "certify: proves the robustness of verify's checks"},
      {with(front({"separated"}), [](auto& r) { r.verify = r.certify = true; }),
       "certify: needs the Arb library"},
      {front({"contiguous", "lp-bound"}), "families: lp-bound: needs the bounds library"},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_FALSE(c.request.is_valid(&reason)) << c.text;
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
    // A text found further in gives npos and fails.
    EXPECT_EQ(reason.rfind(c.text, 0), 0u) << reason;
    // plan must refuse whatever is_valid refuses, so a caller who skips is_valid still gets no
    // plan for a bad request.
    EXPECT_THROW(plan(c.request), RequestRefused) << c.text;
  }
}

TEST(FrontRequest, APlanSettlesEachFamilysLoopInTheOrderAsked) {
  FrontRequest r = front({"separated", "contiguous", "separated"});
  r.jobs = 100000;
  const FrontPlan p = plan(r);
  // The repeated family keeps its first place, so separated stays ahead of contiguous.
  ASSERT_EQ(p.families.size(), 2u) << "a family given twice counts once";
  EXPECT_EQ(p.families[0].family->name, "separated");
  // No step was set in the request, so each family falls back to its own: 0.05 here and 0.01 for
  // contiguous below.
  EXPECT_EQ(p.families[0].step, 0.05);
  EXPECT_EQ(p.families[0].values, separated_grid(1.005, 2.31, 0.05));
  // From 1.005 in steps of 0.05, the 27th value is 1.005 + 26 * 0.05 = 2.305, the last one below
  // 2.31. Only the separated family counts here, not the contiguous points.
  EXPECT_EQ(p.separated_values(), 27u);
  EXPECT_EQ(p.families[1].step, 0.01);
  EXPECT_LE(p.jobs, 27u) << "no more workers than values";
  EXPECT_GE(p.jobs, 1u);
}

// Over their loops the closed-form families are the model's routines; over
// given bounds, the registry's closed forms at each.
TEST(FrontRequest, ClosedFormFrontsAreTheModelsPoints) {
  FrontRequest loops = front({"deterministic", "uniform-separated", "lower-bound", "contiguous"});
  loops.limit = 6;
  loops.step = 0.25;
  const FrontResult traced = run(loops);
  ASSERT_EQ(traced.fronts.size(), 4u);
  // A stream without a buffer drops what is written to it, which keeps the model's progress output
  // out of the test log.
  std::ostream silent(nullptr);
  // The request's limit is a robustness, while this routine takes the logarithm of its ratio to
  // the family's start at 4: here log(6 / 4), about 0.405.
  expect_same_points(traced.fronts[0].points, deterministic_pareto(std::log(6.0 / 4), 0.25), "det");
  expect_same_points(traced.fronts[1].points, uniform_separated_pareto(0.25, silent), "uniform");
  expect_same_points(traced.fronts[2].points, stochastic_lower_bound(6, 0.25), "lower");
  expect_same_points(traced.fronts[3].points, contiguous_pareto(6, 0.25), "contiguous");
  EXPECT_EQ(traced.fronts[2].title, "lower bound");

  FrontRequest given = front({"deterministic", "lower-bound", "contiguous"});
  // The bounds may repeat but not decrease, and a repeated bound gives a point each time, hence
  // four points and not three. The first is 4 because the deterministic family accepts nothing
  // lower.
  given.R = std::vector<double>{4, 5.5, 5.5, 1e6};
  const FrontResult at = run(given);
  for (std::size_t f = 0; f < 3; ++f) {
    const ClosedForm& form = *find_closed_form(at.fronts[f].family->name);
    ASSERT_EQ(at.fronts[f].points.points.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      const double R = (*given.R)[i];
      EXPECT_EQ(at.fronts[f].points.points[i].first, R);
      EXPECT_EQ(bits(at.fronts[f].points.points[i].second), bits(evaluate(form, R)))
          << form.name << " " << R;
    }
  }
}

TEST(FrontRequest, IncreasingRobustnessSortsTheUniformSeparatedFront) {
  FrontRequest r = front({"uniform-separated"});
  r.step = 0.1;
  // The Plot is copied out on purpose: run returns a temporary, and a reference into its fronts
  // would dangle after this statement.
  const Plot traced = run(r).fronts[0].points;
  r.order = FrontOrder::increasing_robustness;
  const Plot sorted = run(r).fronts[0].points;
  ASSERT_GT(traced.points.size(), 2u);
  EXPECT_GT(traced.points.front().first, traced.points.back().first) << "the loop runs down in R";
  // The loop's points already fall in robustness, so sorting them must give the exact reverse,
  // with the pairs unchanged.
  std::vector<std::pair<double, double>> reversed(traced.points.rbegin(), traced.points.rend());
  EXPECT_EQ(sorted.points, reversed);
}

// The separated front over its grid is separated_front's, over given bounds
// separated_point_at's; verify checks each point on its worker as it is
// found, so that the check is there when the point is reported.
TEST(FrontRequest, SeparatedValuesAreTheSearchesAndTheirChecksComeInTheSamePass) {
  FrontRequest r = quick_separated();
  r.verify = true;
  std::atomic<int> reported{0};
  FrontHooks hooks;
  hooks.on_value = [&](std::size_t, const SeparatedValue& value) {
    EXPECT_TRUE(value.check.has_value()) << "reported before it was checked";
    ++reported;
  };
  const FrontResult result = run(r, hooks);
  // One report for each of the three grid values.
  EXPECT_EQ(reported, 3);
  const FrontCurve& curve = result.fronts[0];
  const std::vector<SeparatedPoint> model =
      separated_front(separated_grid(1.05, 1.3, 0.1), quick_options());
  ASSERT_EQ(curve.points.points.size(), model.size());
  ASSERT_EQ(curve.checks.size(), model.size());
  for (std::size_t i = 0; i < model.size(); ++i) {
    EXPECT_EQ(bits(curve.points.points[i].first), bits(model[i].robustness)) << i;
    EXPECT_EQ(bits(curve.points.points[i].second), bits(model[i].consistency)) << i;
    EXPECT_EQ(curve.parameters[i], model[i].parameters) << i;
    // The same check made outside the run, on the model's own point. No prover is passed, so only
    // the exact figures can be compared, and the run's check must hold no proven robustness
    // either.
    const PointCheck alone = check_point(model[i], r.precision, nullptr);
    ASSERT_TRUE(curve.checks[i]) << i;
    EXPECT_EQ(bits(curve.checks[i]->exact_robustness), bits(alone.exact_robustness)) << i;
    EXPECT_EQ(bits(curve.checks[i]->exact_consistency), bits(alone.exact_consistency)) << i;
    EXPECT_FALSE(curve.checks[i]->proven_robustness);
  }

  // The first bound is the robustness of the second grid value, so its result must match model[1].
  // The second, 4, is not on the grid and is compared with a search at that single point.
  FrontRequest given = quick_separated();
  given.R = std::vector<double>{std::exp(1.15), 4};
  const FrontResult at = run(given);
  std::ostream silent(nullptr);
  const SeparatedPoint four = separated_point_at(4, quick_options(), silent);
  EXPECT_EQ(bits(at.fronts[0].points.points[0].second), bits(model[1].consistency));
  EXPECT_EQ(bits(at.fronts[0].points.points[1].second), bits(four.consistency));
  EXPECT_EQ(at.fronts[0].parameters[1], four.parameters);
}

TEST(FrontRequest, CertifyProvesEachPointWithTheProverGiven) {
  // The lambda below captures nothing, so it can reach the counter only because that is static. It
  // is atomic because two workers may prove at the same time.
  static std::atomic<int> proofs{0};
  const Prover counting{nullptr, nullptr,
                        [](const Sequence&, const std::vector<RangeEntry>& ranges) {
                          ++proofs;
                          // The upper end carries the number of ranges received, so that the check
                          // at the end of the test can read from the result what the run passed to
                          // the prover.
                          return Enclosure{0, static_cast<double>(ranges.size())};
                        }};
  FrontRequest r = quick_separated();
  r.verify = r.certify = true;
  r.prover = &counting;
  r.jobs = 2;
  const FrontResult result = run(r);
  EXPECT_EQ(proofs, 3);
  EXPECT_TRUE(result.certified);
  for (const std::optional<PointCheck>& c : result.fronts[0].checks) {
    ASSERT_TRUE(c);
    EXPECT_EQ(c->proven_robustness->hi, 3) << "k = 1: the prefix, one width, the last interval";
  }
}

// A run's should_stop is asked inside its values too: a front of one value
// is cancelled before that value ends, in the given bounds' path as in the
// grid's.
TEST(FrontRequest, ACancelActsInsideAValue) {
  for (const bool given : {false, true}) {
    FrontRequest r = quick_separated();
    // The next grid value would be 1.15, past the end, so only 1.05 is left.
    r.log_R_to = 1.1;  // one value
    if (given) r.R = std::vector<double>{3.0};
    int asked = 0;
    int finished = 0;
    FrontHooks hooks;
    // The first call returns false (1 > 1) and lets the value start; the second returns true (2 >
    // 1) and must come from inside the search.
    hooks.should_stop = [&] { return ++asked > 1; };  // the value starts, then stop
    hooks.on_value = [&](std::size_t, const SeparatedValue&) { ++finished; };
    EXPECT_THROW(run(r, hooks), SeparatedFrontCancelled) << given;
    // Exactly two: fewer would mean that the value ran without asking, more that something asked
    // again after the stop.
    EXPECT_EQ(asked, 2) << given;
    EXPECT_EQ(finished, 0) << given;
  }
}

// A prover whose hold narrows nothing but the first point's strategy, by
// the prefix gap's 1e-3 (the strategy of the smaller b).
struct FrontHolder {
  // Shared by the tests that use this holder and not reset between them, so a test that runs after
  // another has to compare the difference and not the total.
  static inline std::atomic<int> holds{0};
  static BoundedTightStrategy hold(double R, const std::vector<double>& P,
                                   const TightSeparatedResult& built) {
    ++holds;
    // Above 3 the strategy is returned as built with an empty list of narrowings, which the run
    // reports as a narrowing of 0. On the quick grid this covers the second and third values.
    if (R > 3) return {built.sequence, P, built.gaps, {}, {R, R}, {}};
    std::vector<double> narrowed = P;
    narrowed[1] -= 1e-3;
    // The sequence has to be built again from the narrowed parameters, with the gaps left as they
    // were. The entry records the parameter before and after, and the run reports the difference.
    return {separated_sequence(R, narrowed, built.gaps), narrowed, built.gaps,
            {{Narrowing::Parameter::gap, 0, P[1], narrowed[1], 1e-7}}, {R, R}, {}};
  }
};

// Holding each point to its bound runs on the worker that found it, through
// the prover: the narrowing is reported per point and the consistency is
// that of the strategy held; verify checks that strategy. Without tighten
// (or a prover that holds) the points are the search's.
TEST(FrontRequest, TightenHoldsEachPointThroughTheProver) {
  Prover prover{};
  prover.hold = FrontHolder::hold;
  FrontRequest r = quick_separated();
  r.prover = &prover;
  r.verify = true;
  // tighten is not set here: it is on by default, and takes effect because the prover has a hold.
  const FrontResult held = run(r);
  EXPECT_TRUE(held.tightened);
  const FrontCurve& curve = held.fronts[0];
  ASSERT_EQ(curve.tightened.size(), 3u);
  // The hold is called for every value, including the two that it returns unchanged.
  EXPECT_EQ(FrontHolder::holds, 3);
  const std::vector<SeparatedPoint> model =
      separated_front(separated_grid(1.05, 1.3, 0.1), quick_options());
  for (std::size_t i = 0; i < model.size(); ++i) {
    EXPECT_EQ(curve.parameters[i], model[i].parameters) << "the search's parameters";
    if (model[i].robustness > 3) {
      // A plain 0 and not an empty entry: the value was held, but needed no narrowing.
      EXPECT_EQ(curve.tightened[i], 0) << i;
      EXPECT_EQ(bits(curve.points.points[i].second), bits(model[i].consistency)) << i;
      continue;
    }
    std::vector<double> narrowed = model[i].parameters;
    narrowed[1] -= 1e-3;
    // The difference is computed again instead of being written as 1e-3, because subtracting 1e-3
    // and taking the difference does not give back exactly 1e-3 in floating point.
    EXPECT_EQ(curve.tightened[i], model[i].parameters[1] - narrowed[1]) << i;
    // Repeats the construction at the run's precision to get the gaps that the hold was given.
    // From them the test builds the narrowed strategy itself and compares its check and
    // consistency with the reported ones.
    const TightSeparatedResult built =
        tight_separated_construction(model[i].robustness, model[i].parameters, r.precision);
    Sequence strategy = separated_sequence(model[i].robustness, narrowed, built.gaps);
    const PointCheck check = check_strategy(strategy, nullptr, false);
    EXPECT_EQ(bits(curve.checks[i]->exact_robustness), bits(check.exact_robustness)) << i;
    EXPECT_EQ(bits(curve.points.points[i].second),
              bits(strategy.get_consistency(BuildRequest::kEvaluationEps)))
        << i;
  }

  // With tighten off the prover is still set but its hold is not called: the count stays at 3, and
  // the list of narrowings is empty instead of holding an entry per value.
  r.tighten = false;
  const FrontResult as_built = run(r);
  EXPECT_FALSE(as_built.tightened);
  EXPECT_TRUE(as_built.fronts[0].tightened.empty());
  EXPECT_EQ(FrontHolder::holds, 3);
  expect_same_points(as_built.fronts[0].points, run(quick_separated()).fronts[0].points,
                     "as built");
}

// At R = e no separated strategy keeps the bound: the search ends at the
// objective's +inf. Such a value is failed, with no parameters, nothing held
// and nothing checked, while the values around it are computed as ever; the
// failed values are named by their grid's log_R, or by R when given.
TEST(FrontRequest, AValueWithoutAStrategyWithinTheBoundIsFailed) {
  Prover prover{};
  prover.hold = FrontHolder::hold;
  FrontRequest r = quick_separated();
  // log_R = 1 is the lowest start accepted and gives R = e. The grid becomes 1, 1.1 and 1.2, so
  // the two later values, about 3.004 and 3.320, keep the indices 1 and 2.
  r.log_R_from = 1;
  r.prover = &prover;
  r.verify = true;
  const int holds_before = FrontHolder::holds;
  const FrontPlan planned = plan(r);
  const FrontResult result = run(planned);
  const FrontCurve& curve = result.fronts[0];
  ASSERT_EQ(curve.points.points.size(), 3u);
  EXPECT_EQ(curve.failed, (std::vector<bool>{true, false, false}));
  // The failed value keeps its place in the curve, with an infinite consistency, so that the
  // points and the lists beside them share one index.
  EXPECT_EQ(curve.points.points[0].second, std::numeric_limits<double>::infinity());
  EXPECT_TRUE(curve.parameters[0].empty());
  EXPECT_FALSE(curve.tightened[0]);
  EXPECT_FALSE(curve.checks[0]);
  EXPECT_EQ(FrontHolder::holds - holds_before, 2) << "only the values with a strategy are held";
  const std::vector<SeparatedPoint> model =
      separated_front(separated_grid(1, 1.3, 0.1), quick_options());
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(curve.parameters[i], model[i].parameters) << i;
    // These entries are optionals, so this asks whether they are present. The narrowing itself is
    // 0 for both values, as both lie above 3.
    EXPECT_TRUE(curve.tightened[i] && curve.checks[i]) << i;
  }
  EXPECT_EQ(failed_values_text(planned, result),
            "no parameters tried gave a strategy within the bound at 1 of 3 values (log_R = 1)");

  // Given bounds, four of which fail: the first three named.
  FrontRequest given = quick_separated();
  constexpr double e = std::numbers::e;
  // e itself is accepted as a bound, and the repeats are searched and counted one by one: 4 of 5
  // fail. The text names three of them and shows the fourth by the dots.
  given.R = std::vector<double>{e, e, e, e, 4};
  const FrontPlan at = plan(given);
  EXPECT_EQ(failed_values_text(at, run(at)),
            "no parameters tried gave a strategy within the bound at 4 of 5 values (R = "
            "2.718281828459045, 2.718281828459045, 2.718281828459045, ...)");
  const FrontPlan none = plan(quick_separated());
  EXPECT_EQ(failed_values_text(none, run(none)), std::nullopt);
}

// A prover whose hold cannot hold the strategies of R between 3 and 3.3.
struct PartHolder {
  static BoundedTightStrategy hold(double R, const std::vector<double>& P,
                                   const TightSeparatedResult& built) {
    BoundedTightStrategy as_built{built.sequence, P, built.gaps, {}, {R, R}, {}};
    // On the quick grid only the second value, about 3.158, falls in this range; 2.858 and 3.490
    // lie on either side. A set failure is what marks the strategy as not held.
    if (R > 3 && R < 3.3) as_built.failure = "cannot hold it";
    return as_built;
  }
};

// A value whose strategy cannot be held is failed, with the hold's reason
// and the search's parameters, which reproduce it, and nothing else of it;
// the values around it are computed as ever, and the run does not stop.
// The failures of the searches leave it out of their own count.
TEST(FrontRequest, AValueWhoseStrategyCannotBeHeldIsFailedWithItsReason) {
  Prover prover{};
  prover.hold = PartHolder::hold;
  FrontRequest r = quick_separated();
  r.prover = &prover;
  r.verify = true;
  const FrontPlan planned = plan(r);
  const FrontResult result = run(planned);
  const FrontCurve& curve = result.fronts[0];
  const std::vector<SeparatedPoint> model =
      separated_front(separated_grid(1.05, 1.3, 0.1), quick_options());
  ASSERT_EQ(curve.points.points.size(), 3u);
  EXPECT_EQ(curve.failed, (std::vector<bool>{false, true, false}));
  // The search did find parameters here, but the curve leaves them out, as no held strategy
  // belongs to them. They survive only in the text of the failure.
  EXPECT_TRUE(curve.parameters[1].empty());
  EXPECT_FALSE(curve.tightened[1]);
  EXPECT_FALSE(curve.checks[1]);
  // Joins the parameters with commas and no spaces, each in its shortest text, to match the form
  // used in the reason.
  std::string parameters;
  for (const double p : model[1].parameters) {
    if (!parameters.empty()) parameters += ',';
    parameters += shortest_text(p);
  }
  ASSERT_EQ(curve.hold_failures.size(), 3u);
  EXPECT_FALSE(curve.hold_failures[0] || curve.hold_failures[2]);
  EXPECT_EQ(curve.hold_failures[1],
            "cannot hold it (the search's parameters " + parameters + ")");
  // One text per value that could not be held, named by its R even though the request runs over a
  // grid of log_R.
  EXPECT_EQ(unheld_values_texts(result),
            std::vector<std::string>{"R=" + shortest_text(model[1].robustness) + ": " +
                                     *curve.hold_failures[1]});
  // Each search gave a strategy within its bound, so the count of failed searches is empty
  // although failed[1] is set.
  EXPECT_EQ(failed_values_text(planned, result), std::nullopt);
  for (const std::size_t i : {0u, 2u}) {
    EXPECT_EQ(curve.parameters[i], model[i].parameters) << i;
    EXPECT_TRUE(curve.tightened[i] && curve.checks[i]) << i;
  }
}

// A spread over other processes stands in for the threads: the same values,
// and nothing on a process that does not gather.
class ReversedSpread final : public ValueSpread {
 public:
  // When false, the spread acts as a process that computes values but does not receive the whole
  // set.
  bool gathers = true;
  std::optional<std::vector<SeparatedValue>> spread(
      std::size_t count, std::size_t, bool,
      const std::function<SeparatedValue(std::size_t, std::ostream&)>& value,
      const std::function<void(std::size_t, const SeparatedValue&, std::string_view)>& arrived)
      override {
    std::vector<SeparatedValue> values(count);
    std::ostream silent(nullptr);
    // Testing before the decrement lets the unsigned index run from count - 1 to 0 without
    // wrapping, and skips the loop for a count of 0. The reversed order shows that results are
    // placed by index and not by arrival.
    for (std::size_t i = count; i-- > 0;) {
      values[i] = value(i, silent);
      arrived(i, values[i], "a line\n");
    }
    if (!gathers) return std::nullopt;
    return values;
  }
};

TEST(FrontRequest, ASpreadGivesTheValuesOfOneProcess) {
  FrontRequest r = quick_separated();
  r.verify = true;
  const FrontResult alone = run(r);
  ReversedSpread spread;
  std::vector<std::string> lines;
  FrontHooks hooks;
  hooks.spread = &spread;
  hooks.search_lines = [&](std::string_view line) { lines.emplace_back(line); };
  const FrontResult shared = run(r, hooks);
  // The spread sends "a line\n" once per value; the hook receives it as a line without its
  // newline.
  EXPECT_EQ(lines, (std::vector<std::string>(3, "a line")));
  ASSERT_TRUE(shared.gathered);
  expect_same_points(shared.fronts[0].points, alone.fronts[0].points, "spread");
  EXPECT_EQ(shared.fronts[0].parameters, alone.fronts[0].parameters);
  ASSERT_EQ(shared.fronts[0].checks.size(), 3u);
  // The hooks hold a pointer to this same object, so the change applies to the next run. That run
  // still returns a front for the family, but without points.
  spread.gathers = false;
  const FrontResult elsewhere = run(r, hooks);
  EXPECT_FALSE(elsewhere.gathered);
  EXPECT_TRUE(elsewhere.fronts[0].points.points.empty());
}

// Bounds that stand in for the LP's: 1 + 1/R, with the settings' own
// refusal above a largest R.
class StandInBounds final : public BoundProvider {
 public:
  double largest = 100;
  std::optional<Refusal> problem(const std::vector<double>& R, std::optional<int>) const override {
    // Reports the first bound that is too large, under the field R and with its index. The request
    // turns this into its own field when the bounds came from the grid.
    for (std::size_t i = 0; i < R.size(); ++i) {
      if (R[i] > largest) return Refusal{"R", i, "too large for these settings"};
    }
    return std::nullopt;
  }
  FrontBound bound(double R, const std::function<bool()>&) const override {
    return {R, 1 + 1 / R, 7, 0};
  }
};

// And a spread of them that hands the values out from the last.
class ReversedBoundSpread final : public BoundSpread {
 public:
  bool gathers = true;
  std::optional<std::vector<FrontBound>> spread(
      std::size_t count, std::size_t, const std::function<FrontBound(std::size_t)>& value,
      const std::function<void(std::size_t, const FrontBound&)>& arrived) override {
    std::vector<FrontBound> bounds(count);
    // Stores the bound at its own index first and then reports that stored element, so both paths
    // see the same value.
    for (std::size_t i = count; i-- > 0;) arrived(i, bounds[i] = value(i));
    if (!gathers) return std::nullopt;
    return bounds;
  }
};

// lp-bound is a family of the table whose values the provider computes: on
// the separated grid or the given bounds, in the order asked, after the
// searches, and refused under the request's fields.
TEST(FrontRequest, LpBoundIsAFamilyWhoseBoundsTheProviderGives) {
  const StandInBounds bounds;
  FrontRequest r = quick_separated();
  r.families = {"lp-bound", "separated", "contiguous"};
  r.bounds = &bounds;
  const FrontPlan planned = plan(r);
  EXPECT_EQ(planned.families[0].values, planned.families[1].values);
  EXPECT_EQ(planned.separated_values(), 3u) << "the bounds are not searched values";
  std::vector<std::string> computed;
  std::vector<std::size_t> arrived;
  FrontHooks hooks;
  hooks.on_family = [&](const FamilyPlan& f) { computed.emplace_back(f.family->name); };
  hooks.on_bound = [&](std::size_t i, const FrontBound& b) {
    arrived.push_back(i);
    EXPECT_EQ(b.columns, 7u);
  };
  const FrontResult result = run(planned, hooks);
  // The provider's family comes last in the work though it was asked for first. The fronts of the
  // result keep the order asked, as the checks below show.
  EXPECT_EQ(computed, (std::vector<std::string>{"separated", "contiguous", "lp-bound"}));
  // Sorted first, so that the test requires each bound to be reported once but does not fix the
  // order of arrival.
  std::sort(arrived.begin(), arrived.end());
  EXPECT_EQ(arrived, (std::vector<std::size_t>{0, 1, 2}));
  ASSERT_EQ(result.fronts.size(), 3u);
  const FrontCurve& curve = result.fronts[0];
  EXPECT_EQ(curve.family->name, "lp-bound");
  EXPECT_EQ(curve.title, "proven lower bound (LP)");
  Plot expected;
  for (const double log_R : planned.families[0].values) {
    // Written with the same operations as the provider's bound, since the comparison is by bits.
    expected.add({std::exp(log_R), 1 + 1 / std::exp(log_R)});
  }
  expect_same_points(curve.points, expected, "grid");
  EXPECT_EQ(result.fronts[1].family->name, "separated");
  EXPECT_EQ(failed_values_text(planned, result), std::nullopt);

  ReversedBoundSpread spread;
  // The earlier hooks stay in place and go on appending to computed and arrived, which have been
  // checked by now and are not read again.
  hooks.bound_spread = &spread;
  expect_same_points(run(planned, hooks).fronts[0].points, expected, "spread");
  spread.gathers = false;
  const FrontResult elsewhere = run(planned, hooks);
  EXPECT_FALSE(elsewhere.gathered);
  EXPECT_TRUE(elsewhere.fronts[0].points.points.empty());

  FrontRequest given = front({"lp-bound"});
  given.bounds = &bounds;
  given.R = std::vector<double>{3, 50};
  expect_same_points(run(given).fronts[0].points, Plot{{{3, 1 + 1.0 / 3}, {50, 1 + 1.0 / 50}}},
                     "given");
  struct Case {
    FrontRequest request;
    const char* text;
  };
  StandInBounds small;
  // The limit itself is allowed: of the listed bounds, 3 passes and 50 is refused, hence the index
  // 1.
  small.largest = 3;
  FrontRequest grid = given;
  // Without given bounds the default grid applies: 1.005 and 1.055 stay below 3, but exp(1.105) is
  // about 3.019. The provider's refusal of R is then reported under log_R_to, the field that sets
  // how far the grid goes.
  grid.R.reset();
  grid.bounds = &small;
  FrontRequest listed = given;
  listed.bounds = &small;
  FrontRequest below = given;
  below.R = std::vector<double>{2.5};
  const Case cases[] = {
      {grid, "log_R_to: too large for these settings"},  // a value past the grid's end
      {listed, "R[1]: too large for these settings"},
      {below, "R[0]: 2.5 lies outside the robustness bounds R >= e"},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_FALSE(c.request.is_valid(&reason)) << c.text;
    // The whole reason is compared here, not just its start as in the table of refusals above.
    EXPECT_EQ(reason, c.text);
  }
}

}  // namespace
}  // namespace ratiolab
