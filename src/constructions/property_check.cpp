#include "ratiolab/property_check.hpp"

#include <cmath>
#include <numbers>

#include "ratiolab/sequence.hpp"
#include "ratiolab/smooth_sequence.hpp"

namespace ratiolab {

namespace {

// First-order coefficient of the best smooth consistency near r = e:
// C(r) ~ e - K sqrt(x) for r = (1 + x) e.
constexpr double kExpansionCoefficient = 4.474505828425856;
// Bisection tolerance of the smooth search.
constexpr double kSmoothEps = 1e-11;

}  // namespace

double expansion_bound(double x) { return (x + 1) * std::numbers::e; }

double expansion_residual(double x) {
  const double c = best_smooth_sequence(expansion_bound(x), kSmoothEps).consistency;
  return (std::numbers::e - c) / std::sqrt(x) - kExpansionCoefficient;
}

}  // namespace ratiolab
