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
  // stop; any of the three asks for it too.
  bool curve = false;
  std::optional<double> step;
  std::optional<double> start;
  std::optional<double> stop;
  std::string method = "exact";
  double eps = 1e-6;  // the searches' tolerance, for method "search"
  bool certify = false;
  // Needed by certify; with it the exact extremes are within 4 ulps of the
  // true ones (without, the profile's doubles with their bound).
  const Prover* prover = nullptr;

  static constexpr double kCurveSamples = 1000;
  // Most samples of one curve.
  static constexpr std::size_t kMostCurvePoints = 10'000'000;

  bool wants_curve() const { return curve || step || start || stop; }
  // Fields: "strategy", "at", "robustness", "consistency", "start", "stop",
  // "step", "method", "eps", "certify".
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
};

// The evaluation asked for. RequestRefused for a request that is not valid
// (and for a strategy whose ratios leave the doubles, where only its
// extremes are asked for); std::runtime_error for a computed ratio that is
// not finite (never given as a value).
EvalResult run(EvalRequest request);

// The ratio curve that a request with only these curve settings gives, as
// Sequence.curve offers it (RequestRefused as run refuses it).
Plot ratio_curve(const Sequence& strategy, std::optional<double> step,
                 std::optional<double> start, std::optional<double> stop);

}  // namespace ratiolab
