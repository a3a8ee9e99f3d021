#include "smooth_sequence.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <utility>

#include "bidding_functions.hpp"
#include "interval.hpp"

namespace ratiolab {

namespace {

constexpr char kInitialRobustnessMessage[] = "Initial sequence has out of bounds robustness";
constexpr char kShortParameterListMessage[] =
    "parameter list must hold at least the prefix width and the prefix gap (2 elements)";
constexpr char kNonPositiveEpsilonMessage[] =
    "tight_separated_sequence: eps must be strictly positive";
constexpr char kUnboundedGapMessage[] =
    "tight_separated_sequence: the gap grows without bound, its test range never exceeds the "
    "robustness bound";

// Tolerance of the whole-sequence robustness and consistency evaluations.
constexpr double kSequenceEps = 1e-6;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Bisection tolerance of the smooth search is handed in; its bracket is fixed.
constexpr double kSmoothSearchLow = 0;
constexpr double kSmoothSearchHigh = 100;

// The separated sequence of one parameter set, built into a Sequence whose
// list storage is kept from build to build. The widths are widths[first],
// widths[first + 1], ...; gaps[i] precedes width i.
class SeparatedBuilder {
 public:
  SeparatedBuilder(double yt, double a, double b, const std::vector<double>& widths,
                   std::size_t first, const std::vector<double>& gaps)
      : yt_(yt), a_(a), b_(b), widths_(widths), first_(first), gaps_(gaps),
        n_(widths.size() - first) {}

  // Replaces s by the freshly built sequence (defaults everywhere else).
  void build(Sequence& s) const {
    reset_keeping_storage(s);
    s.intervals.reserve(n_ + 5);
    s.robustness_ranges.reserve(n_ + 2);
    s.cumulative_costs.reserve(n_ + 5);
    s.lower_costs.reserve(n_ + 5);

    const double p = -a_;
    const double q = p - b_;
    const double l = a_ * (-2) - b_;
    s.add_interval(Interval(l, q));
    s.add_interval(Interval(p, 0));
    s.robustness_ranges.emplace_back(Interval(l, q), true);
    const double sum = add_separated(s, 0, 0);
    s.extend_left();
    add_final(s, sum);
  }

  // Brings s, built by `build` with gaps that differ only from index g on, to
  // the current gaps: the intervals before separated interval g, their range
  // entries and running costs stay; the rest is appended again by the same
  // steps as `build`, and the running costs of the new intervals follow.
  // The widths of the new intervals repeat from rebuild to rebuild: their
  // e^width is looked up in cache.
  void rebuild_from(Sequence& s, std::size_t g, ExponentialCache& cache) const {
    const bool costs_ready = s.cumulative_ready && s.initial_cost_ready &&
                             s.cumulative_costs.size() == s.intervals.size() &&
                             s.lower_costs.size() == s.intervals.size();
    const std::size_t kept = kFirstSeparated + g;
    // The leftmost interval, prepended after the loop in `build`, stays in
    // front: the separated intervals start at index kFirstSeparated.
    truncate(s.intervals, kept);
    s.count = static_cast<int>(kept);
    truncate(s.robustness_ranges, 1 + g);
    s.consistency_ranges.clear();
    s.robustness = Sequence().robustness;
    s.consistency = Sequence().consistency;

    add_final(s, add_separated(s, g, sum_before(s, g)));

    if (costs_ready) {
      // Same sums as Sequence::compute_cumulative, for the new intervals only.
      truncate(s.cumulative_costs, kept);
      truncate(s.lower_costs, kept);
      for (std::size_t k = kept; k < s.intervals.size(); ++k) {
        const Interval& iv = s.intervals[k];
        const double exp_lower = std::exp(iv.lower);
        s.lower_costs.push_back(exp_lower);
        s.cumulative_costs.push_back(s.cumulative_costs[k - 1] +
                                     iv.integral(0, 1, exp_lower, cache));
      }
      s.cumulative_ready = true;
    }
  }

