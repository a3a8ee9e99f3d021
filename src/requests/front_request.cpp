#include "ratiolab/front_request.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <numbers>
#include <numeric>
#include <sstream>
#include <string>
#include <utility>

#include "numerics/number_text.hpp"
#include "numerics/parallel.hpp"
#include "numerics/steps.hpp"
#include "ratiolab/bidding_functions.hpp"
#include "ratiolab/closed_forms.hpp"
#include "ratiolab/pareto.hpp"
#include "ratiolab/ratio_profile.hpp"
#include "ratiolab/smooth_sequence.hpp"

namespace ratiolab {

namespace {

constexpr double kE = std::numbers::e;  // the smallest robustness bound
// The closed-form fronts' step, and the separated one's in ln R.
constexpr double kClosedFormStep = 0.01;
constexpr double kSeparatedStep = 0.05;

std::optional<Refusal> refusal(std::string field, std::string reason,
                               std::optional<std::size_t> index = std::nullopt) {
  return Refusal{std::move(field), index, std::move(reason)};
}

// The request's step, or the family's own.
double step_of(const FrontRequest& r, const FamilyPlan& plan) {
  return r.step.value_or(plan.family->default_step);
}

// The accumulating loop from, from + step, ... checked and counted; a loop
// that would visit no value is refused with `if_empty`, so that no front
// comes out without a point.
std::optional<Refusal> loop_problem(double from, double to, double step, bool inclusive,
                                    std::size_t most, Refusal if_empty) {
  std::string reason;
  const std::optional<std::size_t> count = count_steps(from, to, step, inclusive, most, &reason);
  if (!count) return refusal("step", reason);
  if (*count == 0) return if_empty;
  return std::nullopt;
}

// At most `most` given bounds.
std::optional<Refusal> count_problem(const std::vector<double>& R, std::size_t most,
                                     const char* why) {
  if (R.size() <= most) return std::nullopt;
  return refusal("R", "holds more than " + std::to_string(most) + " bounds" + why + ", got " +
                          std::to_string(R.size()));
}

// Given bounds, each where the closed form of the family's name is given.
std::optional<Refusal> given_bounds_problem(const FrontRequest& r, FamilyPlan& plan) {
  const ClosedForm& form = *find_closed_form(plan.family->name);
  const std::vector<double>& R = *r.R;
  for (std::size_t i = 0; i < R.size(); ++i) {
    if (closed_form_refusal(form, R[i], 0)) {
      return refusal("R", shortest_text(R[i]) + " lies outside " + std::string(form.domain(0)), i);
    }
  }
  plan.given_R = true;
  plan.values = R;
  return std::nullopt;
}

// The closed form of the family's name at each given bound.
Plot closed_form_points(const FamilyPlan& plan) {
  const ClosedForm& form = *find_closed_form(plan.family->name);
  Plot plot;
  for (double x : plan.values) plot.add({x, evaluate(form, x)});
  return plot;
}

// deterministic: R = 4 e^s for s = 0, step, ... <= ln(limit / 4).
std::optional<Refusal> plan_deterministic(const FrontRequest& r, FamilyPlan& plan) {
  if (r.R) return given_bounds_problem(r, plan);
  plan.step = step_of(r, plan);
  return loop_problem(0, std::log(r.limit / 4), plan.step, true, FrontRequest::kMostPoints,
                      {"limit", std::nullopt,
                       "the deterministic front starts at robustness 4: a limit below it leaves "
                       "no point, got " + shortest_text(r.limit)});
}

void compute_deterministic(const FrontPlan& p, const FamilyPlan& f, const FrontHooks&,
                           FrontCurve& curve) {
  curve.points = f.given_R ? closed_form_points(f)
                           : deterministic_pareto(std::log(p.request.limit / 4), f.step);
}

// uniform-separated: c = e^a for a = step, 2 step, ... <= 1, R found by a search.
std::optional<Refusal> plan_uniform_separated(const FrontRequest& r, FamilyPlan& plan) {
  plan.step = step_of(r, plan);
  return loop_problem(plan.step, kUniformSeparatedLast, plan.step, true,
                      FrontRequest::kMostPoints,
                      {"step", std::nullopt,
                       "the uniform-separated front visits a = step, 2 step, ... <= " +
                           shortest_text(kUniformSeparatedLast) + ": a step above it leaves no "
                           "point, got " + shortest_text(plan.step)});
}

void compute_uniform_separated(const FrontPlan&, const FamilyPlan& f, const FrontHooks& hooks,
                               FrontCurve& curve) {
  LineStream log(hooks.search_lines);
  curve.points = uniform_separated_pareto(f.step, log);
}

// lower-bound and contiguous: R = e, e + step, ... <= limit, the closed form
// traced by the model's routine Trace(limit, step).
std::optional<Refusal> plan_up_to_limit(const FrontRequest& r, FamilyPlan& plan) {
  if (r.R) return given_bounds_problem(r, plan);
  plan.step = step_of(r, plan);
  // The limit is at least e (settle): the loop visits e at least.
  return loop_problem(kE, r.limit, plan.step, true, FrontRequest::kMostPoints,
                      {"limit", std::nullopt, "leaves no point, got " + shortest_text(r.limit)});
}

template <Plot (*Trace)(double limit, double step)>
void compute_up_to_limit(const FrontPlan& p, const FamilyPlan& f, const FrontHooks&,
                         FrontCurve& curve) {
  curve.points = f.given_R ? closed_form_points(f) : Trace(p.request.limit, f.step);
}

// The search settings under the request's names.
std::string field_of(const std::string& option) {
  if (option == "value_epsilon") return "value_eps";
  if (option == "width_epsilon") return "width_eps";
  return option;
}

// The values of a family with a search per value: the grid log_R = from,
// from + step, ... < to, or the given bounds, each accepted by `accepts`
// ("lies outside ..." otherwise).
std::optional<Refusal> plan_search_values(const FrontRequest& r, FamilyPlan& plan,
                                          bool (*accepts)(double R), const char* outside) {
  if (r.R) {
    const std::vector<double>& R = *r.R;
    if (auto p = count_problem(R, FrontRequest::kMostSeparatedValues, " (a search each)")) {
      return p;
    }
    for (std::size_t i = 0; i < R.size(); ++i) {
      if (!accepts(R[i])) return refusal("R", shortest_text(R[i]) + " lies outside " + outside, i);
    }
    plan.given_R = true;
    plan.values = R;
    return std::nullopt;
  }
  const double from = r.log_R_from;
  const double to = r.log_R_to;
  plan.step = step_of(r, plan);
  if (!(std::exp(from) >= kE)) {
    return refusal("log_R_from",
                   "must be at least 1, so that the first robustness bound e^r is at least e, "
                   "got " + shortest_text(from));
  }
  if (!(to > from)) {
    return refusal("log_R_to", "must be above the grid's start (" + shortest_text(from) +
                                   "), got " + shortest_text(to));
  }
  if (!std::isfinite(std::exp(to))) {
    return refusal("log_R_to", "the robustness bound e^r overflows, got " + shortest_text(to));
  }
  if (auto p = loop_problem(from, to, plan.step, false, FrontRequest::kMostSeparatedValues,
                            {"log_R_to", std::nullopt, "leaves no value, got " + shortest_text(to)})) {
    return p;
  }
  plan.values = separated_grid(from, to, plan.step);
  for (const double log_R : plan.values) {
    if (!accepts(std::exp(log_R))) {
      return refusal(log_R == plan.values.front() ? "log_R_from" : "log_R_to",
                     "gives the robustness bound e^r = " + shortest_text(std::exp(log_R)) +
                         ", which lies outside " + outside);
    }
  }
  return std::nullopt;
}

// separated: a coordinate search per robustness value, over the grid
// log_R = from, from + step, ... < to, or over the given bounds.
std::optional<Refusal> plan_separated(const FrontRequest& r, FamilyPlan& plan) {
  if (auto p = plan_search_values(r, plan, is_robustness_bound, "the robustness bounds R >= e")) {
    return p;
  }
  return separated_search_problem(r.search());
}

// How far a strategy's parameters moved in all.
double total_narrowing(const std::vector<Narrowing>& narrowed) {
  double total = 0;
  for (const Narrowing& n : narrowed) total += std::abs(n.from - n.to);
  return total;
}

std::string parameters_text(const std::vector<double>& parameters) {
  std::string text;
  for (const double p : parameters) {
    if (!text.empty()) text += ',';
    text += shortest_text(p);
  }
  return text;
}

// A found point's strategy, held to its bound when the request tightens;
// the point's consistency is then that of the strategy held. None when it
// cannot be held: the value fails, with the reason and the parameters that
// reproduce it.
std::optional<Sequence> point_strategy(const FrontRequest& r, SeparatedValue& value) {
  SeparatedPoint& point = value.point;
  if (!r.holds()) {
    return tight_separated_construction(point.robustness, point.parameters, r.precision).sequence;
  }
  BoundedTightStrategy held = hold_separated_point(point, r.precision, r.prover->hold);
  if (!held.held()) {
    value.failed = true;
    value.hold_failure = *held.failure + " (the search's parameters " +
                         parameters_text(point.parameters) + ")";
    value.point.parameters.clear();
    return std::nullopt;
  }
  value.tightened = total_narrowing(held.narrowed);
  return std::move(held.sequence);
}

// The values of a family with a search per value, value(i, search_log, stop)
// for each index: over the processes of hooks.spread when there is one
// (empty on those that do not gather; their searches are not stopped), else
// on the plan's workers, whose searches ask `stop`.
std::vector<SeparatedValue> search_values(
    const FrontPlan& p, std::size_t count, const FrontHooks& hooks,
    const std::function<SeparatedValue(std::size_t, std::ostream&, const StopRequest&)>& value_at) {
  std::vector<SeparatedValue> values;
  if (hooks.spread != nullptr) {
    const auto arrived = [&](std::size_t i, const SeparatedValue& value, std::string_view lines) {
      if (hooks.search_lines) {
        std::istringstream in{std::string(lines)};
        for (std::string line; std::getline(in, line);) hooks.search_lines(line);
      }
      if (hooks.on_value) hooks.on_value(i, value);
    };
    const auto value_alone = [&](std::size_t i, std::ostream& log) { return value_at(i, log, {}); };
    auto gathered = hooks.spread->spread(count, p.jobs, static_cast<bool>(hooks.search_lines),
                                         value_alone, arrived);
    if (gathered) values = std::move(*gathered);
    return values;
  }
  values.resize(count);
  SeparatedFrontCallbacks callbacks;
  callbacks.on_point = [&](std::size_t i, const SeparatedPoint&) {
    if (hooks.on_value) hooks.on_value(i, values[i]);
  };
  callbacks.should_stop = hooks.should_stop;
  callbacks.search_lines = hooks.search_lines;
  separated_front(
      count,
      [&](std::size_t i, std::ostream& log, const StopRequest& stop) {
        values[i] = value_at(i, log, stop);
        return values[i].point;
      },
      callbacks, p.jobs);
  return values;
}

void compute_separated(const FrontPlan& p, const FamilyPlan& f, const FrontHooks& hooks,
                       FrontCurve& curve) {
  const FrontRequest& r = p.request;
  const SeparatedOptions options = r.search();
  // A value, held to its bound and checked on the same worker; its search
  // asks `stop`.
  const auto value_at = [&](std::size_t i, std::ostream& log, const StopRequest& stop) {
    SeparatedValue value;
    value.point = f.given_R ? separated_point_at(f.values[i], options, log, stop)
                            : separated_point(f.values[i], options, log, stop);
    value.failed = found_no_strategy(value.point);
    if (value.failed) {
      value.point.parameters.clear();  // where the search stopped, not a strategy's
      return value;
    }
    if (r.holds() || r.verify) {
      const std::optional<Sequence> strategy = point_strategy(r, value);
      if (strategy && r.verify) value.check = check_strategy(*strategy, r.prover, r.certify);
    }
    return value;
  };
  for (SeparatedValue& value : search_values(p, f.values.size(), hooks, value_at)) {
    curve.points.add({value.point.robustness, value.point.consistency});
    curve.failed.push_back(value.failed);
    curve.hold_failures.push_back(std::move(value.hold_failure));
    curve.parameters.push_back(std::move(value.point.parameters));
    if (r.holds()) curve.tightened.push_back(value.tightened);
    if (r.verify) curve.checks.push_back(value.check);
  }
}

// optimized: the best proven general strategy per robustness value.
bool optimizable(double R) {
  return std::isfinite(R) && R > kE && R <= OptimizeRequest::kLargestBound;
}

OptimizeRequest optimize_settings(const FrontRequest& r) {
  OptimizeRequest settings;
  settings.R = kE + 1;  // any bound it accepts: the values are checked by the plan
  settings.bids = r.bids;
  settings.starts = r.starts;
  settings.seed = r.seed;
  settings.family_start = r.family_start;
  settings.prover = r.prover;
  return settings;
}

std::optional<Refusal> plan_optimized(const FrontRequest& r, FamilyPlan& plan) {
  if (auto p = plan_search_values(r, plan, optimizable,
                                  "the optimized bounds, above e and at most 100")) {
    return p;
  }
  if (auto p = optimize_settings(r).problem()) {
    if (p->field != "prover") return p;
    return refusal("families", "optimized: " + p->reason);
  }
  return std::nullopt;
}

// Each value's point carries its bound and consistency; its check, its exact
// extremes over every target and their proofs. A value without a proven
// strategy has no check and is left out.
void compute_optimized(const FrontPlan& p, const FamilyPlan& f, const FrontHooks& hooks,
                       FrontCurve& curve) {
  const OptimizeRequest settings = optimize_settings(p.request);
  const StrategySearchOptions options = settings.search();
  const auto value_at = [&](std::size_t i, std::ostream&, const StopRequest& stop) {
    SeparatedValue value;
    value.point.robustness = f.given_R ? f.values[i] : std::exp(f.values[i]);
    value.point.consistency = std::numeric_limits<double>::infinity();
    SearchCallbacks callbacks;
    callbacks.should_stop = stop;
    const std::optional<OptimizedPoint> found =
        optimized_point(value.point.robustness, options, *settings.prover, callbacks);
    if (found) {
      value.point.consistency = found->consistency;
      value.check = PointCheck{found->robustness, found->consistency, found->proof.supremum,
                               found->proof.infimum};
    }
    value.failed = !found;
    return value;
  };
  for (const SeparatedValue& value : search_values(p, f.values.size(), hooks, value_at)) {
    if (!value.check) {
      curve.left_out.push_back(value.point.robustness);
      continue;
    }
    curve.points.add({value.point.robustness, value.point.consistency});
    curve.checks.push_back(value.check);
  }
}

// lp-bound: the proven lower bound on consistency (the request's
// BoundProvider) at each robustness value of the separated grid, or at the
// given bounds.
std::vector<double> bound_values(const FamilyPlan& f) {
  if (f.given_R) return f.values;
  std::vector<double> R;
  R.reserve(f.values.size());
  for (const double log_R : f.values) R.push_back(std::exp(log_R));
  return R;
}

std::optional<Refusal> plan_lp_bound(const FrontRequest& r, FamilyPlan& plan) {
  if (r.bounds == nullptr) {
    return refusal("families",
                   "lp-bound: needs the bounds library (the LP solver CLP and the Arb library), "
                   "and this ratiolab was built without it (scripts/install-deps.sh installs "
                   "them; then configure and build again)");
  }
  if (auto p = plan_search_values(r, plan, is_robustness_bound, "the robustness bounds R >= e")) {
    return p;
  }
  auto p = r.bounds->problem(bound_values(plan), r.jobs);
  // On the grid, the bounds refused are its values: too many of them (its
  // step), or one of them (above the largest R: its end, or its start).
  if (p && p->field == "R" && !plan.given_R) {
    p->field = !p->index ? "step" : *p->index == 0 ? "log_R_from" : "log_R_to";
    p->index.reset();
  }
  return p;
}

void compute_lp_bound(const FrontPlan& p, const FamilyPlan& f, const FrontHooks& hooks,
                      FrontCurve& curve) {
  const std::vector<double> R = bound_values(f);
  const std::size_t asked = p.request.jobs ? static_cast<std::size_t>(*p.request.jobs)
                                           : online_processors();
  const std::size_t workers = capped_workers(asked, R.size());
  std::mutex lock;
  std::function<bool()> should_stop;
  if (hooks.should_stop) {
    // Asked from every worker: one at a time, as every callback.
    should_stop = [&] {
      const std::lock_guard<std::mutex> guard(lock);
      return hooks.should_stop();
    };
  }
  const auto value = [&](std::size_t i) { return p.request.bounds->bound(R[i], should_stop); };
  const auto arrived = [&](std::size_t i, const FrontBound& bound) {
    if (hooks.on_bound) hooks.on_bound(i, bound);
  };
  std::vector<FrontBound> bounds(R.size());
  if (hooks.bound_spread != nullptr) {
    auto gathered = hooks.bound_spread->spread(R.size(), workers, value, arrived);
    if (!gathered) return;  // gathered by another process
    bounds = std::move(*gathered);
  } else {
    for_each_index(R.size(), workers, [&](std::size_t i) {
      bounds[i] = value(i);
      const std::lock_guard<std::mutex> guard(lock);
      arrived(i, bounds[i]);
    });
  }
  for (const FrontBound& b : bounds) curve.points.add({b.R, b.bound});
}

const FrontFamily kFrontFamilies[] = {
    {"deterministic", "ln(robustness/4)", kClosedFormStep, true, false,
     [](const FrontRequest&) -> std::string { return "deterministic"; }, plan_deterministic,
     compute_deterministic},
    {"uniform-separated", "a in c = e^a", kClosedFormStep, false, false,
     [](const FrontRequest&) -> std::string { return "uniform-separated"; },
     plan_uniform_separated, compute_uniform_separated},
    {"lower-bound", "robustness", kClosedFormStep, true, false,
     [](const FrontRequest&) -> std::string { return "lower bound"; }, plan_up_to_limit,
     compute_up_to_limit<stochastic_lower_bound>},
    {"contiguous", "robustness", kClosedFormStep, true, false,
     [](const FrontRequest&) -> std::string { return "contiguous"; }, plan_up_to_limit,
     compute_up_to_limit<contiguous_pareto>},
    {"separated", "ln(robustness)", kSeparatedStep, true, true,
     [](const FrontRequest& r) { return "separated (k = " + std::to_string(r.k) + ")"; },
     plan_separated, compute_separated},
    {"optimized", "ln(robustness)", kSeparatedStep, true, true,
     [](const FrontRequest& r) { return "optimized (m = " + std::to_string(r.bids) + ", proven)"; },
     plan_optimized, compute_optimized},
    {"lp-bound", "ln(robustness)", kSeparatedStep, true, true,
     [](const FrontRequest&) -> std::string { return "proven lower bound (LP)"; }, plan_lp_bound,
     compute_lp_bound, true},
};

// The request's rules, in the order a reader meets them: the families, the
// bounds, the limit, each family's own (in the table's order), then the
// workers and the checks.
std::optional<Refusal> settle(const FrontRequest& r, FrontPlan& plan) {
  if (r.families.empty()) return refusal("families", "at least one family is required");
  std::vector<const FrontFamily*> asked;
  for (std::size_t i = 0; i < r.families.size(); ++i) {
    const FrontFamily* f = find_front_family(r.families[i]);
    if (f == nullptr) {
      return refusal("families", quoted(r.families[i]) + " is not one of " + names_of(kFrontFamilies), i);
    }
    if (std::find(asked.begin(), asked.end(), f) == asked.end()) asked.push_back(f);
  }
  if (r.R) {
    const std::vector<double>& R = *r.R;
    if (auto p = count_problem(R, FrontRequest::kMostPoints, "")) return p;
    for (std::size_t i = 0; i < R.size(); ++i) {
      if (!std::isfinite(R[i])) return refusal("R", "must be finite, got " + shortest_text(R[i]), i);
      if (i > 0 && R[i] < R[i - 1]) {
        return refusal("R", "must not lie below the bound before it (" + shortest_text(R[i - 1]) +
                                "): the bounds come in increasing order, got " +
                                shortest_text(R[i]),
                       i);
      }
    }
  }
  if (r.R) {
    for (const FrontFamily* f : asked) {
      if (!f->takes_R) {
        return refusal("R", "the " + std::string(f->name) +
                                " front runs over its own loop (its step), not over given bounds");
      }
    }
  } else {
    if (!std::isfinite(r.limit)) return refusal("limit", "must be finite, got " + shortest_text(r.limit));
    if (!(r.limit >= kE)) {
      return refusal("limit", "the largest robustness must be at least e (2.71828), got " +
                                  shortest_text(r.limit));
    }
  }
  std::vector<FamilyPlan> settled(asked.size());
  for (const FrontFamily& f : kFrontFamilies) {
    const auto at = std::find(asked.begin(), asked.end(), &f);
    if (at == asked.end()) continue;
    FamilyPlan& family = settled[static_cast<std::size_t>(at - asked.begin())];
    family.family = &f;
    if (auto p = f.plan(r, family)) return p;
  }
  if (r.jobs && *r.jobs < 1) return refusal("jobs", "must be at least 1, got " + std::to_string(*r.jobs));
  const bool separated = std::find(asked.begin(), asked.end(), find_front_family("separated")) !=
                         asked.end();
  if (r.verify && !separated) {
    return refusal("verify", "checks the points of the separated family, which is not asked for");
  }
  if (r.certify && !r.verify) {
    return refusal("certify", "proves the robustness of verify's checks: ask for verify too");
  }
  if (auto p = prover_problem(r.certify, r.prover)) return p;
  plan.request = r;
  plan.families = std::move(settled);
  const std::size_t asked_jobs = r.jobs ? static_cast<std::size_t>(*r.jobs) : online_processors();
  plan.jobs = capped_workers(asked_jobs, plan.separated_values());
  return std::nullopt;
}

}  // namespace

std::optional<Refusal> separated_search_problem(const SeparatedOptions& search) {
  if (const auto problem = search.problem()) {
    return refusal(field_of(problem->field), problem->reason);
  }
  // No separated interval, no consistency range: every point would show the
  // search's start value instead of a consistency.
  if (search.k < 1) {
    return refusal("k", "0 separated intervals leave no consistency range to evaluate: use at least 1");
  }
  return std::nullopt;
}

bool found_no_strategy(const SeparatedPoint& point) {
  // Every probe refused leaves the objective's +inf, the consistency of no
  // strategy (R = e itself, where the prefix gap alone breaks the bound).
  return !std::isfinite(point.consistency);
}

PointCheck check_strategy(const Sequence& strategy, const Prover* prover, bool certify) {
  const RatioProfile profile(strategy);
  PointCheck check;
  check.exact_robustness = exact_sup(profile, strategy.robustness_ranges, prover).value;
  check.exact_consistency = exact_inf(profile, strategy.consistency_ranges, prover).value;
  if (certify && prover != nullptr) {
    check.proven_robustness = prover->sup_over(strategy, strategy.robustness_ranges);
  }
  return check;
}

PointCheck check_point(const SeparatedPoint& point, double precision, const Prover* prover,
                       bool certify) {
  return check_strategy(
      tight_separated_construction(point.robustness, point.parameters, precision).sequence,
      prover, certify);
}

std::span<const FrontFamily> front_families() { return kFrontFamilies; }

const FrontFamily* find_front_family(std::string_view name) {
  return find_named(kFrontFamilies, name);
}

SeparatedOptions FrontRequest::search() const {
  return {.k = k,
          .sweeps = sweeps,
          .precision = precision,
          .value_epsilon = value_eps,
          .width_epsilon = width_eps};
}

std::optional<Refusal> FrontRequest::problem() const {
  FrontPlan unused;
  return settle(*this, unused);
}

std::size_t FrontPlan::separated_values() const {
  std::size_t count = 0;
  for (const FamilyPlan& f : families) {
    if (f.family->sparse && !f.family->proven_bound) count += f.values.size();
  }
  return count;
}

FrontPlan plan(const FrontRequest& request) {
  FrontPlan settled;
  refuse_if(settle(request, settled));
  return settled;
}

namespace {

FrontCurve computed_curve(const FrontPlan& plan, const FamilyPlan& family, const FrontHooks& hooks,
                          bool& gathered) {
  FrontCurve curve;
  curve.family = family.family;
  curve.title = family.family->title(plan.request);
  if (hooks.on_family) hooks.on_family(family);
  family.family->compute(plan, family, hooks, curve);
  if (family.family->sparse &&
      curve.points.points.size() + curve.left_out.size() < family.values.size()) {
    gathered = false;
  }
  if (plan.request.order == FrontOrder::increasing_robustness) {
    std::vector<std::size_t> order(curve.points.points.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return curve.points.points[a].first < curve.points.points[b].first;
    });
    FrontCurve sorted{curve.family, curve.title, {}, {}, {}, {}, {}, {}, curve.left_out};
    for (std::size_t i : order) {
      sorted.points.add(curve.points.points[i]);
      if (i < curve.failed.size()) sorted.failed.push_back(curve.failed[i]);
      if (i < curve.hold_failures.size()) sorted.hold_failures.push_back(curve.hold_failures[i]);
      if (i < curve.parameters.size()) sorted.parameters.push_back(curve.parameters[i]);
      if (i < curve.tightened.size()) sorted.tightened.push_back(curve.tightened[i]);
      if (i < curve.checks.size()) sorted.checks.push_back(curve.checks[i]);
    }
    curve = std::move(sorted);
  }
  return curve;
}

}  // namespace

