#pragma once

#include <pybind11/pybind11.h>

namespace ratiolab::python {

// Each adds one part of the module's contents.
void bind_closed_forms(pybind11::module_& m);
void bind_model(pybind11::module_& m);
void bind_constructions(pybind11::module_& m);
void bind_fronts(pybind11::module_& m);
void bind_evaluate(pybind11::module_& m);
void bind_optimize(pybind11::module_& m);
void bind_bounds(pybind11::module_& m);

}  // namespace ratiolab::python
