#include "numerics/steps.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numerics/number_text.hpp"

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

std::optional<std::size_t> refused(std::string* problem, std::string reason) {
  if (problem != nullptr) *problem = std::move(reason);
  return std::nullopt;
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

std::optional<std::size_t> count_steps(double from, double to, double step, bool inclusive,
                                       std::size_t most, std::string* problem) {
  if (!(step > 0)) return refused(problem, "the step must be positive, got " + shortest_text(step));
  if (from > to || (!inclusive && from == to)) return 0;
  const std::string too_many =
      "the step " + shortest_text(step) + " gives more than " + std::to_string(most) + " values";
  if (!((to - from) / step < static_cast<double>(most))) return refused(problem, too_many);
  // The step must move every value of the range, a rounding tie included.
  if (!step_advances(from, to, step)) {
    const double largest = std::max(std::abs(from), std::abs(to));
    return refused(problem, "the step " + shortest_text(step) + " is too small to move from " +
                                shortest_text(largest));
  }
  std::size_t count = 0;
  for (double x = from; inclusive ? x <= to : x < to; x = x + step) {
    if (count > most) return refused(problem, too_many);
    ++count;
  }
  return count;
}

}  // namespace ratiolab
