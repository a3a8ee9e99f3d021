/*
 * Tests a strategy in stages, first its positions, then the costs worked out from them, then a
 * bound on the ratios between neighbouring bids. A separate test covers a ratio already computed.
 * The default curve step is picked so that adding it changes both ends of the range.
 */
#include "cli/io/strategy_checks.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "cli/io/numbers.hpp"

namespace ratiolab::cli {

namespace {

constexpr const char* kDoubleArithmetic = "the ratio cannot be evaluated in double arithmetic";

}  // namespace

double highest_position() { return std::log(std::numeric_limits<double>::max()); }

double lowest_position() { return std::log(std::numeric_limits<double>::min()); }

void require_evaluable(const Sequence& strategy, std::string_view where) {
  const double highest = highest_position();
  const double lowest = lowest_position();
  for (const Interval& iv : strategy.intervals) {
    for (double x : {iv.lower, iv.upper}) {
      require(x <= highest, where,
              "the bid at " + exact(x) + " lies above " + exact(highest) +
                  ", where e^x overflows a double: " + kDoubleArithmetic);
      require(x >= lowest, where,
              "the bid at " + exact(x) + " lies below " + exact(lowest) +
                  ", where e^x underflows a double: " + kDoubleArithmetic);
    }
  }
  // The costs are computed on a copy, as the strategy is const here.
  Sequence probe = strategy.copy();
  probe.compute_cumulative();
  probe.compute_initial_cost();
  require(std::isfinite(probe.initial_cost), where,
          "the cost of the implicit bids before the first one is not finite: " + std::string(kDoubleArithmetic));
  // Starts at 1 because each bound pairs a bid with the one before; finite costs can still
  // overflow in the division.
  for (std::size_t i = 1; i < probe.intervals.size(); ++i) {
    const double bound = (probe.initial_cost + probe.cumulative_costs[i]) / probe.lower_costs[i - 1];
    require(std::isfinite(bound), where,
            "the ratios after the bid at " + exact(probe.intervals[i - 1].lower) +
                " exceed the largest double: " + kDoubleArithmetic);
  }
}

double default_curve_step(double from, double to, double samples) {
  // Negated so that a NaN end also gets 1, like an empty or reversed range.
  if (!(to > from)) return 1;
  const double step = (to - from) / samples;
  const double last = std::nextafter(to, from);
  // Doubles may be spaced differently at each end, so both are tried. From 1 to 1 + 2^-52 with 100
  // samples, 1 + step rounds back to 1 and the whole range is returned.
  if (from + step > from && last + step > last) return step;
  return to - from;
}

void require_finite_ratio(double target, double ratio) {
  if (!std::isfinite(ratio)) {
    throw std::runtime_error("the ratio at " + exact(target) + " is " + exact(ratio) + ": " +
                             kDoubleArithmetic);
  }
}

}  // namespace ratiolab::cli
