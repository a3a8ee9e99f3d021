/*
 * Lays out four adjoining intervals from ybot and ytop of the bound, choosing the second one's
 * width as zero or by bisection on next_cost.
 */
#include "ratiolab/smooth_construction.hpp"

#include <cmath>
#include <functional>

#include "ratiolab/bidding_functions.hpp"
#include "ratiolab/interval.hpp"

namespace ratiolab {

namespace {

// Bisection tolerance of the smooth search is handed in; its bracket is fixed.
constexpr double kSmoothSearchLow = 0;
constexpr double kSmoothSearchHigh = 100;

}  // namespace

Sequence smooth_sequence(double R, double b, double c) {
  Sequence s;
  const double yb = ybot(R);
  const double yt = ytop(R);
  s.add_interval(Interval(-(1 / yb), 0));
  s.add_interval(Interval(0, b));
  const double sum = b + c;
  s.add_interval(Interval(b, sum));
  s.add_interval(Interval(sum, sum + 1 / yt));
  s.extend_right();
  return s;
}

Sequence best_smooth_sequence(double R, double eps) {
  Sequence result;
  const double yb = ybot(R);
  const double yt = ytop(R);
  const double w = 1 / yt;
  if (yt - yb >= 1) {
    result = smooth_sequence(R, 0, w);
    result.robustness = R;
    result.consistency = 1 + yb;
  } else {
    double t = 0;
    {
      const std::function<double(double)> f = [yb](double x) { return next_cost(yb, x); };
      // At t = 0 the cost is yb + 1, above yt in this branch, and it falls as t grows, so the
      // bracket starts on the high side.
      t = dichotomy(f, yt, eps, kSmoothSearchLow, kSmoothSearchHigh, false);
    }
    result = smooth_sequence(R, t, w);
    result.robustness = R;
    // Equals local_ratio(yb, t) up to the bisection tolerance, since next_cost is that ratio
    // divided by exp(t).
    result.consistency = std::exp(t) * yt;
  }
  return result;
}

}  // namespace ratiolab
