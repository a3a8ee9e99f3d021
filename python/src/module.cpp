// The native part of the Python package ratiolab.

#include <pybind11/pybind11.h>

#include "bindings.hpp"
#include "run.hpp"

namespace py = pybind11;

PYBIND11_MODULE(_ratiolab, m) {
  m.doc() = "Native part of the ratiolab package: closed forms, strategies, constructions, fronts.";
  m.attr("__version__") = RATIOLAB_VERSION;
  // Raised when a long run is cancelled through its cancel argument. Kept for
  // the life of the process, as the module is.
  py::object cancelled = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
      "ratiolab.Cancelled", "A long run stopped at the caller's request.", PyExc_RuntimeError,
      nullptr));
  if (!cancelled) throw py::error_already_set();
  m.attr("Cancelled") = cancelled;
  ratiolab::python::set_cancelled_type(cancelled.release());

  ratiolab::python::bind_closed_forms(m);
  ratiolab::python::bind_model(m);
  ratiolab::python::bind_constructions(m);
  ratiolab::python::bind_fronts(m);
  ratiolab::python::bind_evaluate(m);
}
