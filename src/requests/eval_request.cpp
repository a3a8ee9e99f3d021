#include "ratiolab/eval_request.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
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

// Ranges [a, b] as a range list.
std::vector<RangeEntry> range_list(const std::vector<std::pair<double, double>>& ranges) {
  std::vector<RangeEntry> list;
  list.reserve(ranges.size());
  for (const auto& [a, b] : ranges) list.emplace_back(Interval(a, b), false);
  return list;
}

// The fewest targets of a curve by num: its two ends.
constexpr long long kFewestCurveNum = 2;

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

std::optional<Refusal> ranges_problem(std::string_view field, const Sequence& s,
                                      std::span<const std::pair<double, double>> ranges) {
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const auto [a, b] = ranges[i];
    for (double x : {a, b}) {
      if (std::isnan(x)) return refusal(std::string(field), outside(s, x), i);
    }
    if (!(a <= b)) {
      return refusal(std::string(field),
                     "the range " + shortest_text(a) + ":" + shortest_text(b) +
                         " ends before it starts",
                     i);
    }
    for (double x : {a, b}) {
      if (!inside(s, x)) return refusal(std::string(field), outside(s, x), i);
    }
  }
  return std::nullopt;
}

struct CurvePlan {
  double from;
  double to;
  double step;
};

// The curve's ends, and its step or number of targets, checked; the
// strategy is known evaluable.
std::optional<Refusal> curve_problem(const EvalRequest& r, CurvePlan& plan) {
  const Sequence& s = r.strategy;
  if (r.num) {
    if (r.step) return refusal("num", "cannot be given with step");
    const auto most = static_cast<long long>(EvalRequest::kMostCurvePoints);
    if (*r.num < kFewestCurveNum || *r.num > most) {
      return refusal("num", "must lie in [" + std::to_string(kFewestCurveNum) + ", " +
                                std::to_string(most) + "], got " + std::to_string(*r.num));
    }
  }
  plan.from = r.start.value_or(s.lower_bound);
  plan.to = r.stop.value_or(s.upper_bound);
  if (!inside(s, plan.from)) return refusal("start", outside(s, plan.from));
  if (!inside(s, plan.to)) return refusal("stop", outside(s, plan.to));
  if (!(plan.from <= plan.to)) {
    return refusal("stop", "must not lie below the curve's start (" + shortest_text(plan.from) +
                               "), got " + shortest_text(plan.to));
  }
  if (r.num) return std::nullopt;
  plan.step = r.step.value_or(default_curve_step(plan.from, plan.to, EvalRequest::kCurveSamples));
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
                            " exceed the largest double: " + std::string(kNotEvaluableInDoubles)});
}

void require_finite_ratio(double target, double ratio) {
  if (!std::isfinite(ratio)) throw std::runtime_error(unfinite_ratio_text(target, ratio));
}

// Every target of a curve of num points over [from, to]: numpy.linspace's,
// every bid end and the first double above each point bid, sorted, each
// once. The point bids' positions in [from, to), where the ratio jumps up
// just above, go to `jumps`, sorted.
std::vector<double> curve_targets(const Sequence& s, double from, double to, std::size_t num,
                                  std::vector<double>& jumps) {
  std::vector<double> xs;
  xs.reserve(num + 3 * s.intervals.size());
  // numpy.linspace: i step + start, the last point stop itself.
  const double step = (to - from) / static_cast<double>(num - 1);
  for (std::size_t i = 0; i + 1 < num; ++i) xs.push_back(static_cast<double>(i) * step + from);
  xs.push_back(to);
  for (const Interval& iv : s.intervals) {
    for (const double end : {iv.lower, iv.upper}) {
      if (from <= end && end <= to) xs.push_back(end);
    }
    if (iv.deterministic && from <= iv.lower && iv.lower < to) {
      jumps.push_back(iv.lower);
      xs.push_back(std::nextafter(iv.lower, std::numeric_limits<double>::infinity()));
    }
  }
  std::erase_if(xs, [&](double x) { return !(from <= x && x <= to); });
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(jumps.begin(), jumps.end());
  jumps.erase(std::unique(jumps.begin(), jumps.end()), jumps.end());
  return xs;
}

// The ratio at the targets of a curve by num, with the position of each jump.
RatioCurve curve_by_number(const Sequence& s, const RatioProfile& profile, const CurvePlan& plan,
                           std::size_t num) {
  std::vector<double> jumps;
  const std::vector<double> xs = curve_targets(s, plan.from, plan.to, num, jumps);
  RatioCurve curve;
  curve.points.points.reserve(xs.size());
  auto jump = jumps.begin();
  for (const double x : xs) {
    curve.points.add({x, profile.value(x)});
    if (jump != jumps.end() && *jump == x) {
      curve.breaks.push_back(curve.points.points.size() - 1);
      ++jump;
    }
  }
  return curve;
}

