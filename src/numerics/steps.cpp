#include "numerics/steps.hpp"

#include <cmath>
#include <limits>

namespace ratiolab {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The distance from x to the next double above it (the largest finite double
// has the spacing of its binade; an end that is not finite has none: NaN or inf).
double spacing_above(double x) {
  const double next = std::nextafter(x, kInfinity);
  if (std::isinf(next) && std::isfinite(x)) {
    return x - std::nextafter(x, -kInfinity);
  }
  return next - x;
}

}  // namespace

bool step_advances(double first, double last, double step) {
  // Above x the spacing grows with |x| on each side of 0, so its largest
  // value over [first, last] is at first or at last. Written as negations so
  // that NaN refuses.
  const double widest = std::fmax(spacing_above(first), spacing_above(last));
  return step > 0 && std::isfinite(first) && std::isfinite(last) && !std::isnan(widest) &&
         step > widest * 0.5;
}

}  // namespace ratiolab
