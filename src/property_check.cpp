#include "property_check.hpp"

#include <cmath>

#include "sequence.hpp"
#include "smooth_sequence.hpp"

namespace ratiolab {

namespace {

constexpr double kE = 2.718281828459045;
// First-order coefficient of the best smooth consistency near r = e:
// C(r) ~ e - K sqrt(x) for r = (1 + x) e.
constexpr double kExpansionCoefficient = 4.474505828425856;
// Bisection tolerance of the smooth search.
constexpr double kSmoothEps = 1e-11;

}  // namespace

void check_RC_expansion(double x, std::ostream& out) {
  const double r = (x + 1) * kE;
  const double c = best_smooth_sequence(r, kSmoothEps).consistency;
  const double residual = (kE - c) / std::sqrt(x) - kExpansionCoefficient;
  out << residual << '\n';
}

}  // namespace ratiolab
