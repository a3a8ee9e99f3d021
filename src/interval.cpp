#include "interval.hpp"

#include <cmath>

namespace ratiolab {

Interval::Interval(double a, double b) : deterministic(a == b), lower(a), upper(b) {}

Interval::Interval(double x) : deterministic(true), lower(x), upper(x) {}

double Interval::integral(double a, double b) const {
  if (deterministic) {
    return (b - a) * std::exp(lower);
  }
  // e^lower (e^(b d) - e^(a d)) / d, with the difference formed before the product.
  const double d = upper - lower;
  const double E = std::exp(lower);
  const double difference = std::exp(b * d) - std::exp(a * d);
  return E * difference / d;
}

double Interval::total_cost() const {
  if (deterministic) {
    return std::exp(lower);
  }
  // The factored form, not (e^upper - e^lower) / d: results must match integral(0, 1).
  return integral(0, 1);
}

double Interval::stochastic_limit(double x) const {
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
