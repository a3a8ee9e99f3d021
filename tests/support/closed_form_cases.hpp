#pragma once

// Arguments inside and outside the domain of every entry of the closed-form
// registry, for the tests of the registry and of its two front ends (calc in
// program_test, the Python module through python/tests/reference.cpp).

#include <cfloat>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "closed_forms/accurate_forms.hpp"
#include "ratiolab/bidding_functions.hpp"
#include "ratiolab/lambert_w.hpp"
#include "ratiolab/pareto.hpp"
#include "ratiolab/property_check.hpp"

namespace ratiolab::testing {

// One entry (and branch): arguments where it gives the model routine's value
// to the bit, and arguments it refuses.
struct ClosedFormCases {
  std::string_view name;
  int branch;
  double (*model)(double);
  std::vector<double> inside;
  std::vector<double> outside;
};

inline std::vector<ClosedFormCases> closed_form_cases() {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kE = 2.718281828459045;
  constexpr double kOneOverE = 0.36787944117144233;
  return {
      {"lambert-w", 0, [](double x) { return lambert_w(x, 0, 0); },
       {-kOneOverE, -0.3, 0, 1e-320, 1, 20, 1e300, kInf},
       {std::nextafter(-kOneOverE, -1.0), -1, -kInf, kNaN}},
      {"lambert-w", -1, [](double x) { return lambert_w(x, 1, 0); },
       {-kOneOverE, -0.3, -1e-4, -1e-300, -DBL_MIN},
       {std::nextafter(-kOneOverE, -1.0), 0, -0.0, 1, kInf, kNaN}},
      {"ybot", 0, ybot, {kE, 2.8, 3, 1e10, DBL_MAX}, {std::nextafter(kE, 0.0), 2, 0, -1, kInf, kNaN}},
      {"ytop", 0, ytop, {kE, 3, 1e300, kInf}, {std::nextafter(kE, 0.0), 0, -0.0, -1, kNaN}},
      {"contiguous", 0, contiguous_ratio, {kE, 3, 3.0253, 4, 1e300, kInf}, {2.7, -1, kNaN}},
      {"deterministic", 0, deterministic_ratio, {4, 4.5, 1e200, kInf},
       {std::nextafter(4.0, 0.0), 0, kNaN}},
      {"lower-bound", 0, stochastic_lower_bound_ratio, {kE, 3, 10, 1e300, kInf},
       {std::nextafter(kE, 0.0), 2, 0, -1, kNaN}},
      {"r0", 0, [](double) { return compute_R0(); }, {0}, {}},
      {"r0-accurate", 0, [](double) { return r0_accurate(); }, {0}, {}},
      {"expansion", 0, expansion_residual, {1e-4, 0.01, 1, 1e300},
       {std::nextafter(1e-4, 0.0), 1e-300, 0, -1, 1e308, kInf, kNaN}},
      {"revert-exp-integral", 0, revert_exp_integral, {1.0625, 2, 10, 1e300},
       {std::nextafter(1.0, 0.0), 0.5, 0, -1, kInf, kNaN}},
  };
}

}  // namespace ratiolab::testing
