#include "bidding_functions.hpp"

#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "lambert_w.hpp"

namespace ratiolab {

double ternary_search(const ListObjective& objective, std::vector<double>& point,
                      std::vector<double>& reference, int index, double a, double b,
                      int max_iterations, double epsilon) {
  double lo = a;
  double hi = b;
  if (max_iterations <= 0) {
    return (lo + hi) * 0.5;
  }
  // An int index widens to size_t: a negative one becomes a huge position.
  const auto position = static_cast<std::size_t>(index);
  double& probe = point.at(position);  // refuses a coordinate the point lacks, before writing

  double d = hi - lo;  // signed: a and b are never reordered
  for (int iteration = 1;; ++iteration) {
    const double t = d / 3;
    const double m1 = lo + t;
    const double m2 = hi - t;
    probe = m1;
    const double f1 = objective(point);
    probe = m2;
    const double f2 = objective(point);
    if (f2 > f1) {
      hi = m2;
    } else if (f1 > f2) {
      lo = m1;
    } else {
      // Equal values, or a NaN: the reference decides which third to keep.
      const double r = reference.at(position);
      if (m1 > r) {
        hi = m1;
      } else if (r > m2) {
        lo = m2;
      } else {
        lo = m1;
        hi = m2;
      }
    }
    d = hi - lo;
    if (epsilon > std::abs(d) || iteration == max_iterations) {
      break;
    }
  }
  return (lo + hi) * 0.5;
}

// ---- Coordinate search over a box ----

namespace {

// Each one-coordinate search may run this many iterations.
constexpr int kCoordinateIterations = 100000;
// Start of coordinate 1 (the other coordinates start at 1).
constexpr double kSecondCoordinateStart = 0.001;

bool keeps_sweeping(double value) {
  return std::isnan(value) || (std::isinf(value) && value > 0);
}

}  // namespace

std::vector<double> multidimensional_ternary_search(const ListObjective& objective, Box box,
                                                    int sweeps, double value_epsilon,
                                                    double width_epsilon,
                                                    std::ostream& progress) {
  // Bounds-checked: a box without a second range is refused here, before any output.
  const double second_lower = box.at(1).first;
  const std::size_t n = box.size();
  std::vector<double> x(n, 1.0);
  x[1] = kSecondCoordinateStart;
  // Tie reference: ties on coordinate 1 lean toward its lower end in the first sweep.
  std::vector<double> y(n, 1.0);
  y[1] = second_lower;

  for (int sweep = 0; sweep < sweeps; ++sweep) {
    const double v_start = objective(x);
    for (std::size_t j = 0; j < n; ++j) {
      const double v_before = objective(x);
      const double old = x[j];
      progress << "   from " << v_before;
      const double u = ternary_search(objective, x, y, static_cast<int>(j), box[j].first,
                                      box[j].second, kCoordinateIterations, width_epsilon);
      x[j] = u;
      y[j] = u;
      const double v_after = objective(x);
      progress << " to " << v_after << " by changing " << old << " by " << x[j] << "\n";
      // Undone after its line: the line shows the rejected attempt. NaN is never worse.
      if (v_after > v_before) {
        x[j] = old;
        y[j] = old;
      }
    }
    const double v_end = objective(x);
    progress << "went from " << v_start << " to " << v_end << "\n";
    if (keeps_sweeping(v_end)) {
      continue;
    }
    if (value_epsilon > std::abs(v_end - v_start)) {
      break;
    }
  }
  return x;
}

// ---- End of coordinate search ----

}  // namespace ratiolab

// ---------------------------------------------------------------------------
// Bisection, closed forms of the bidding model, R0 and the contiguous ratio.
// ---------------------------------------------------------------------------