FrontResult run(const FrontPlan& plan, const FrontHooks& hooks) {
  FrontResult result;
  result.verified = plan.request.verify;
  result.certified = plan.request.certify;
  result.tightened = plan.request.holds();
  result.fronts.resize(plan.families.size());
  // The proven bounds after the searches, so that the searched values are
  // counted in one run of their own, whatever the order asked.
  for (const bool bounds : {false, true}) {
    for (std::size_t f = 0; f < plan.families.size(); ++f) {
      const FamilyPlan& family = plan.families[f];
      if (family.family->proven_bound != bounds) continue;
      result.fronts[f] = computed_curve(plan, family, hooks, result.gathered);
    }
  }
  return result;
}

FrontResult run(const FrontRequest& request, const FrontHooks& hooks) {
  return run(plan(request), hooks);
}

std::optional<std::string> failed_values_text(const FrontPlan& plan, const FrontResult& result) {
  // The separated family's points come in its plan's order in either
  // FrontOrder: its values rise in R.
  constexpr std::size_t kMostNamed = 3;
  for (std::size_t f = 0; f < plan.families.size() && f < result.fronts.size(); ++f) {
    const FamilyPlan& family = plan.families[f];
    const FrontCurve& curve = result.fronts[f];
    const std::vector<bool>& failed = curve.failed;
    // Failed by the search, not by the hold.
    const auto search_failed = [&](std::size_t i) {
      return failed[i] && !(i < curve.hold_failures.size() && curve.hold_failures[i]);
    };
    std::size_t count = 0;
    for (std::size_t i = 0; i < failed.size(); ++i) count += search_failed(i) ? 1 : 0;
    if (count == 0) continue;
    std::string named;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < failed.size() && shown < kMostNamed; ++i) {
      if (!search_failed(i)) continue;
      named += (shown++ == 0 ? "" : ", ") + shortest_text(family.values.at(i));
    }
    if (count > kMostNamed) named += ", ...";
    return "no parameters tried gave a strategy within the bound at " + std::to_string(count) +
           " of " + std::to_string(failed.size()) + " values (" +
           (family.given_R ? "R = " : "log_R = ") + named + ")";
  }
  return std::nullopt;
}

std::vector<std::string> unheld_values_texts(const FrontResult& result) {
  std::vector<std::string> texts;
  for (const FrontCurve& curve : result.fronts) {
    for (std::size_t i = 0; i < curve.hold_failures.size(); ++i) {
      if (!curve.hold_failures[i]) continue;
      texts.push_back("R=" + shortest_text(curve.points.points.at(i).first) + ": " +
                      *curve.hold_failures[i]);
    }
  }
  return texts;
}

}  // namespace ratiolab
