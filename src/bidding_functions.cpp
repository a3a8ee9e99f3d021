#include "bidding_functions.hpp"

#include <cmath>
#include <cstddef>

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
