#include "pareto.hpp"

#include <cmath>
#include <vector>

#include "bidding_functions.hpp"

namespace ratiolab {

namespace {

// Stands in for h(l) where the quotient is not positive; e^100000 overflows,
// so the ratio there is +inf.
constexpr double kNoQuotientExponent = 100000;

// h(l) of the uniform-separated ratio R(l) = c e^h(l).
double uniform_separated_exponent(double c, double l) {
  const double t = c * l;
  const double q = t / ((t - std::exp(l)) + 1);
  return q > 0 ? std::log(q) - l : kNoQuotientExponent;  // q is 0/0 at l = 0
}

double uniform_separated_ratio_at(double c, double l) {
  return c * std::exp(uniform_separated_exponent(c, l));
}

// The l in [0, 100] minimising R(l); ties on the +inf plateau walk down toward 0.
double uniform_separated_search(double c) {
  const ListObjective objective = [c](const std::vector<double>& point) {
    return uniform_separated_ratio_at(c, point[0]);
  };
  std::vector<double> point{0};
  std::vector<double> reference{0};
  return ternary_search(objective, point, reference, 0, 0, 100, 100, 1e-8);
}

}  // namespace

void uniform_separated_parameters(double c, std::ostream& out) {
  const double l = uniform_separated_search(c);
  const double h = uniform_separated_exponent(c, l);
  out << "l=" << l << " h=" << h << " R=" << c * std::exp(h) << std::endl;
}

double uniform_separated_ratio(double c, std::ostream& out) {
  const double l = uniform_separated_search(c);
  const double R = uniform_separated_ratio_at(c, l);
  out << l << " " << R << "\n";
  return R;
}

}  // namespace ratiolab
