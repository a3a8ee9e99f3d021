#include "ratiolab/pareto.hpp"

#include <cmath>
#include <cstddef>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ratiolab/bidding_functions.hpp"
#include "ratiolab/separated_front.hpp"
#include "ratiolab/smooth_sequence.hpp"
#include "numerics/steps.hpp"

namespace ratiolab {

namespace {

constexpr const char* kStepDoesNotAdvance =
    "step must be positive and large enough to move the loop variable";
constexpr const char* kTooManyValues = "the step gives more than 100000000 values";

// Most points one curve may hold: 1.6 GB of pairs.
constexpr double kMaxTraceValues = 1e8;

// The points point_at(v) for v = first, first + step, ... while v <= last,
// v accumulated by repeated addition. The step is checked before any work.
template <class PointAt>
Plot trace(double first, double last, double step, PointAt point_at) {
  Plot plot;
  if (first <= last) {
    if (!step_advances(first, last, step)) {
      throw std::invalid_argument(kStepDoesNotAdvance);
    }
    if (!((last - first) / step < kMaxTraceValues)) {
      throw std::invalid_argument(kTooManyValues);
    }
  }
  for (double v = first; v <= last; v = v + step) {
    plot.add(point_at(v));
  }
  return plot;
}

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

double deterministic_ratio(double R) {
  return 1 + 2 / ((R - 2) + std::sqrt((R - 4) * R));
}

Plot deterministic_pareto(double limit, double step) {
  return trace(0, limit, step, [](double s) {
    const double x = 4 * std::exp(s);
    return std::pair{x, deterministic_ratio(x)};
  });
}

Plot uniform_separated_pareto(double step, std::ostream& out) {
  return trace(step, kUniformSeparatedLast, step, [&out](double a) {
    const double c = std::exp(a);
    return std::pair{uniform_separated_ratio(c, out), c};
  });
}

double stochastic_lower_bound_ratio(double R) {
  const double L = std::log(R);
  return 1 + 1 / (R * std::log(R * (std::log(L) + L)));
}

Plot stochastic_lower_bound(double limit, double step) {
  return trace(std::numbers::e, limit, step,
               [](double R) { return std::pair{R, stochastic_lower_bound_ratio(R)}; });
}

Plot contiguous_pareto(double limit, double step) {
  return trace(std::numbers::e, limit, step,
               [](double R) { return std::pair{R, contiguous_ratio(R)}; });
}

}  // namespace ratiolab
