#include "ratiolab/interval.hpp"

#include <cmath>

namespace ratiolab {

Interval::Interval(double a, double b) : deterministic(a == b), lower(a), upper(b) {}

Interval::Interval(double x) : deterministic(true), lower(x), upper(x) {}

double Interval::integral(double a, double b) const { return integral(a, b, std::exp(lower)); }

double Interval::total_cost() const {
  if (deterministic) {
    return std::exp(lower);
  }
  // The factored form, not (e^upper - e^lower) / d: results must match integral(0, 1).
  return integral(0, 1);
}

}  // namespace ratiolab
