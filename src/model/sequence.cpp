#include "ratiolab/sequence.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <utility>

#include "numerics/steps.hpp"

namespace ratiolab {

namespace {

constexpr const char* kBoundsMessage = "Could not add interval because of bounds\n";
constexpr const char* kEmptyMessage = "Interval list is empty, cannot compute inital cost";
constexpr const char* kRatioBoundsMessage =
    "argument of Sequence::compute_ratio not in the sequence bound";
constexpr const char* kGenerateBoundsMessage = "generate_ratio argument out of sequence bounds";
constexpr const char* kStepMessage =
    "generate_ratio step must be positive and large enough to move x towards the end";
constexpr const char* kSamplesMessage =
    "generate_ratio step gives more than 100000000 samples";
constexpr const char* kIndexMessage = "Sequence evaluation index beyond the cost lists";
constexpr const char* kMinimumEpsMessage = "find_minimum needs a strictly positive eps";
constexpr const char* kMaximumEpsMessage = "find_maximum needs a strictly positive eps";

// Most samples one curve may hold: 1.6 GB of pairs.
constexpr double kMaxSamples = 1e8;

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
  lower_costs.clear();
  // total_cost() of each interval, computed from the e^lower kept for later.
  const auto append = [this](const Interval& iv) {
    const double exp_lower = std::exp(iv.lower);
    lower_costs.push_back(exp_lower);
    return iv.integral(0, 1, exp_lower);
  };
  // Bounds-checked: an empty sequence is refused as index 0 of size 0.
  cumulative_costs.push_back(append(intervals.at(0)));
  for (std::size_t i = 1; i < intervals.size(); ++i) {
    cumulative_costs.push_back(cumulative_costs[i - 1] + append(intervals[i]));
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
  // Entry 0 of the running totals is the first interval's total cost.
  const double cost = cumulative_ready ? cumulative_costs.at(0) : first.total_cost();
  // Sum over k >= 1 of cost * e^(-k gap); the reciprocal is formed first.
  initial_cost = (1 / (std::exp(gap) - 1)) * cost;
  initial_cost_ready = true;
}

void Sequence::fill_caches() {
  if (intervals.empty()) {
    throw std::invalid_argument(kEmptyMessage);
  }
  if (!cumulative_ready) {
    compute_cumulative();
  }
  if (!initial_cost_ready) {
    compute_initial_cost();
  }
}

inline Sequence::View Sequence::view() const {
  const std::size_t n = intervals.size();
  // Index i is valid when i < n, i - 1 < cumulative_costs.size() and
  // i < lower_costs.size(); all three hold below the limit.
  const std::size_t limit =
      std::min({n, cumulative_costs.size() + 1, lower_costs.size()});
  return {intervals.data(), cumulative_costs.data(), lower_costs.data(), n, limit,
          lower_bound, upper_bound, initial_cost};
}

void Sequence::raise_index_error(std::size_t i) const {
  // The checks of the plain evaluation, in its order.
  static_cast<void>(intervals.at(i));
  static_cast<void>(cumulative_costs.at(i - 1));
  static_cast<void>(lower_costs.at(i));
  // Not reached: one of the three refuses every index at or past the limit.
  throw std::out_of_range(kIndexMessage);
}

// Inlined into every caller: the evaluation's arithmetic is short next to a
// call, and the searches keep their state in registers around it.
[[gnu::always_inline]] inline Sequence::Bid Sequence::locate(const View& v, double x,
                                                             std::size_t first) const {
  if (v.lower_bound > x || x > v.upper_bound) {
    throw std::invalid_argument(kRatioBoundsMessage);
  }
  // Linear scan from the second interval (or from `first`, which x is known to
  // reach); running past the end is refused as at() refuses it, with the
  // index reached and the size.
  std::size_t i = first;
  while (i < v.size && x > v.intervals[i].lower) {
    ++i;
  }
  if (i >= v.limit) [[unlikely]] {
    raise_index_error(i);
  }
  return {i, v.initial_cost + v.cumulative_costs[i - 1], v.lower_costs[i]};
}

template <class Exp>
[[gnu::always_inline]] inline double Sequence::ratio_at(const View& v, double x, const Bid& bid,
                                                        Exp& exp) {
  const double s = v.intervals[bid.next - 1].stochastic_limit(x);
  const double I = v.intervals[bid.next].integral(0, s, bid.exp_lower, exp);
  return (bid.cost + I) / exp(x);
}

template <class Exp>
[[gnu::always_inline]] inline double Sequence::warm_ratio(double x, std::size_t first, Exp& exp) {
  const View v = view();
  return ratio_at(v, x, locate(v, x, first), exp);
}

std::size_t Sequence::scan_start(double a) const {
  const std::size_t n = intervals.size();
  std::size_t i = 1;
  while (i < n && a > intervals[i].lower) {
    ++i;
  }
  return i;
}

double Sequence::compute_ratio(double x) {
  prepare_evaluation();
  detail::LibmExp exp;
  return warm_ratio(x, 1, exp);
}

double Sequence::compute_ratio(double x, ExponentialCache& cache) {
  prepare_evaluation();
  return warm_ratio(x, 1, cache);
}

Plot Sequence::generate_ratio(double step, double from, double to) {
  if (lower_bound > from || to > upper_bound) {
    throw std::invalid_argument(kGenerateBoundsMessage);
  }
  if (to > from) {
    // The samples lie in [from, to): a step that leaves some x of it in place
    // (zero, negative, NaN, or a rounding tie) is refused before anything is
    // evaluated, as is one that gives more samples than a plot may hold.
    const double last = std::nextafter(to, -std::numeric_limits<double>::infinity());
    if (!step_advances(from, last, step)) {
      throw std::invalid_argument(kStepMessage);
    }
    if (!((to - from) / step < kMaxSamples)) {
      throw std::invalid_argument(kSamplesMessage);
    }
  }
  std::vector<std::pair<double, double>> points;
  for (double x = from; to > x; x = x + step) {
    points.emplace_back(x, compute_ratio(x));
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
// no longer shrinks. Every target of the search but a rounded-down m1 lies at
// or above a, so the scan for its bid starts where the scan for a stopped
// (every interval before that index lies below a).
template <class Exp>
double Sequence::maximum_search(double a, double b, double eps, Exp& exp) {
  if (!(eps > 0)) {
    throw std::invalid_argument(kMaximumEpsMessage);
  }
  // Every evaluation of the search starts by these checks and cache fills on
  // an unchanging sequence: made once, before the first.
  prepare_evaluation();
  const View v = view();
  // Every interval before index first is passed by every target x >= start;
  // both move up with a, to where the scan for the new a stopped.
  double start = a;
  std::size_t first = scan_start(start);
  const auto from = [&](double x) -> std::size_t { return x >= start ? first : 1; };
  const auto ratio = [&](double x) { return ratio_at(v, x, locate(v, x, from(x)), exp); };
  for (;;) {
    const double width = b - a;
    if (2 * eps > width) {
      return ratio((a + b) * 0.5);
    }
    const double m1 = ((a + a) + b) / 3;
    const double m2 = ((b + b) + a) / 3;
    // Both bids found (and every error raised, in order) before either ratio
    // is computed, so that the two evaluations overlap.
    const Bid bid_m1 = locate(v, m1, from(m1));
    const Bid bid_m2 = locate(v, m2, from(m2));
    const double at_m1 = ratio_at(v, m1, bid_m1, exp);
    const double at_m2 = ratio_at(v, m2, bid_m2, exp);
    if (at_m1 > at_m2) {
      b = m2;
    } else {
      a = m1;
      start = m1;
      first = bid_m1.next;
    }
    if (!(b - a < width)) {
      return ratio((a + b) * 0.5);
    }
  }
}

// The flag has no meaning here.
double Sequence::find_maximum(double a, double b, double eps, bool /*flag*/) {
  detail::LibmExp exp;
  return maximum_search(a, b, eps, exp);
}

double Sequence::find_maximum(double a, double b, double eps, bool /*flag*/,
                              ExponentialCache& cache) {
  return maximum_search(a, b, eps, cache);
}

std::optional<double> Sequence::recorded_robustness() const {
  if (robustness == kUnrecordedRobustness) return std::nullopt;
  return robustness;
}

std::optional<double> Sequence::recorded_consistency() const {
  if (consistency == kUnrecordedConsistency) return std::nullopt;
  return consistency;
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
