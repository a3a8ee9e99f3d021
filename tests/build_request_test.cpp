#include "ratiolab/build_request.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "ratiolab/prover.hpp"
#include "ratiolab/ratio_profile.hpp"
#include "ratiolab/separated_front.hpp"
#include "ratiolab/smooth_sequence.hpp"

namespace ratiolab {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

void expect_same_intervals(const Sequence& a, const Sequence& b, const std::string& context) {
  ASSERT_EQ(a.intervals.size(), b.intervals.size()) << context;
  for (std::size_t i = 0; i < a.intervals.size(); ++i) {
    EXPECT_EQ(bits(a.intervals[i].lower), bits(b.intervals[i].lower)) << context << " " << i;
    EXPECT_EQ(bits(a.intervals[i].upper), bits(b.intervals[i].upper)) << context << " " << i;
  }
}

BuildRequest request(std::string family, double R, std::vector<double> params = {},
                     std::vector<double> gaps = {}) {
  BuildRequest r;
  r.family = std::move(family);
  r.R = R;
  r.params = std::move(params);
  r.gaps = std::move(gaps);
  return r;
}

// Every rule names its field (and the element at fault); run raises the same
// refusal before any work.
TEST(BuildRequest, RefusalsNameTheFieldAndRunRaisesThem) {
  struct Case {
    BuildRequest request;
    const char* text;  // the refusal's text, from its start
  };
  BuildRequest no_bound;
  no_bound.family = "smooth";
  BuildRequest bad_eps = request("tight", 4, {1, 0.5, 1});
  bad_eps.eps = -1;
  BuildRequest nan_eps = request("smooth", 3);
  nan_eps.eps = kNaN;
  const Case cases[] = {
      {request("loose", 3), "family: \"loose\" is not one of smooth, separated, tight"},
      {no_bound, "R: a robustness bound is required"},
      {request("smooth", kInf), "R: the robustness bound inf is not finite"},
      {request("smooth", std::nextafter(2.718281828459045, 0.0)),
       "R: the robustness bound must be at least e (2.718281828459045)"},
      {bad_eps, "eps: must be positive and finite, got -1"},
      {nan_eps, "eps: must be positive and finite, got nan"},
      {request("smooth", 4, {0.5}), "params: needs b and c, got 1 number"},
      {request("smooth", 4, {-1, 2}), "params[0]: widths must not be negative, got -1"},
      {request("smooth", 4, {1e308, 1e308}), "params: the strategy's positions overflow"},
      {request("separated", 3), "params: is required: a,b,u..."},
      {request("separated", 3, {1}), "params: needs at least a and b, got 1 number"},
      {request("separated", 3, {1, 0.5, -0.1}, {0.5}),
       "params[2]: widths and gaps must not be negative, got -0.1"},
      {request("separated", 3, {1, 0.5, kNaN}, {0.5}), "params[2]: must be finite, got nan"},
      {request("separated", 3, {1, 0.5, 1}), "gaps: needs one gap per width u: 1 expected, got 0"},
      // More gaps than widths: the model would ignore the extra ones.
      {request("separated", 3.5, {1.4, 0.2, 0.1}, {0.5, 0.5, 99}),
       "gaps: needs one gap per width u: 1 expected, got 3"},
      {request("separated", 3, {1, 0.5, 1}, {-0.5}), "gaps[0]: must not be negative, got -0.5"},
      {request("separated", 4, {1, 0.5}), "params: needs at least one width u after a and b"},
      {request("separated", 4, {1e308, 1e308, 1e308}, {1e308}),
       "params: the strategy's positions overflow"},
      {request("tight", 4, {1, 0.5}), "params: needs at least one width u after a and b"},
      {request("tight", 4, {1, 0.5, 1}, {0.5}), "gaps: are not taken by the tight family"},
      {request("tight", 4, {1e308, 1e308, 1}), "params: the strategy's positions overflow"},
      {request("tight", 4, {700, 0.5, 1}), "params: the bid at -2101 lies below"},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_FALSE(c.request.is_valid(&reason)) << c.text;
    EXPECT_EQ(reason.rfind(c.text, 0), 0u) << reason;
    try {
      run(c.request);
      ADD_FAILURE() << c.text << ": ran";
    } catch (const RequestRefused& e) {
      EXPECT_EQ(e.refusal().text(), reason);
    }
  }
}

// What build gives is the model's construction to the bit, with the extremes
// it records evaluated over the strategy's own ranges, which it keeps.
TEST(BuildRequest, RunIsTheModelsConstructionWithItsRecordedExtremes) {
  const BuildResult smooth = run(request("smooth", 3));
  const Sequence best = best_smooth_sequence(3, 1e-11);
  expect_same_intervals(smooth.sequence, best, "smooth");
  EXPECT_EQ(bits(*smooth.consistency), bits(best.consistency));
  EXPECT_EQ(*smooth.robustness, 3);
  EXPECT_TRUE(smooth.gaps.empty());

  const std::vector<double> P = {1.5, 0.2, 1, 1};
  const BuildResult tight = run(request("tight", 4, P));
  const TightSeparatedResult model = tight_separated_construction(4, P, 1e-6);
  expect_same_intervals(tight.sequence, model.sequence, "tight");
  EXPECT_EQ(tight.gaps, model.gaps);
  Sequence evaluated = model.sequence;
  EXPECT_EQ(bits(*tight.robustness), bits(evaluated.get_robustness(BuildRequest::kEvaluationEps)));
  EXPECT_EQ(bits(*tight.consistency), bits(evaluated.get_consistency(BuildRequest::kEvaluationEps)));
  // Recorded in the strategy, whose range lists stay whole.
  EXPECT_EQ(tight.sequence.consistency, *tight.consistency);
  EXPECT_EQ(tight.sequence.robustness_ranges.size(), model.sequence.robustness_ranges.size());
  EXPECT_EQ(tight.sequence.consistency_ranges.size(), 1u);
  const RatioProfile profile(model.sequence);
  EXPECT_EQ(bits(tight.exact_robustness.value),
            bits(profile.sup(model.sequence.robustness_ranges).value));

  const BuildResult separated = run(request("separated", 4, {1, 0.5, 2, 3}, {0.25, 0.75}));
  expect_same_intervals(separated.sequence, separated_sequence(4, {1, 0.5, 2, 3}, {0.25, 0.75}),
                        "separated");
  EXPECT_EQ(separated.gaps, (std::vector<double>{0.25, 0.75}));
}

// A member of the smooth family records nothing: no value stands in for a
// robustness or consistency nobody computed.
TEST(BuildRequest, ASmoothMemberRecordsNoExtremes) {
  const BuildResult member = run(request("smooth", 4, {0.1, 0.2}));
  expect_same_intervals(member.sequence, smooth_sequence(4, 0.1, 0.2), "member");
  EXPECT_FALSE(member.robustness);
  EXPECT_FALSE(member.consistency);
  EXPECT_FALSE(member.sequence.recorded_robustness());
  EXPECT_FALSE(member.sequence.recorded_consistency());
  EXPECT_EQ(*run(request("smooth", 4)).sequence.recorded_consistency(),
            best_smooth_sequence(4, 1e-11).consistency);
}

TEST(BuildRequest, AStrategyWithNoFiniteRatioIsAFailureNotAResult) {
  EXPECT_THROW(run(request("separated", 4, {0, 0, 0}, {0})), std::runtime_error);
}

// A prover whose hold narrows the second gap of the construction's strategy
// by a quarter, and whose exact supremum says it was asked.
struct HoldingProver {
  static inline int holds = 0;
  static BoundedTightStrategy hold(double R, const std::vector<double>& P,
                                   const TightSeparatedResult& built) {
    ++holds;
    std::vector<double> gaps = built.gaps;
    gaps[1] -= 0.25;
    return {separated_sequence(R, P, gaps), P, gaps,
            {{Narrowing::Parameter::gap, 2, built.gaps[1], gaps[1], 1e-6}}, {R, R}, {}};
  }
  static Extreme exact_sup_over(const RatioProfile&, const std::vector<RangeEntry>&) {
    return {3.25, 0.5, true, 1e-16};
  }
};

// The tight family holds its strategy to R through the prover: the strategy,
// its gaps and the record of what was narrowed are the hold's, its recorded
// extremes those of the strategy held; tighten off, or no prover, leaves the
// construction's. The exact robustness is the prover's.
TEST(BuildRequest, ATightStrategyIsHeldToItsBoundThroughTheProver) {
  Prover prover{};
  prover.hold = HoldingProver::hold;
  prover.exact_sup_over = HoldingProver::exact_sup_over;
  BuildRequest r;
  r.family = "tight";
  r.R = 4;
  r.params = {1.5, 0.2, 1, 1};
  r.prover = &prover;
  const TightSeparatedResult built = tight_separated_construction(4, r.params, 1e-6);
  const BuildResult held = run(r);
  EXPECT_EQ(HoldingProver::holds, 1);
  ASSERT_EQ(held.narrowed.size(), 1u);
  EXPECT_EQ(held.narrowed[0].index, 2u);
  EXPECT_EQ(held.gaps[1], built.gaps[1] - 0.25);
  EXPECT_EQ(held.params, r.params);
  const Sequence expected = separated_sequence(4, r.params, held.gaps);
  expect_same_intervals(held.sequence, expected, "held");
  Sequence evaluated = expected;
  EXPECT_EQ(held.consistency, evaluated.get_consistency(BuildRequest::kEvaluationEps));
  EXPECT_EQ(held.exact_robustness.value, 3.25);

  for (const bool tighten : {false, true}) {
    BuildRequest as_built = r;
    as_built.tighten = tighten;
    if (tighten) as_built.prover = nullptr;
    const BuildResult result = run(as_built);
    EXPECT_EQ(HoldingProver::holds, 1) << tighten;
    EXPECT_TRUE(result.narrowed.empty()) << tighten;
    EXPECT_EQ(result.gaps, built.gaps) << tighten;
    expect_same_intervals(result.sequence, built.sequence, "as built");
  }
  // Only the tight family is held.
  BuildRequest smooth;
  smooth.family = "smooth";
  smooth.R = 4;
  smooth.prover = &prover;
  EXPECT_TRUE(run(smooth).narrowed.empty());
  EXPECT_EQ(HoldingProver::holds, 1);
}

TEST(TightObjective, IsTheConsistencyThatBuildReports) {
  const TightObjective objective(4, std::nullopt);
  const std::vector<double> P = {1.2, 0.3, 0.8};
  EXPECT_EQ(bits(objective(P)), bits(*run(request("tight", 4, P)).consistency));
  EXPECT_EQ(objective({1.2, -0.3, 0.8}), kInf) << "refused parameters are +inf";
  try {
    objective({1.4, 0.2});
    ADD_FAILURE() << "a P without a width was evaluated";
  } catch (const RequestRefused& e) {
    EXPECT_EQ(e.refusal().field, "params");
  }
  EXPECT_THROW(TightObjective(3.5, -1.0), RequestRefused);
  EXPECT_THROW(TightObjective(2, std::nullopt), RequestRefused);
}

std::string refused_field(const std::function<void()>& call) {
  try {
    call();
  } catch (const RequestRefused& e) {
    return e.refusal().field;
  }
  return "(nothing refused)";
}

// An optimizer's bounds and x0: the separated search's box, and a point of
// it where the objective is finite, also just above e, where the search's
// own start leaves the bound.
TEST(TightObjective, GivesTheSearchBoxAndAStartInItWhereItIsFinite) {
  struct Case {
    double R;
    double eps;
    int k;
    double b;  // the start's b
  };
  const Case cases[] = {
      {3.5, 1e-6, 3, 0.001}, {10, 1e-4, 1, 0.001}, {2.72, 1e-6, 2, 0.001},
      {std::numbers::e + 1e-5, 1e-6, 2, 1e-6},  // the search's start breaks the bound there
      {3.5, 0.01, 1, 0.01},                     // a b below the box is moved into it
  };
  for (const Case& c : cases) {
    const TightObjective objective(c.R, c.eps);
    const Box box = objective.search_box(c.k);
    EXPECT_EQ(box, separated_search_box(c.k, c.eps)) << c.R;
    ASSERT_EQ(box.size(), static_cast<std::size_t>(c.k) + 2);
    EXPECT_EQ(box[0], std::make_pair(1.0, 5.0));
    EXPECT_EQ(box[1], std::make_pair(c.eps, 5.0));
    const std::vector<double> start = objective.start(c.k);
    ASSERT_EQ(start.size(), box.size());
    for (std::size_t i = 0; i < box.size(); ++i) {
      EXPECT_TRUE(box[i].first <= start[i] && start[i] <= box[i].second) << c.R << " " << i;
    }
    EXPECT_EQ(start[1], c.b) << c.R;
    EXPECT_TRUE(std::isfinite(objective(start))) << c.R;
  }
  const TightObjective objective(3.5, std::nullopt);
  EXPECT_EQ(refused_field([&] { objective.search_box(0); }), "k");
  EXPECT_EQ(refused_field([&] { objective.start(-1); }), "k");
  EXPECT_EQ(refused_field([&] { TightObjective(3.5, 5.0).search_box(1); }), "eps");
  EXPECT_EQ(refused_field([] { TightObjective(std::numbers::e, std::nullopt).start(3); }), "R")
      << "no strategy keeps within R = e";
}

}  // namespace
}  // namespace ratiolab
