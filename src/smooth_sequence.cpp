#include "smooth_sequence.hpp"

#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>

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

// Appends the separated sequence to the empty s. The widths are
// widths[first], widths[first + 1], ...; gaps[i] precedes width i.
void build_separated(Sequence& s, double yt, double a, double b,
                     const std::vector<double>& widths, std::size_t first,
                     const std::vector<double>& gaps) {
  const double p = -a;
  const double q = p - b;
  const double l = a * (-2) - b;
  s.add_interval(Interval(l, q));
  s.add_interval(Interval(p, 0));
  s.robustness_ranges.emplace_back(Interval(l, q), true);

  const std::size_t n = widths.size() - first;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i == n - 1) {
      s.consistency_ranges.emplace_back(Interval(sum, sum + gaps.at(i)), true);
    }
    sum = sum + gaps.at(i);
    const double u = widths.at(first + i);
    s.add_interval(Interval(sum, sum + u));
    s.robustness_ranges.emplace_back(Interval(sum, sum + u), true);
    sum = sum + u;
  }

  s.extend_left();
  const double w = 1 / yt;
  s.add_interval(Interval(sum, sum + w));
  s.extend_right();
  s.robustness_ranges.emplace_back(Interval(sum, sum + w), true);
}

void require_prefix(const std::vector<double>& P) {
  if (P.size() < 2) {
    throw std::invalid_argument(kShortParameterListMessage);
  }
}

// Chooses the gaps one after the other, each as wide as bound r allows on the
// interval just before it. The widths are widths[first], ...
Sequence tight_separated(double r, double a, double b, const std::vector<double>& widths,
                         std::size_t first, double eps) {
  if (!(eps > 0)) {
    throw std::invalid_argument(kNonPositiveEpsilonMessage);
  }
  const std::size_t n = widths.size() - first;
  std::vector<double> gaps(n, 0.0);
  Sequence s;
  const auto rebuild = [&] {
    Sequence fresh;
    build_separated(fresh, ytop(r), a, b, widths, first, gaps);
    s = std::move(fresh);
  };

  rebuild();
  if (s.get_robustness(kSequenceEps) > r) {
    throw std::invalid_argument(kInitialRobustnessMessage);
  }

  // The interval just before gap i: the prefix [-a, 0] for gap 0.
  double from = -a;
  double to = 0;
  for (std::size_t i = 0; i < n; ++i) {
    double& gap = gaps[i];
    // Widen by doubling while the test range stays within the bound.
    while (s.find_maximum(from, to, eps, false) <= r) {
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
      rebuild();
      if (s.find_maximum(from, to, eps, false) >= r) {
        hi = mid;
      } else {
        lo = mid;
      }
    }
    gap = lo;

    if (i + 1 < n) {
      const double t = to;
      from = t + gap;
      to = (t + gap) + widths[first + i];
    }
  }

  rebuild();
  return s;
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
  build_separated(s, ytop(r), a, b, U, 0, V);
  return s;
}

Sequence separated_sequence(double r, const std::vector<double>& P,
                            const std::vector<double>& V) {
  require_prefix(P);
  Sequence s;
  build_separated(s, ytop(r), P[0], P[1], P, 2, V);
  return s;
}

Sequence tight_separated_sequence(double r, double a, double b, const std::vector<double>& U,
                                  double eps) {
  return tight_separated(r, a, b, U, 0, eps);
}

Sequence tight_separated_sequence(double r, const std::vector<double>& P, double eps) {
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
