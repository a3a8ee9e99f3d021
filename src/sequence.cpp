#include "sequence.hpp"

#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <utility>

namespace ratiolab {

namespace {

constexpr const char* kBoundsMessage = "Could not add interval because of bounds\n";
constexpr const char* kEmptyMessage = "Interval list is empty, cannot compute inital cost";
constexpr const char* kRatioBoundsMessage =
    "argument of Sequence::compute_ratio not in the sequence bound";
constexpr const char* kGenerateBoundsMessage = "generate_ratio argument out of sequence bounds";
constexpr const char* kStepMessage =
    "generate_ratio step must be positive and large enough to move x towards the end";
constexpr const char* kMinimumEpsMessage = "find_minimum needs a strictly positive eps";
constexpr const char* kMaximumEpsMessage = "find_maximum needs a strictly positive eps";

}  // namespace

Sequence::Sequence(std::vector<Interval> list)
    : intervals(std::move(list)), count(static_cast<int>(intervals.size())) {
  // The order is taken on trust; the bounds are those add_interval would set.
  if (!intervals.empty()) {
    lower_bound = intervals.front().lower;
    upper_bound = intervals.back().lower;
  }
}

Sequence Sequence::copy() const {
  Sequence result;
  result.intervals.reserve(intervals.size());
  for (const Interval& iv : intervals) {
    result.add_interval(iv);
  }
  return result;
}

void Sequence::add_interval(Interval iv) {
  cumulative_ready = false;
  if (intervals.empty()) {
    intervals.push_back(iv);
    lower_bound = iv.lower;
    upper_bound = iv.lower;
  } else {
    // Written as a negation so that a NaN bound is refused too.
    if (!(iv.lower >= intervals.back().upper)) {
      throw std::invalid_argument(kBoundsMessage);
    }
    intervals.push_back(iv);
    upper_bound = iv.lower;
  }
  ++count;
}

void Sequence::extend_right() {
  // Bounds-checked, so an empty sequence is refused as index 0 of size 0.
  const Interval& last = intervals.at(intervals.empty() ? 0 : intervals.size() - 1);
  const double l = last.lower;
  const double u = last.upper;
  const double w = u - l;
  add_interval(Interval(u, w + u));
}

void Sequence::extend_left() {
  cumulative_ready = false;
  initial_cost_ready = false;
  const Interval& first = intervals.at(0);
  const double l0 = first.lower;
  const double u0 = first.upper;
  const double w = u0 - l0;
  Interval added(l0 - w, l0);
  if (intervals.size() >= 2) {
    // Same width and the same gap as between the first two.
    const double g = intervals.at(1).lower - u0;
    added = Interval((l0 - w) - g, l0 - g);
  }
  intervals.insert(intervals.begin(), added);
  ++count;
  lower_bound = added.lower;
}

void Sequence::compute_cumulative() {
  // The storage is kept: a sequence that grows one interval at a time between
  // evaluations would otherwise reallocate on every rebuild.
  cumulative_costs.clear();
  cumulative_costs.push_back(intervals.at(0).total_cost());
  for (std::size_t i = 1; i < intervals.size(); ++i) {
    cumulative_costs.push_back(cumulative_costs[i - 1] + intervals[i].total_cost());
  }
  cumulative_ready = true;
}

void Sequence::compute_initial_cost() {
  if (intervals.empty()) {
    throw std::invalid_argument(kEmptyMessage);
  }
  const Interval& first = intervals[0];
  const double gap =
      intervals.size() <= 1 ? first.upper - first.lower : intervals[1].lower - first.lower;
  // Sum over k >= 1 of cost * e^(-k gap); the reciprocal is formed first.
  initial_cost = (1 / (std::exp(gap) - 1)) * first.total_cost();
  initial_cost_ready = true;
}

double Sequence::compute_ratio(double x) {
  if (intervals.empty()) {
    throw std::invalid_argument(kEmptyMessage);
  }
  if (!cumulative_ready) {
    compute_cumulative();
  }
  if (!initial_cost_ready) {
    compute_initial_cost();
  }
  if (lower_bound > x || x > upper_bound) {
    throw std::invalid_argument(kRatioBoundsMessage);
  }
  // Linear scan from the second interval; running past the end is refused by
  // at() with the index reached and the size.
  std::size_t i = 1;
  while (x > intervals.at(i).lower) {
    ++i;
  }
  const std::size_t k = i - 1;
  const double s = intervals[k].stochastic_limit(x);
  const double C = initial_cost + cumulative_costs.at(k);
  const double I = intervals[i].integral(0, s);
  return (C + I) / std::exp(x);
}

Plot Sequence::generate_ratio(double step, double from, double to) {
  if (lower_bound > from || to > upper_bound) {
    throw std::invalid_argument(kGenerateBoundsMessage);
  }
  if (to > from) {
    // The samples lie in [from, to). A step moves x least where doubles are
    // sparsest, at one end or the other, so a step that leaves either end in
    // place (zero, negative, NaN, or below the spacing there) is refused
    // before anything is evaluated.
    const double last = std::nextafter(to, -std::numeric_limits<double>::infinity());
    if (!(step > 0) || !(from + step > from) || !(last + step > last)) {
      throw std::invalid_argument(kStepMessage);
    }
  }
  std::vector<std::pair<double, double>> points;
  double x = from;
  while (to > x) {
    // A rounding tie can still leave x in place at a sample inside the range.
    const double next = x + step;
    if (!(next > x)) {
      throw std::invalid_argument(kStepMessage);
    }
    points.emplace_back(x, compute_ratio(x));
    x = next;
  }
  points.emplace_back(to, compute_ratio(to));
  return Plot(std::move(points));
}

void Sequence::display(double step) { generate_ratio(step, lower_bound, upper_bound).display(); }

// Halving search, written as a loop. Besides the 2 eps stop rule it stops when
// a step leaves the range as wide as before (eps below the spacing of doubles,
// or a range that is not finite): the recursion would repeat that step forever.
double Sequence::find_minimum(double a, double b, double eps, bool try_upper_end) {
  if (!(eps > 0)) {
    throw std::invalid_argument(kMinimumEpsMessage);
  }
  for (;;) {
    const double mid = (a + b) * 0.5;
    const double width = b - a;
    if (2 * eps > width) {
      return compute_ratio(mid);
    }
    if (try_upper_end) {
      // Still falling at the upper end: the minimum is there.
      const double at_b = compute_ratio(b);
      if (at_b - compute_ratio(b - eps) < 0) {
        return at_b;
      }
      try_upper_end = false;
    }
    const double at_mid = compute_ratio(mid);
    if (compute_ratio(mid + eps) > at_mid) {
      b = mid;
    } else {
      a = mid;
    }
    if (!(b - a < width)) {
      return compute_ratio((a + b) * 0.5);
    }
  }
}

// Ternary shrinking, written as a loop; stops like find_minimum when the range
// no longer shrinks. The flag has no meaning here.
double Sequence::find_maximum(double a, double b, double eps, bool /*flag*/) {
  if (!(eps > 0)) {
    throw std::invalid_argument(kMaximumEpsMessage);
  }
  for (;;) {
    const double width = b - a;
    if (2 * eps > width) {
      return compute_ratio((a + b) * 0.5);
    }
    const double m1 = ((a + a) + b) / 3;
    const double m2 = ((b + b) + a) / 3;
    const double at_m1 = compute_ratio(m1);
    const double at_m2 = compute_ratio(m2);
    if (at_m1 > at_m2) {
      b = m2;
    } else {
      a = m1;
    }
    if (!(b - a < width)) {
      return compute_ratio((a + b) * 0.5);
    }
  }
}

double Sequence::get_robustness(double eps) {
  for (const RangeEntry& range : robustness_ranges) {
    const double r = find_maximum(range.first.lower, range.first.upper, eps, range.second);
    if (r > robustness) {
      robustness = r;
    }
  }
  return robustness;
}

double Sequence::get_consistency(double eps) {
  for (const RangeEntry& range : consistency_ranges) {
    const double r = find_minimum(range.first.lower, range.first.upper, eps, range.second);
    if (consistency > r) {
      consistency = r;
    }
  }
  // Consumed: a later call returns the stored value without evaluating.
  consistency_ranges.clear();
  return consistency;
}

double Sequence::check_robustness(double a, double b, double eps, bool flag) {
  const double r = find_maximum(a, b, eps, flag);
  if (r > robustness) {
    robustness = r;
  }
  return r;
}

double Sequence::check_consistency(double a, double b, double eps, bool try_upper_end) {
  const double r = find_minimum(a, b, eps, try_upper_end);
  if (consistency > r) {
    consistency = r;
  }
  return r;
}

std::ostream& operator<<(std::ostream& os, const Sequence& s) {
  for (const Interval& iv : s.intervals) {
    os << "[ " << iv.lower << " - " << iv.upper << " ]\n";
  }
  return os;
}

}  // namespace ratiolab
