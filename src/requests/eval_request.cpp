#include "ratiolab/eval_request.hpp"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "numerics/number_text.hpp"
#include "numerics/steps.hpp"
#include "ratiolab/strategy_rules.hpp"

namespace ratiolab {

namespace {

constexpr std::string_view kExact = "exact";
constexpr std::string_view kSearch = "search";
constexpr std::string_view kMethods[] = {kExact, kSearch};

constexpr const char* kDoubleArithmetic = "the ratio cannot be evaluated in double arithmetic";

std::optional<Refusal> refusal(std::string field, std::string reason,
                               std::optional<std::size_t> index = std::nullopt) {
  return Refusal{std::move(field), index, std::move(reason)};
}

std::string bounds_text(const Sequence& s) {
  // Appended piece by piece: g++ 12 misreads "[" + std::string&& as an
  // overlapping copy (-Wrestrict).
  std::string text(1, '[');
  text += shortest_text(s.lower_bound);
  text += ", ";
  text += shortest_text(s.upper_bound);
  text += ']';
  return text;
}

bool inside(const Sequence& s, double x) { return s.lower_bound <= x && x <= s.upper_bound; }

std::string outside(const Sequence& s, double x) {
  return shortest_text(x) + " lies outside the strategy's targets " + bounds_text(s);
}

std::optional<Refusal> ranges_problem(const char* field, const Sequence& s,
                                      const std::vector<std::pair<double, double>>& ranges) {
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const auto [a, b] = ranges[i];
    if (!(a <= b)) {
      return refusal(field, "the range " + shortest_text(a) + ":" + shortest_text(b) +
                                " ends before it starts", i);
    }
    for (double x : {a, b}) {
      if (!inside(s, x)) return refusal(field, outside(s, x), i);
    }
  }
  return std::nullopt;
}

struct CurvePlan {
  double from;
  double to;
  double step;
};

// The curve's ends and step, checked; the strategy is known evaluable.
std::optional<Refusal> curve_problem(const Sequence& s, std::optional<double> step,
                                     std::optional<double> start, std::optional<double> stop,
                                     CurvePlan& plan) {
  plan.from = start.value_or(s.lower_bound);
  plan.to = stop.value_or(s.upper_bound);
  if (!inside(s, plan.from)) return refusal("start", outside(s, plan.from));
  if (!inside(s, plan.to)) return refusal("stop", outside(s, plan.to));
  if (!(plan.from <= plan.to)) {
    return refusal("stop", "must not lie below the curve's start (" + shortest_text(plan.from) +
                               "), got " + shortest_text(plan.to));
  }
  plan.step = step.value_or(default_curve_step(plan.from, plan.to, EvalRequest::kCurveSamples));
  std::string reason;
  if (!count_steps(plan.from, plan.to, plan.step, false, EvalRequest::kMostCurvePoints, &reason)) {
    return refusal("step", reason);
  }
  return std::nullopt;
}

// An extreme past the largest double: the strategy's ratios leave the
// doubles there, which refuses the strategy (its extremes alone were asked
// for, and the costs were not checked).
void require_finite_extreme(const RangeExtreme& r) {
  if (std::isfinite(r.exact.value)) return;
  throw RequestRefused({"strategy", std::nullopt,
                        "its ratios on " + shortest_text(r.from) + ":" + shortest_text(r.to) +
                            " exceed the largest double: " + kDoubleArithmetic});
}

void require_finite_ratio(double target, double ratio) {
  if (!std::isfinite(ratio)) {
    throw std::runtime_error("the ratio at " + shortest_text(target) + " is " +
                             shortest_text(ratio) + ": " + kDoubleArithmetic);
  }
}

}  // namespace

std::span<const std::string_view> eval_methods() { return kMethods; }

std::optional<Refusal> EvalRequest::problem() const {
  if (!(eps > 0)) return refusal("eps", "must be positive, got " + shortest_text(eps));
  if (method != kExact && method != kSearch) {
    return refusal("method", quoted(method) + " is not one of exact, search");
  }
  if (auto p = prover_problem(certify, prover)) return p;
  // The ratios at targets, the curve and the searches are compute_ratio's,
  // which needs the running costs to be doubles; the exact extremes alone
  // need less.
  const bool samples = !at.empty() || wants_curve() || method == kSearch ||
                       (robustness.empty() && consistency.empty());
  if (auto reason = samples ? evaluability_problem(strategy)
                            : extremes_evaluability_problem(strategy)) {
    return refusal("strategy", *reason);
  }
  for (std::size_t i = 0; i < at.size(); ++i) {
    if (!inside(strategy, at[i])) return refusal("at", outside(strategy, at[i]), i);
  }
  if (auto p = ranges_problem("robustness", strategy, robustness)) return p;
  if (auto p = ranges_problem("consistency", strategy, consistency)) return p;
  if (wants_curve()) {
    CurvePlan plan{};
    if (auto p = curve_problem(strategy, step, start, stop, plan)) return p;
  }
  return std::nullopt;
}

EvalResult run(EvalRequest request) {
  refuse_if(request.problem());
  Sequence& strategy = request.strategy;
  EvalResult e;
  e.lower_bound = strategy.lower_bound;
  e.upper_bound = strategy.upper_bound;
  e.searched = request.method == kSearch;
  e.certified = request.certify;
  for (double x : request.at) e.ratios.emplace_back(x, strategy.compute_ratio(x));
  if (!request.robustness.empty() || !request.consistency.empty()) {
    const RatioProfile profile(strategy);
    const Prover* prover = request.prover;
    for (const auto& [a, b] : request.robustness) {
      RangeExtreme& r =
          e.robustness.emplace_back(RangeExtreme{a, b, exact_sup(profile, a, b, prover), {}, {}});
      if (e.searched) r.search = strategy.find_maximum(a, b, request.eps, false);
      if (e.certified) r.proven = request.prover->sup(strategy, a, b);
    }
    for (const auto& [a, b] : request.consistency) {
      RangeExtreme& r =
          e.consistency.emplace_back(RangeExtreme{a, b, exact_inf(profile, a, b, prover), {}, {}});
      if (e.searched) r.search = strategy.find_minimum(a, b, request.eps, true);
      if (e.certified) r.proven = request.prover->inf(strategy, a, b);
    }
  }
  if (request.wants_curve()) {
    CurvePlan plan{};
    curve_problem(strategy, request.step, request.start, request.stop, plan);
    e.curve = strategy.generate_ratio(plan.step, plan.from, plan.to);
  }
  for (const auto& [x, r] : e.ratios) require_finite_ratio(x, r);
  for (const auto* results : {&e.robustness, &e.consistency}) {
    for (const auto& r : *results) {
      require_finite_extreme(r);
      if (r.search) require_finite_ratio(r.from, *r.search);
    }
  }
  if (e.curve) {
    for (const auto& [x, r] : e.curve->points) require_finite_ratio(x, r);
  }
  return e;
}

Plot ratio_curve(const Sequence& strategy, std::optional<double> step,
                 std::optional<double> start, std::optional<double> stop) {
  EvalRequest request;
  request.strategy = strategy;
  request.curve = true;
  request.step = step;
  request.start = start;
  request.stop = stop;
  return std::move(*run(std::move(request)).curve);
}

}  // namespace ratiolab
