#pragma once

#include <limits>
#include <ostream>
#include <utility>
#include <vector>

#include "interval.hpp"
#include "plot.hpp"

namespace ratiolab {

// A range of targets [first.lower, first.upper] and its try_upper_end flag.
using RangeEntry = std::pair<Interval, bool>;

// A bidding strategy: non-overlapping intervals in increasing order, preceded
// by an implicit geometric run of copies of the first interval.
class Sequence {
 public:
  std::vector<Interval> intervals;
  int count = 0;
  double consistency = 1000000;
  double robustness = 0;
  std::vector<RangeEntry> robustness_ranges;
  std::vector<RangeEntry> consistency_ranges;
  double lower_bound = std::numeric_limits<double>::quiet_NaN();
  double upper_bound = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> cumulative_costs;
  // e^lower of each interval, filled and marked stale with cumulative_costs:
  // every warm evaluation needs it for the next bid's cost.
  std::vector<double> lower_costs;
  double initial_cost = std::numeric_limits<double>::quiet_NaN();
  bool cumulative_ready = false;
  bool initial_cost_ready = false;

  Sequence() = default;
  // Takes the list as given: neither its order nor the bounds are checked.
  explicit Sequence(std::vector<Interval> list);

  // A fresh sequence with the same intervals: caches, extremes and range
  // lists back at their defaults.
  Sequence copy() const;

  // Appends iv; std::invalid_argument when it starts before the last one ends.
  void add_interval(Interval iv);
  // Appends a copy of the last interval's width, touching it.
  void extend_right();
  // Prepends an interval continuing the width and gap of the first two.
  void extend_left();

  // Running costs of the intervals (entry i: sum of total costs of 0..i),
  // and lower_costs.
  void compute_cumulative();
  // Expected cost of the implicit bids before the first interval.
  void compute_initial_cost();
  // Performance ratio at target x; fills stale caches first.
  double compute_ratio(double x);
  // The ratio sampled from `from` to `to` by an accumulated step.
  Plot generate_ratio(double step, double from, double to);
  // Samples the whole defined range and hands it to Plot::display.
  void display(double step);

  // Smallest ratio found on [a, b] by halving.
  double find_minimum(double a, double b, double eps, bool try_upper_end);
  // Largest ratio found on [a, b] by ternary shrinking; the flag is unused.
  double find_maximum(double a, double b, double eps, bool flag);
  // Folds every robustness range into `robustness` and returns it.
  double get_robustness(double eps);
  // Folds every consistency range into `consistency`, empties the list,
  // returns `consistency`.
  double get_consistency(double eps);
  // Folds one range into `robustness`; returns the maximum found there.
  double check_robustness(double a, double b, double eps, bool flag);
  // Folds one range into `consistency`; returns the minimum found there.
  double check_consistency(double a, double b, double eps, bool try_upper_end);
};

// "[ lower - upper ]" per interval, one line each.
std::ostream& operator<<(std::ostream& os, const Sequence& s);

}  // namespace ratiolab
