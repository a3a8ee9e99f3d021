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

}  // namespace ratiolab