namespace ratiolab {

namespace {

constexpr const char* kEpsilonNotPositive = "epsilon doit être strictement positif.";
constexpr const char* kIncreasingOutOfRange =
    "c n'est pas dans l'intervalle [f(a), f(b)] ou [f(b), f(a)].";
constexpr const char* kDecreasingOutOfRange =
    "c n'est pas dans l'intervalle [f(b), f(a)] ou [f(a), f(b)].";

// The double nearest e: the bound at which ybot and ytop meet at 1.
constexpr double kBoundAtE = 2.718281828459045;

// R0's search: bracket, start point, reference and stopping rule.
constexpr double kR0Lower = 2.5;
constexpr double kR0Upper = 3.5;
constexpr double kR0Start = 3;
constexpr int kR0MaxIterations = 100;
constexpr double kR0Epsilon = 1e-8;
constexpr double kR0BeyondThreshold = 1000;  // flat value past R0

// The contiguous ratio's bisection for the first width.
constexpr double kContiguousEpsilon = 1e-12;
constexpr double kContiguousWidthUpper = 1.1;

}  // namespace

double dichotomy(const std::function<double(double)>& f, double c, double epsilon, double a,
                 double b, bool increasing) {
  if (epsilon <= 0) {
    throw std::invalid_argument(kEpsilonNotPositive);
  }
  const double fa = f(a);
  const double fb = f(b);
  if ((fa < c && fb < c) || (fa > c && fb > c)) {
    throw std::invalid_argument(increasing ? kIncreasingOutOfRange : kDecreasingOutOfRange);
  }
  if (b - a <= epsilon) {
    return (a + b) * 0.5;
  }
  for (;;) {
    const double m = (a + b) * 0.5;
    // The midpoint leaves the open bracket once no double lies inside it
    // (epsilon below the spacing of doubles there) or when a bound is infinite
    // or not a number: the bracket can no longer shrink, so stop here.
    if (!(a < m && m < b)) {
      return m;
    }
    const double fm = f(m);
    if (std::abs(fm - c) <= epsilon) {
      return m;
    }
    if (increasing ? fm < c : fm > c) {
      a = m;
    } else {
      b = m;
    }
    if (b - a <= epsilon) {
      return (a + b) * 0.5;
    }
  }
}

double ybot(double x) {
  const double u = -1 / x;
  const double w = lambert_w(u, 1, 0);
  return -1 / w;
}

double ytop(double x) {
  const double u = -1 / x;
  const double w = lambert_w(u, 0, 0);
  return -1 / w;
}

double local_ratio(double a, double b) {
  if (b == 0) {
    return a + 1;
  }
  return (std::exp(b) - 1) / b + a;
}

double next_cost(double a, double b) {
  const double n = local_ratio(a, b);
  return n / std::exp(b);
}

double revert_exp_integral(double x) {
  // e^y = 1 + x*y becomes (-t) e^(-t) = -(1/x) e^(-1/x) with t = y + 1/x.
  const double u = -(1 / x);
  const double z = std::exp(u) * u;
  const double w = lambert_w(z, 1, 0);
  return (-1 - w * x) / x;
}

double r0_objective(const std::vector<double>& point) {
  const double a = point.at(0);
  const double gap = ytop(a) - ybot(a);
  if (gap <= 1 || std::isnan(gap)) {
    return -a;
  }
  return kR0BeyondThreshold;
}

double compute_R0(const ListObjective& objective) {
  std::vector<double> point{kR0Start};
  std::vector<double> reference{kR0Start};
  return ternary_search(objective, point, reference, 0, kR0Lower, kR0Upper, kR0MaxIterations,
                        kR0Epsilon);
}

double compute_R0() { return compute_R0(ListObjective(r0_objective)); }

double contiguous_ratio(double x) {
  if (x == kBoundAtE) {
    return x;
  }
  const double u = -1 / x;
  const double top = -1 / lambert_w(u, 0, 0);
  const double bottom = -1 / lambert_w(u, 1, 0);
  if (top - bottom >= 1) {
    return bottom + 1;
  }
  // Below R0 the first bid is randomized over [0, t] with next_cost(bottom, t) = top.
  const std::function<double(double)> cost = [bottom](double t) { return next_cost(bottom, t); };
  const double t = dichotomy(cost, top, kContiguousEpsilon, 0, kContiguousWidthUpper, false);
  return top * std::exp(t);
}

}  // namespace ratiolab
