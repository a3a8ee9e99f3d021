#include "closed_forms/accurate_forms.hpp"

#include <cmath>

namespace ratiolab {

namespace {

// Newton's iterations here converge in a handful of steps; this bounds the
// loop for any input, NaN included.
constexpr int kMostNewtonSteps = 100;

// The series of (e^y - 1) / y - 1 = sum over k >= 1 of y^k / (k + 1)! and of
// its derivative, for 0 <= y <= 1/4: terms fall by y / (k + 2) at least.
struct SeriesValue {
  double value;
  double slope;
};

SeriesValue expm1_quotient_minus_one(double y) {
  double term = y / 2;  // y^k / (k + 1)! for k = 1
  double value = 0;
  double slope = 0;
  for (int k = 1; k <= 40 && term != 0; ++k) {
    value += term;
    slope += k * term / y;
    term *= y / (k + 2);
  }
  return {value, slope};
}

// Newton's iteration for a root of f from start, until a step no longer
// changes the iterate (or the bound on steps).
template <class ValueAndSlope>
double newton(ValueAndSlope f, double start) {
  double y = start;
  for (int i = 0; i < kMostNewtonSteps; ++i) {
    const auto [value, slope] = f(y);
    const double next = y - value / slope;
    if (next == y || !std::isfinite(next)) {
      break;
    }
    y = next;
  }
  return y;
}

}  // namespace

double revert_exp_integral_near_one(double x) {
  const double d = x - 1;  // exact for x in [1, 2]
  if (d == 0) {
    return 0;
  }
  // (e^y - 1) / y - 1 is convex and increasing from 0 with slope 1/2 at 0:
  // starting at 2d, right of the root, Newton's steps fall towards it.
  return newton(
      [d](double y) {
        const SeriesValue s = expm1_quotient_minus_one(y);
        return SeriesValue{s.value - d, s.slope};
      },
      2 * d);
}

double revert_exp_integral_large(double x) {
  const double l = std::log(x);
  const double inverse = 1 / x;
  // g(y) = y - ln(x) - ln(y + 1/x), g'(y) = 1 - 1/(y + 1/x); y is about ln(x) + ln(ln(x)).
  return newton(
      [l, inverse](double y) {
        const double shifted = y + inverse;
        return SeriesValue{y - l - std::log(shifted), 1 - 1 / shifted};
      },
      l + std::log(l));
}

double ytop_large(double R) { return R - 1; }

double lower_lambert_w_subnormal(double x) {
  const double l = std::log(-x);
  // f(w) = w + ln(-w) - ln(-x), f'(w) = 1 + 1/w, from w = L - ln(-L).
  return newton(
      [l](double w) {
        return SeriesValue{w + std::log(-w) - l, 1 + 1 / w};
      },
      l - std::log(-l));
}

double r0_accurate() {
  // The root of g(y) = 1 / (y (y + 1)) - log1p(1/y), which falls through 0
  // near 0.65 with slope g'(y) = (y^2 - y - 1) / (y (y + 1))^2, far from 0.
  long double y = 0.65L;
  for (int step = 0; step < kMostNewtonSteps; ++step) {
    const long double p = y * (y + 1);
    const long double g = 1 / p - std::log1p(1 / y);
    const long double slope = (y * y - y - 1) / (p * p);
    const long double next = y - g / slope;
    if (next == y) break;
    y = next;
  }
  return static_cast<double>(y * std::exp(1 / y));
}

}  // namespace ratiolab