// The curve of a valid request: by num on the strategy's profile, else the
// model's samples of `sampled`, the strategy (whose sampling fills its caches).
RatioCurve planned_curve(const EvalRequest& r, const CurvePlan& plan, Sequence& sampled,
                         const RatioProfile* profile) {
  if (r.num) return curve_by_number(r.strategy, *profile, plan, static_cast<std::size_t>(*r.num));
  return {sampled.generate_ratio(plan.step, plan.from, plan.to), {}};
}

}  // namespace

std::span<const std::string_view> eval_methods() { return kMethods; }

std::optional<Refusal> method_problem(std::string_view method) {
  if (std::find(std::begin(kMethods), std::end(kMethods), method) != std::end(kMethods)) {
    return std::nullopt;
  }
  return refusal("method", quoted(method) + " is not one of exact, search");
}

std::optional<Refusal> search_eps_problem(double eps) {
  if (eps > 0) return std::nullopt;
  return refusal("eps", "must be positive, got " + shortest_text(eps));
}

std::optional<std::string> target_problem(const Sequence& strategy, double x) {
  if (inside(strategy, x)) return std::nullopt;
  return outside(strategy, x);
}

std::optional<Refusal> extreme_ranges_problem(std::string_view field, const Sequence& strategy,
                                              std::span<const std::pair<double, double>> ranges) {
  if (ranges.empty()) return refusal(std::string(field), "must hold at least one range, got none");
  return ranges_problem(field, strategy, ranges);
}

std::optional<Refusal> EvalRequest::problem() const {
  if (auto p = search_eps_problem(eps)) return p;
  if (auto p = method_problem(method)) return p;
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
    if (auto reason = target_problem(strategy, at[i])) return refusal("at", *reason, i);
  }
  if (auto p = ranges_problem("robustness", strategy, robustness)) return p;
  if (auto p = ranges_problem("consistency", strategy, consistency)) return p;
  if (wants_curve()) {
    CurvePlan plan{};
    if (auto p = curve_problem(*this, plan)) return p;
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
  std::optional<RatioProfile> profile;
  if (!request.robustness.empty() || !request.consistency.empty() || request.num) {
    profile.emplace(strategy);
  }
  const Prover* prover = request.prover;
  // The exact extremes of all ranges of a kind at once: they share the
  // prover's running costs.
  const std::vector<Extreme> sups =
      request.robustness.empty()
          ? std::vector<Extreme>{}
          : exact_sup_each(*profile, range_list(request.robustness), prover);
  for (std::size_t i = 0; i < sups.size(); ++i) {
    const auto [a, b] = request.robustness[i];
    RangeExtreme& r = e.robustness.emplace_back(RangeExtreme{a, b, sups[i], {}, {}});
    if (e.searched) r.search = strategy.find_maximum(a, b, request.eps, false);
    if (e.certified) r.proven = request.prover->sup(strategy, a, b);
  }
  const std::vector<Extreme> infs =
      request.consistency.empty()
          ? std::vector<Extreme>{}
          : exact_inf_each(*profile, range_list(request.consistency), prover);
  for (std::size_t i = 0; i < infs.size(); ++i) {
    const auto [a, b] = request.consistency[i];
    RangeExtreme& r = e.consistency.emplace_back(RangeExtreme{a, b, infs[i], {}, {}});
    if (e.searched) r.search = strategy.find_minimum(a, b, request.eps, true);
    if (e.certified) r.proven = request.prover->inf(strategy, a, b);
  }
  if (request.wants_curve()) {
    CurvePlan plan{};
    curve_problem(request, plan);
    RatioCurve curve = planned_curve(request, plan, strategy, profile ? &*profile : nullptr);
    e.curve = std::move(curve.points);
    e.curve_breaks = std::move(curve.breaks);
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

RatioCurve ratio_curve(const EvalRequest& request, const RatioProfile& profile) {
  refuse_if(request.problem());
  CurvePlan plan{};
  curve_problem(request, plan);
  Sequence sampled = request.strategy;
  RatioCurve curve = planned_curve(request, plan, sampled, &profile);
  for (const auto& [x, r] : curve.points.points) require_finite_ratio(x, r);
  return curve;
}

}  // namespace ratiolab
