/*
 * Decides whether a strategy's ratios can be computed in doubles, returning a reason when they
 * cannot and nullopt when no problem is found. The checks build on each other: interval count,
 * then order, then the range of e^x, and only then the costs, which evaluability_problem computes
 * on a copy. It also picks a sampling step that can make progress along a curve.
 */
#include "ratiolab/strategy_rules.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "numerics/number_text.hpp"

namespace ratiolab {

namespace {

// A ratio needs a bid before the target and one that reaches it.
constexpr std::size_t kFewestIntervals = 2;

std::string implicit_bids_message() {
  return std::string("the cost of the implicit bids before the first one is not finite: ") +
         std::string(kNotEvaluableInDoubles);
}

std::string bid_text(const Interval& iv) {
  // Appended piece by piece: g++ 12 misreads "[" + std::string&& as an
  // overlapping copy (-Wrestrict).
  std::string text("the bid [");
  text += shortest_text(iv.lower);
  text += ", ";
  text += shortest_text(iv.upper);
  text += ']';
  return text;
}

// A bid's ends in order, after the bid before it.
std::optional<std::string> order_problem(const Sequence& strategy) {
  const Interval* previous = nullptr;
  for (const Interval& iv : strategy.intervals) {
    if (std::isnan(iv.lower) || std::isnan(iv.upper)) {
      return bid_text(iv) + " has an end that is not a number";
    }
    if (!(iv.lower <= iv.upper)) return bid_text(iv) + " ends before it starts";
    // Touching bids are allowed: [1, 2] may follow [0, 1]. A bid of zero width passes as well.
    if (previous != nullptr && !(iv.lower >= previous->upper)) {
      return bid_text(iv) + " starts before the bid before it ends (" +
             shortest_text(previous->upper) + ")";
    }
    previous = &iv;
  }
  return std::nullopt;
}

}  // namespace

double highest_position() { return std::log(std::numeric_limits<double>::max()); }

// min() is the smallest normal double, so the limit is about -708.4 and positions where e^x would
// be subnormal are refused too. The upper limit is about 709.8.
double lowest_position() { return std::log(std::numeric_limits<double>::min()); }

std::optional<std::string> extremes_evaluability_problem(const Sequence& strategy) {
  if (strategy.intervals.size() < kFewestIntervals) {
    return "a strategy needs at least two intervals, found " +
           std::to_string(strategy.intervals.size());
  }
  // Must come before the range tests below, whose negated comparisons would report a NaN end as
  // lying too high.
  if (auto problem = order_problem(strategy)) return problem;
  const double highest = highest_position();
  const double lowest = lowest_position();
  for (const Interval& iv : strategy.intervals) {
    for (double x : {iv.lower, iv.upper}) {
      if (!(x <= highest)) {
        return "the bid at " + shortest_text(x) + " lies above " + shortest_text(highest) +
               ", where e^x overflows a double: " + std::string(kNotEvaluableInDoubles);
      }
      if (!(x >= lowest)) {
        return "the bid at " + shortest_text(x) + " lies below " + shortest_text(lowest) +
               ", where e^x underflows a double: " + std::string(kNotEvaluableInDoubles);
      }
    }
  }
  // With the order already checked, equal starts mean a first bid of zero width with the second
  // starting on it. The gap in compute_initial_cost is then 0, and 1 / (e^0 - 1) divides by zero.
  if (strategy.intervals[1].lower == strategy.intervals[0].lower) {
    return implicit_bids_message();
  }
  return std::nullopt;
}

std::optional<std::string> evaluability_problem(const Sequence& strategy) {
  if (auto reason = extremes_evaluability_problem(strategy)) return reason;
  // The cost methods write into the sequence, so they run on a copy. The order check above ensures
  // that copy() can add each bid again without add_interval throwing.
  Sequence probe = strategy.copy();
  probe.compute_cumulative();
  probe.compute_initial_cost();
  // Catches gaps that are positive but too small for the equality test above: with a gap of 1e-17,
  // e^gap rounds to 1 and the division is again by zero.
  if (!std::isfinite(probe.initial_cost)) return implicit_bids_message();
  for (std::size_t i = 1; i < probe.intervals.size(); ++i) {
    const double bound =
        (probe.initial_cost + probe.cumulative_costs[i]) / probe.lower_costs[i - 1];
    if (!std::isfinite(bound)) {
      return "the ratios after the bid at " + shortest_text(probe.intervals[i - 1].lower) +
             " exceed the largest double: " + std::string(kNotEvaluableInDoubles);
    }
  }
  return std::nullopt;
}

std::string unfinite_ratio_text(double target, double ratio) {
  return "the ratio at " + shortest_text(target) + " is " + shortest_text(ratio) + ": " +
         std::string(kNotEvaluableInDoubles);
}

double default_curve_step(double from, double to, double samples) {
  // An empty, reversed or NaN range has no length to divide, so a plain positive step is returned.
  if (!(to > from)) return 1;
  const double step = (to - from) / samples;
  const double last = std::nextafter(to, from);
  // The step must move x at both ends, the same condition Sequence::generate_ratio enforces. From
  // 0 to 10 with 400 samples gives 0.025. From 1 to the next double with 4 samples, the step is
  // lost in rounding, so the whole width is returned instead.
  if (from + step > from && last + step > last) return step;
  return to - from;
}

}  // namespace ratiolab
