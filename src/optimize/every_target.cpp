/*
 * Decides whether a finite strategy can stand for one covering every target, its first piece
 * repeated by copies before it. The checks run in order and the first that fails gives the
 * returned text; no value means none failed.
 */
#include "ratiolab/every_target.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace ratiolab {

namespace {

// a - b, when it is a double exactly (Knuth's two-sum: the rounding error of
// the difference is found exactly, and must be 0).
std::optional<double> exact_difference(double a, double b) {
  // An overflow is refused too: d is then infinite and the error not a number, which also differs
  // from 0.
  const double d = a - b;
  const double b_part = d - a;
  const double error = (a - (d - b_part)) + (-b - b_part);
  if (error != 0 || !std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace

std::optional<std::string> every_target_refusal(const Sequence& s) {
  const std::vector<Interval>& iv = s.intervals;
  if (iv.size() < 2) return "a strategy needs two intervals";
  if (s.lower_bound != iv.front().lower || s.upper_bound != iv.back().lower) {
    return "its range of targets is not from its first position to its last";
  }
  // Both differences are exact, so equal periods also mean that the two intervals have exactly the
  // same width.
  const auto period = exact_difference(iv[1].lower, iv[0].lower);
  const auto upper_period = exact_difference(iv[1].upper, iv[0].upper);
  if (!period || !upper_period || *period != *upper_period ||
      iv[0].deterministic != iv[1].deterministic) {
    return "its second interval is not its first moved by the period l_1 - l_0, so the copies "
           "before the first do not repeat the first piece";
  }
  const Interval& last = iv.back();
  if (last.deterministic) {
    return "its last interval is a point bid, whose copies would share its position";
  }
  if (!exact_difference(last.upper, last.lower)) {
    return "its last interval's width is not a double";
  }
  return std::nullopt;
}

}  // namespace ratiolab
