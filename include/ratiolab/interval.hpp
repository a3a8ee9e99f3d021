#pragma once

#include <cmath>

namespace ratiolab {

// One bid on the logarithmic scale: a bid at position t costs e^t. A randomized
// bid lies uniformly in [lower, upper]; at level u in [0, 1] it sits at
// lower + u * (upper - lower). A deterministic bid has lower == upper.
struct Interval {
  bool deterministic;
  double lower;
  double upper;

  // Randomized (or point) bid over [a, b]; deterministic exactly when a == b.
  Interval(double a, double b);
  // Point bid at x.
  explicit Interval(double x);

  // Expected cost of the bid over the levels from a to b.
  double integral(double a, double b) const;
  // The same, given exp_lower = e^lower of this interval, for callers that keep
  // it between evaluations; the result is identical to integral(a, b).
  double integral(double a, double b, double exp_lower) const;
  // The same again, with e^(t d) taken from exp, a callable that returns
  // exactly std::exp of its argument (a cache of earlier results, say).
  template <class Exp>
  double integral(double a, double b, double exp_lower, Exp& exp) const;
  // Expected cost of the whole bid, integral(0, 1).
  double total_cost() const;
  // Level below which the bid fails to reach target x.
  double stochastic_limit(double x) const;
};

// The two routines of every ratio evaluation, inline so that the evaluation's
// arithmetic is scheduled as one piece.

namespace detail {

// std::exp as a callable, for the routines that take one.
struct LibmExp {
  double operator()(double x) const { return std::exp(x); }
};

// e^(t d). At level 0 with a finite width this is e^(+-0), exactly 1, and the
// call is skipped; an infinite or NaN width still goes through exp (NaN).
template <class Exp>
[[gnu::always_inline]] inline double level_exponential(double t, double d, Exp& exp) {
  if (t == 0 && std::isfinite(d)) {
    return 1.0;
  }
  return exp(t * d);
}

}  // namespace detail

template <class Exp>
[[gnu::always_inline]] inline double Interval::integral(double a, double b, double exp_lower,
                                                        Exp& exp) const {
  if (deterministic) {
    return (b - a) * exp_lower;
  }
  // e^lower (e^(b d) - e^(a d)) / d, with the difference formed before the product.
  const double d = upper - lower;
  const double difference =
      detail::level_exponential(b, d, exp) - detail::level_exponential(a, d, exp);
  return exp_lower * difference / d;
}

inline double Interval::integral(double a, double b, double exp_lower) const {
  detail::LibmExp exp;
  return integral(a, b, exp_lower, exp);
}

inline double Interval::stochastic_limit(double x) const {
  if (deterministic) {
    return lower < x ? 1.0 : 0.0;
  }
  if (upper < x) {
    return 1.0;
  }
  // No clamp below lower: a target under the bid gives a negative level.
  return (x - lower) / (upper - lower);
}

}  // namespace ratiolab
