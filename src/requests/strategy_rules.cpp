#include "ratiolab/strategy_rules.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "numerics/number_text.hpp"

namespace ratiolab {

namespace {

constexpr const char* kDoubleArithmetic = "the ratio cannot be evaluated in double arithmetic";
// A ratio needs a bid before the target and one that reaches it.
constexpr std::size_t kFewestIntervals = 2;

std::string implicit_bids_message() {
  return std::string("the cost of the implicit bids before the first one is not finite: ") +
         kDoubleArithmetic;
}

}  // namespace

double highest_position() { return std::log(std::numeric_limits<double>::max()); }

double lowest_position() { return std::log(std::numeric_limits<double>::min()); }

std::optional<std::string> extremes_evaluability_problem(const Sequence& strategy) {
  if (strategy.intervals.size() < kFewestIntervals) {
    return "a strategy needs at least two intervals, found " +
           std::to_string(strategy.intervals.size());
  }
  const double highest = highest_position();
  const double lowest = lowest_position();
  for (const Interval& iv : strategy.intervals) {
    for (double x : {iv.lower, iv.upper}) {
      if (!(x <= highest)) {
        return "the bid at " + shortest_text(x) + " lies above " + shortest_text(highest) +
               ", where e^x overflows a double: " + kDoubleArithmetic;
      }
      if (!(x >= lowest)) {
        return "the bid at " + shortest_text(x) + " lies below " + shortest_text(lowest) +
               ", where e^x underflows a double: " + kDoubleArithmetic;
      }
    }
  }
  if (strategy.intervals[1].lower == strategy.intervals[0].lower) {
    return implicit_bids_message();
  }
  return std::nullopt;
}

std::optional<std::string> evaluability_problem(const Sequence& strategy) {
  if (auto reason = extremes_evaluability_problem(strategy)) return reason;
  Sequence probe = strategy.copy();
  probe.compute_cumulative();
  probe.compute_initial_cost();
  if (!std::isfinite(probe.initial_cost)) return implicit_bids_message();
  for (std::size_t i = 1; i < probe.intervals.size(); ++i) {
    const double bound =
        (probe.initial_cost + probe.cumulative_costs[i]) / probe.lower_costs[i - 1];
    if (!std::isfinite(bound)) {
      return "the ratios after the bid at " + shortest_text(probe.intervals[i - 1].lower) +
             " exceed the largest double: " + kDoubleArithmetic;
    }
  }
  return std::nullopt;
}

double default_curve_step(double from, double to, double samples) {
  if (!(to > from)) return 1;
  const double step = (to - from) / samples;
  const double last = std::nextafter(to, from);
  if (from + step > from && last + step > last) return step;
  return to - from;
}

}  // namespace ratiolab
