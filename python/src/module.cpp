// The native part of the Python package ratiolab.

#include <pybind11/pybind11.h>

#include <ratiolab/lambert_w.hpp>
#include <ratiolab/separated_front.hpp>
#include <ratiolab/strategy_file.hpp>

#include "bindings.hpp"
#include "run.hpp"

namespace py = pybind11;

// Builds the extension module when Python imports it: it sets the version, turns the core's
// exceptions into Python classes and then lets each binding function add its part to the same
// module object. Refusals derive from ValueError, so callers can catch them without knowing the
// package's own classes.
PYBIND11_MODULE(_ratiolab, m) {
  m.doc() = "Native part of the ratiolab package: closed forms, strategies, constructions, fronts, proven bounds.";
  m.attr("__version__") = RATIOLAB_VERSION;
  // The core's exceptions, each a Python class once: the refusals are
  // ValueErrors, the cancelled run a RuntimeError.
  py::register_exception<ratiolab::DomainError>(m, "DomainError", PyExc_ValueError)
      .attr("__doc__") =
      "An argument outside a closed form's domain: the message names the element and the domain.";
  py::register_exception<ratiolab::StrategyFileError>(m, "StrategyFileError", PyExc_ValueError)
      .attr("__doc__") =
      "A strategy text refused: the message names the file (or \"text\") and the line.";
  auto& cancelled =
      py::register_exception<ratiolab::SeparatedFrontCancelled>(m, "Cancelled", PyExc_RuntimeError);
  cancelled.attr("__doc__") = "A long run stopped at the caller's request.";
  // The run code gets the class itself so that it can raise the same Cancelled that callers catch;
  // it therefore has to be registered first.
  ratiolab::python::set_cancelled_type(cancelled);

  ratiolab::python::bind_closed_forms(m);
  ratiolab::python::bind_model(m);
  ratiolab::python::bind_constructions(m);
  ratiolab::python::bind_fronts(m);
  ratiolab::python::bind_evaluate(m);
  ratiolab::python::bind_optimize(m);
  ratiolab::python::bind_bounds(m);
}
