#pragma once

// The cost formulas of a bid exactly as written, every exponential evaluated:
// the reference that the cached evaluations must match bit for bit.

#include <cmath>

#include "ratiolab/interval.hpp"

namespace ratiolab::testing {

inline double plain_integral(const Interval& iv, double a, double b) {
  if (iv.deterministic) {
    return (b - a) * std::exp(iv.lower);
  }
  const double d = iv.upper - iv.lower;
  const double E = std::exp(iv.lower);
  const double difference = std::exp(b * d) - std::exp(a * d);
  return E * difference / d;
}

}  // namespace ratiolab::testing
