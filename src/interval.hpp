#pragma once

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
  // Expected cost of the whole bid, integral(0, 1).
  double total_cost() const;
  // Level below which the bid fails to reach target x.
  double stochastic_limit(double x) const;
};

}  // namespace ratiolab
