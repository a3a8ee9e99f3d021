// The closed forms of the model, vectorised over numpy arrays.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <optional>
#include <ratiolab/bidding_functions.hpp>
#include <ratiolab/pareto.hpp>
#include <stdexcept>
#include <string>

#include "arrays.hpp"
#include "bindings.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace ratiolab::python {

namespace {

constexpr const char* kBoundDomain = "the robustness bounds R >= e (2.718281828459045)";
constexpr const char* kFiniteBoundDomain =
    "the finite robustness bounds R >= e (2.718281828459045)";
constexpr const char* kPrincipalDomain = "the domain of branch 0, x >= -1/e (-0.36787944117144233)";
constexpr const char* kLowerDomain =
    "the domain of branch -1, -1/e (-0.36787944117144233) <= x < 0";
constexpr const char* kDeterministicDomain = "the robustness bounds R >= 4";

void require_branch(int branch) {
  if (branch != 0 && branch != -1) refuse("branch", "must be 0 or -1", std::to_string(branch));
}

// The library's checked closed form f as a function returning an empty
// result outside its domain, for map_checked.
template <class F>
auto empty_outside(F f) {
  return [f](double x) -> std::optional<double> {
    try {
      return f(x);
    } catch (const std::domain_error&) {
      return std::nullopt;
    }
  };
}

}  // namespace

void bind_closed_forms(py::module_& m) {
  m.def(
      "lambert_w",
      [](const DoubleArray& x, int branch) {
        require_branch(branch);
        return map_checked(x, "x", branch == 0 ? kPrincipalDomain : kLowerDomain,
                           empty_outside([branch](double v) { return checked::lambert_w(v, branch); }));
      },
      "x"_a, "branch"_a = 0,
      R"(Real Lambert W: the w with w e^w = x, element by element.

branch 0 is the principal branch (x >= -1/e, w >= -1); branch -1 the lower
one (-1/e <= x < 0, w <= -1). A float for a scalar x, an array of x's shape
otherwise; W(inf) = inf. An element outside the branch's domain raises
ValueError naming it.)");

  m.def(
      "ybot",
      [](const DoubleArray& R) {
        return map_checked(R, "R", kFiniteBoundDomain,
                           empty_outside([](double v) { return checked::ybot(v); }));
      },
      "R"_a, R"(The small solution y in (0, 1] of y e^(1/y) = R, for finite R >= e, element by element.)");

  m.def(
      "ytop",
      [](const DoubleArray& R) {
        return map_checked(R, "R", kBoundDomain,
                           empty_outside([](double v) { return checked::ytop(v); }));
      },
      "R"_a, R"(The large solution y >= 1 of y e^(1/y) = R, for R >= e, element by element (inf at inf).)");

  m.def(
      "contiguous_ratio",
      [](const DoubleArray& R) {
        return map_checked(R, "R", kBoundDomain,
                           empty_outside([](double v) { return checked::contiguous_ratio(v); }));
      },
      "R"_a,
      R"(The contiguous strategy's consistency for the robustness bound R >= e, element by element (1 at inf).)");

  m.def(
      "deterministic_ratio",
      [](const DoubleArray& R) {
        return map_checked(R, "R", kDeterministicDomain, [](double v) -> std::optional<double> {
          if (!(v >= 4)) return std::nullopt;
          return ratiolab::deterministic_ratio(v);
        });
      },
      "R"_a,
      R"(The best deterministic strategy's consistency for robustness R >= 4, element by element.)");

  m.def(
      "r0",
      [] {
        py::gil_scoped_release release;
        return compute_R0();
      },
      R"(The bound R0 (about 3.0253440) where ytop(R) - ybot(R) reaches 1.)");
}

}  // namespace ratiolab::python