 private:
  // Index of separated interval 0 in the finished list: after the leftmost
  // interval and the two prefix intervals.
  static constexpr std::size_t kFirstSeparated = 3;

  template <class T>
  static void truncate(std::vector<T>& list, std::size_t size) {
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(size), list.end());
  }

  // Every field back to its default, the storage of the lists kept.
  static void reset_keeping_storage(Sequence& s) {
    Sequence fresh;
    fresh.intervals = std::move(s.intervals);
    fresh.robustness_ranges = std::move(s.robustness_ranges);
    fresh.consistency_ranges = std::move(s.consistency_ranges);
    fresh.cumulative_costs = std::move(s.cumulative_costs);
    fresh.lower_costs = std::move(s.lower_costs);
    fresh.intervals.clear();
    fresh.robustness_ranges.clear();
    fresh.consistency_ranges.clear();
    fresh.cumulative_costs.clear();
    fresh.lower_costs.clear();
    s = std::move(fresh);
  }

  // The running sum where the gap before separated interval i starts: the
  // upper end of separated interval i - 1, which was formed as that very sum.
  static double sum_before(const Sequence& s, std::size_t i) {
    return i == 0 ? 0 : s.intervals[kFirstSeparated + i - 1].upper;
  }

  // Separated intervals g, g + 1, ... from the running sum `sum`; returns the
  // sum after the last one.
  double add_separated(Sequence& s, std::size_t g, double sum) const {
    for (std::size_t i = g; i < n_; ++i) {
      if (i == n_ - 1) {
        s.consistency_ranges.emplace_back(Interval(sum, sum + gaps_.at(i)), true);
      }
      sum = sum + gaps_.at(i);
      const double u = widths_.at(first_ + i);
      s.add_interval(Interval(sum, sum + u));
      s.robustness_ranges.emplace_back(Interval(sum, sum + u), true);
      sum = sum + u;
    }
    return sum;
  }

  void add_final(Sequence& s, double sum) const {
    const double w = 1 / yt_;
    s.add_interval(Interval(sum, sum + w));
    s.extend_right();
    s.robustness_ranges.emplace_back(Interval(sum, sum + w), true);
  }

  double yt_;
  double a_;
  double b_;
  const std::vector<double>& widths_;
  std::size_t first_;
  const std::vector<double>& gaps_;
  std::size_t n_;
};

void require_prefix(const std::vector<double>& P) {
  if (P.size() < 2) {
    throw std::invalid_argument(kShortParameterListMessage);
  }
}

// Chooses the gaps one after the other, each as wide as bound r allows on the
// interval just before it. The widths are widths[first], ...
TightSeparatedResult tight_separated(double r, double a, double b, const std::vector<double>& widths,
                         std::size_t first, double eps) {
  if (!(eps > 0)) {
    throw std::invalid_argument(kNonPositiveEpsilonMessage);
  }
  const std::size_t n = widths.size() - first;
  std::vector<double> gaps(n, 0.0);
  const SeparatedBuilder builder(ytop(r), a, b, widths, first, gaps);
  Sequence s;
  builder.build(s);
  if (s.get_robustness(kSequenceEps) > r) {
    throw std::invalid_argument(kInitialRobustnessMessage);
  }

  // The gap tests search one range on sequences that differ in one gap, and
  // revisit many of their targets: their exponentials are kept.
  ExponentialCache cache;
  // Gaps from `stale` on differ from those s was built with.
  std::size_t stale = n;
  const auto rebuild = [&] {
    builder.rebuild_from(s, stale, cache);
    stale = n;
  };

  // The interval just before gap i: the prefix [-a, 0] for gap 0.
  double from = -a;
  double to = 0;
  for (std::size_t i = 0; i < n; ++i) {
    double& gap = gaps[i];
    // Widen by doubling while the test range stays within the bound.
    while (s.find_maximum(from, to, eps, false, cache) <= r) {
      if (gap == 0) {
        gap = 1;
      } else {
        // A test range whose ratio does not depend on this gap (zero width)
        // would double it forever.
        if (std::isinf(2 * gap)) {
          throw std::invalid_argument(kUnboundedGapMessage);
        }
        gap = 2 * gap;
      }
      stale = std::min(stale, i);
      rebuild();
    }

    // Narrow [lo, hi] down to eps; M = r counts as too wide.
    double hi = gap;
    double lo = hi == 1 ? 0 : 0.5 * hi;
    while (hi - lo > eps) {
      const double mid = (hi + lo) * 0.5;
      if (mid == lo || mid == hi) {
        break;  // eps below the spacing of doubles here
      }
      gap = mid;
      stale = std::min(stale, i);
      rebuild();
      if (s.find_maximum(from, to, eps, false, cache) >= r) {
        hi = mid;
      } else {
        lo = mid;
      }
    }
    // The final gap; s keeps the last one tested until the next rebuild.
    if (gap != lo) {
      gap = lo;
      stale = std::min(stale, i);
    }

    if (i + 1 < n) {
      const double t = to;
      from = t + gap;
      to = (t + gap) + widths[first + i];
    }
  }

  builder.build(s);
  return {std::move(s), std::move(gaps)};
}

}  // namespace

