#pragma once

// The closed forms built on Lambert W, each reporting an argument outside its
// domain as an empty result instead of ending the process. The domain test is
// the evaluator's own (try_lambert_w on the very argument the closed form
// hands it), and a value is computed by the same expression as the library's,
// so every result is the library's to the last bit.

#include <optional>

#include "bidding_functions.hpp"
#include "lambert_w.hpp"

namespace ratiolab::python::checked {

// The lower branch at -1/R: defined exactly for the robustness bounds R >= e,
// where both branches are.
inline bool robustness_bound_in_domain(double R) {
  return try_lambert_w(-1 / R, 1, 0).has_value();
}

inline std::optional<double> lambert_w(double x, int branch) { return try_lambert_w(x, branch, 0); }

inline std::optional<double> ybot(double R) {
  const double u = -1 / R;
  const std::optional<double> w = try_lambert_w(u, 1, 0);
  if (!w) return std::nullopt;
  return -1 / *w;
}

inline std::optional<double> ytop(double R) {
  if (!robustness_bound_in_domain(R)) return std::nullopt;
  return ratiolab::ytop(R);
}

inline std::optional<double> contiguous_ratio(double R) {
  if (!robustness_bound_in_domain(R)) return std::nullopt;
  return ratiolab::contiguous_ratio(R);
}

}  // namespace ratiolab::python::checked
