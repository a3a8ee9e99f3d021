#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ratiolab/enclosure.hpp"
#include "ratiolab/plot.hpp"
#include "ratiolab/prover.hpp"
#include "ratiolab/ratio_profile.hpp"
#include "ratiolab/request.hpp"
#include "ratiolab/sequence.hpp"

namespace ratiolab {

// The evaluation of a strategy, as `ratiolab eval` and Python's
// ratiolab.evaluate ask for it: ratios at targets, the exact extremes on
// ranges of targets (with the model's searches beside them, and proven
// enclosures, when asked for), and the sampled ratio curve
// (ratiolab/request.hpp describes the pattern).

// How the extremes are found: "exact", from the ratio's analytic pieces
// (RatioProfile), or "search", the model's searches reported beside them.
std::span<const std::string_view> eval_methods();

struct EvalRequest {
  Sequence strategy;
  std::vector<double> at;  // targets of a ratio each
  // Ranges [a, b] of targets: the supremum of the ratio on each, and the
  // infimum on each.
  std::vector<std::pair<double, double>> robustness;
  std::vector<std::pair<double, double>> consistency;
  // The ratio curve, sampled from start (the strategy's lower bound) by step
  // (a kCurveSamples-th of the range) below stop (its upper bound), then at
  // stop; any of the four asks for it too. With num instead of step: num
  // targets spread evenly over [start, stop] as numpy.linspace spreads them,
  // with every bid end and the first double above each point bid among them,
  // and the jumps of the ratio listed (EvalResult::curve_breaks).
  bool curve = false;
  std::optional<double> step;
  std::optional<double> start;
  std::optional<double> stop;
  std::optional<long long> num;
  std::string method = "exact";
  double eps = 1e-6;  // the searches' tolerance, for method "search"
  bool certify = false;
  // Needed by certify; with it the exact extremes are within 4 ulps of the
  // true ones (without, the profile's doubles with their bound).
  const Prover* prover = nullptr;

  static constexpr double kCurveSamples = 1000;
  // Most samples of one curve, by step or by num.
  static constexpr std::size_t kMostCurvePoints = 10'000'000;
  // The curve's targets by num when a front end asks for one without a
  // number (Python's Sequence.curve()): the ends and kCurveSamples - 1
  // between, as the default step samples.
  static constexpr long long kDefaultCurveNum = static_cast<long long>(kCurveSamples) + 1;

  bool wants_curve() const { return curve || step || start || stop || num; }
  // Fields: "strategy", "at", "robustness", "consistency", "start", "stop",
  // "step", "num", "method", "eps", "certify".
  std::optional<Refusal> problem() const;
  bool is_valid(std::string* reason = nullptr) const { return valid_unless(problem(), reason); }
};

// The extreme of the ratio on one range.
struct RangeExtreme {
  double from;
  double to;
  Extreme exact;  // with its error bound
  std::optional<double> search;      // method "search"
  std::optional<Enclosure> proven;   // certify
};

struct EvalResult {
  double lower_bound = 0;
  double upper_bound = 0;
  std::vector<std::pair<double, double>> ratios;  // (target, ratio)
  std::vector<RangeExtreme> robustness;
  std::vector<RangeExtreme> consistency;
  bool searched = false;
  bool certified = false;
  std::optional<Plot> curve;
  // A curve by num: the positions i of its points after which the ratio
  // jumps (from the ratio at a point bid to the ratio just above it), where
  // a figure breaks its line; empty otherwise.
  std::vector<std::size_t> curve_breaks;
};

// The evaluation asked for. RequestRefused for a request that is not valid
// (and for a strategy whose ratios leave the doubles, where only its
// extremes are asked for); std::runtime_error for a computed ratio that is
// not finite (never given as a value).
EvalResult run(EvalRequest request);

// The curve of a valid request that wants one (its step or num, start and
// stop), its ratios taken from `profile`, the strategy's: what run gives,
// for a caller that keeps the profile (Python's Sequence.curve).
// RequestRefused as run refuses the request; std::runtime_error as run.
struct RatioCurve {
  Plot points;
  std::vector<std::size_t> breaks;  // as EvalResult::curve_breaks
};
RatioCurve ratio_curve(const EvalRequest& request, const RatioProfile& profile);

// The request's rules, for a front end that evaluates a strategy piece by
// piece on a profile it keeps (Python's Sequence.ratio, sup, inf,
// robustness_on, consistency_on): each names its field as problem() does.
std::optional<Refusal> method_problem(std::string_view method);  // "method"
std::optional<Refusal> search_eps_problem(double eps);            // "eps"
// Why x is no target of the strategy, or nothing: "6 lies outside the
// strategy's targets [0, 5]" (NaN included).
std::optional<std::string> target_problem(const Sequence& strategy, double x);
// The ranges of one extreme taken over all of them: at least one, each a
// range of targets as problem() takes the robustness and consistency ranges;
// the refusal names field, or field[i] for the range at fault.
std::optional<Refusal> extreme_ranges_problem(std::string_view field, const Sequence& strategy,
                                              std::span<const std::pair<double, double>> ranges);

}  // namespace ratiolab