Sequence smooth_sequence(double r, double b, double c) {
  Sequence s;
  const double yb = ybot(r);
  const double yt = ytop(r);
  s.add_interval(Interval(-(1 / yb), 0));
  s.add_interval(Interval(0, b));
  const double sum = b + c;
  s.add_interval(Interval(b, sum));
  s.add_interval(Interval(sum, sum + 1 / yt));
  s.extend_right();
  return s;
}

Sequence best_smooth_sequence(double r, double eps) {
  Sequence result;
  const double yb = ybot(r);
  const double yt = ytop(r);
  const double w = 1 / yt;
  if (yt - yb >= 1) {
    result = smooth_sequence(r, 0, w);
    result.robustness = r;
    result.consistency = 1 + yb;
  } else {
    double t = 0;
    {
      const std::function<double(double)> f = [yb](double x) { return next_cost(yb, x); };
      t = dichotomy(f, yt, eps, kSmoothSearchLow, kSmoothSearchHigh, false);
    }
    result = smooth_sequence(r, t, w);
    result.robustness = r;
    result.consistency = std::exp(t) * yt;
  }
  return result;
}

Sequence separated_sequence(double r, double a, double b, const std::vector<double>& U,
                            const std::vector<double>& V) {
  Sequence s;
  SeparatedBuilder(ytop(r), a, b, U, 0, V).build(s);
  return s;
}

Sequence separated_sequence(double r, const std::vector<double>& P,
                            const std::vector<double>& V) {
  require_prefix(P);
  Sequence s;
  SeparatedBuilder(ytop(r), P[0], P[1], P, 2, V).build(s);
  return s;
}

Sequence tight_separated_sequence(double r, double a, double b, const std::vector<double>& U,
                                  double eps) {
  return tight_separated(r, a, b, U, 0, eps).sequence;
}

Sequence tight_separated_sequence(double r, const std::vector<double>& P, double eps) {
  return tight_separated_construction(r, P, eps).sequence;
}

TightSeparatedResult tight_separated_construction(double r, const std::vector<double>& P,
                                                  double eps) {
  require_prefix(P);
  return tight_separated(r, P[0], P[1], P, 2, eps);
}

std::function<double(std::vector<double>)> tight_separated_sequence_functional(double r,
                                                                               double eps) {
  return [r, eps](std::vector<double> P) {
    for (const double p : P) {
      if (p < 0) {
        return kInfinity;
      }
    }
    // Any failure of the construction or the evaluation makes these
    // parameters the worst possible for a minimising search.
    try {
      Sequence s = tight_separated_sequence(r, P, eps);
      return s.get_consistency(kSequenceEps);
    } catch (...) {
      return kInfinity;
    }
  };
}

}  // namespace ratiolab
