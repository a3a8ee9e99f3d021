// The constructions of strategies, and the tight construction's objective as
// a Python callable.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <ratiolab/bidding_functions.hpp>
#include <ratiolab/smooth_sequence.hpp>

#include "arguments.hpp"
#include "arrays.hpp"
#include "bindings.hpp"
#include "model.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace ratiolab::python {

namespace {

// Tolerances the command line uses by default.
constexpr double kSmoothEps = 1e-6;
// Shared by tight_separated_sequence, TightObjective and tight_objective, so that with the
// defaults the objective scores the very sequence the construction returns.
constexpr double kTightEps = 1e-4;

// Every construction starts from ybot(r) and ytop(r): r must lie in the
// domain of both.
double require_bound(double r) {
  // Tested first so that NaN and the infinities are refused before the domain test is asked.
  if (!std::isfinite(r) || !is_robustness_bound(r)) {
    refuse("r", "must be a finite robustness bound, at least e (2.718281828459045)", r);
  }
  return r;
}

// Copies the elements out while the GIL is held: the work that follows runs without it, when
// another Python thread could change the array.
std::vector<double> list_from(const DoubleArray& a, const char* name) {
  // A bare number has 0 dimensions and is refused; an empty list has one and gives an empty
  // vector.
  if (a.ndim() != 1) {
    refuse(name, "must be a one-dimensional list of numbers",
           std::to_string(a.ndim()) + " dimensions");
  }
  // One pointer range covers the elements in order because DoubleArray is C-ordered and
  // contiguous, strided inputs having been converted on the way in.
  return std::vector<double>(a.data(), a.data() + a.size());
}

// Runs build without the GIL, so build must touch no Python object. The GIL is taken back when the
// scope ends, by return or by exception, before pybind11 converts the result or the error.
template <class Build>
std::unique_ptr<SequenceHandle> built(Build build) {
  py::gil_scoped_release release;
  return std::make_unique<SequenceHandle>(build());
}

// The tight construction's consistency as a function of P = (a, b, U...).
class TightObjective {
 public:
  // Members are initialised in declaration order, so r is checked before the objective is made. A
  // bound out of range thus fails here once, not at each later call.
  TightObjective(double r, double eps)
      : r_(require_bound(r)), eps_(eps), objective_(tight_separated_sequence_functional(r, eps)) {}

  // Python threads may call one object at the same time: the parameters are local to the call, and
  // objective_ lends each call its own workspace.
  double operator()(const DoubleArray& P) const {
    std::vector<double> parameters = list_from(P, "P");
    py::gil_scoped_release release;
    return objective_(std::move(parameters));
  }

  double r() const { return r_; }
  double eps() const { return eps_; }

 private:
  double r_;
  double eps_;
  std::function<double(std::vector<double>)> objective_;
};

}  // namespace

void bind_constructions(py::module_& m) {
  m.def(
      "smooth_sequence",
      [](double r, double b, double c) {
        require_bound(r);
        // Capturing by reference is sound because built runs the lambda before it returns.
        return built([&] { return smooth_sequence(r, b, c); });
      },
      "r"_a, "b"_a, "c"_a,
      "Five contiguous intervals around the origin for the bound r >= e, shaped by b and c.");

  m.def(
      "best_smooth_sequence",
      [](double r, double eps) {
        require_bound(r);
        // Zero, negative values and NaN are refused before the bisection starts.
        require_positive("eps", eps);
        return built([&] { return best_smooth_sequence(r, eps); });
      },
      "r"_a, "eps"_a = kSmoothEps,
      R"(The best smooth strategy for the bound r >= e.

Its recorded robustness is r and its consistency the closed form's; eps is
the tolerance of the bisection that shapes it.)");

  m.def(
      "separated_sequence",
      [](double r, const DoubleArray& P, const DoubleArray& V) {
        require_bound(r);
        const std::vector<double> parameters = list_from(P, "P");
        const std::vector<double> gaps = list_from(V, "V");
        return built([&] { return separated_sequence(r, parameters, gaps); });
      },
      "r"_a, "P"_a, "V"_a,
      R"(The separated strategy of parameters P = (a, b, U...) and gaps V.

A prefix of width a and gap b, separated intervals of widths U after the gaps
V (one gap per width), and two final intervals of width 1/ytop(r); with its
robustness and consistency ranges.)");

  m.def(
      "tight_separated_sequence",
      [](double r, const DoubleArray& P, double eps) {
        require_bound(r);
        const std::vector<double> parameters = list_from(P, "P");
        return built([&] { return tight_separated_sequence(r, parameters, eps); });
      },
      "r"_a, "P"_a, "eps"_a = kTightEps,
      R"(The separated strategy of parameters P = (a, b, U...) whose gaps are
widened as far as the bound r >= e allows, to tolerance eps.)");

  // Registered before tight_objective, so that pybind11 can write the Python class name in that
  // function's signature.
  py::class_<TightObjective>(m, "TightObjective", R"(The tight construction's consistency as a function of P = (a, b, U...).

Calling it with P gives the consistency of tight_separated_sequence(r, P, eps),
or inf when the parameters are refused or the construction fails: the
objective the separated search minimises.)")
      .def(py::init<double, double>(), "r"_a, "eps"_a = kTightEps)
      .def("__call__", &TightObjective::operator(), "P"_a)
      .def_property_readonly("r", &TightObjective::r)
      .def_property_readonly("eps", &TightObjective::eps)
      .def("__repr__", [](const TightObjective& o) {
        // Shortest round-trip text: r = 3 with the default eps prints as TightObjective(r=3,
        // eps=1e-04).
        return "TightObjective(r=" + number_text(o.r()) + ", eps=" + number_text(o.eps()) + ")";
      });

  // Goes through the constructor, so a bad r is refused here in the same way.
  m.def(
      "tight_objective",
      [](double r, double eps) { return TightObjective(r, eps); }, "r"_a, "eps"_a = kTightEps,
      "The tight construction's objective for the bound r >= e, a callable of P = (a, b, U...).");
}

}  // namespace ratiolab::python
