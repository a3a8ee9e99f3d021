// The closed forms of the core's registry, vectorised over numpy arrays: one
// binding per entry, made by the loop below.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <optional>
#include <ratiolab/closed_forms.hpp>
#include <stdexcept>
#include <string>

#include "arrays.hpp"
#include "bindings.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace ratiolab::python {

namespace {

// The form at every element of x, named after the form's argument in a
// refusal ("x[2] = 0.5 lies outside ..."); a value the double arithmetic
// could not hold is refused the same way.
py::object map_form(const ClosedForm& form, const DoubleArray& x, int branch) {
  if (const auto refusal = closed_form_branch_refusal(form, branch)) {
    throw std::invalid_argument(*refusal);
  }
  const std::string argument(form.argument);
  return map_checked(x, argument.c_str(), std::string(form.domain(branch)),
                     [&form, branch](double v) -> std::optional<double> {
                       if (closed_form_refusal(form, v, branch)) return std::nullopt;
                       const double value = form.value(v, branch);
                       if (!std::isfinite(value) && std::isfinite(v)) return std::nullopt;
                       return value;
                     });
}

std::string docstring(const ClosedForm& form) {
  std::string text = std::string(form.description) + ".";
  if (!form.argument.empty()) {
    text += "\n\nElement by element: a float for a scalar " + std::string(form.argument) +
            ", an array of its shape otherwise. An element outside " +
            std::string(form.domain(0)) + (form.takes_branch ? " (for branch 0)" : "") +
            " raises ValueError naming it.";
  }
  return text;
}

}  // namespace

void bind_closed_forms(py::module_& m) {
  py::list names;
  for (const ClosedForm& entry : closed_forms()) {
    const ClosedForm* form = &entry;
    const std::string name(form->python_name);
    const std::string doc = docstring(*form);
    names.append(name);
    if (form->argument.empty()) {
      m.def(
          name.c_str(),
          [form] {
            py::gil_scoped_release release;
            return evaluate(*form, 0);
          },
          doc.c_str());
    } else if (form->takes_branch) {
      m.def(
          name.c_str(),
          [form](const DoubleArray& x, int branch) { return map_form(*form, x, branch); },
          // The registry's names are literals: their data() ends in a NUL.
          py::arg(form->argument.data()), "branch"_a = 0, doc.c_str());
    } else {
      m.def(
          name.c_str(), [form](const DoubleArray& x) { return map_form(*form, x, 0); },
          py::arg(form->argument.data()), doc.c_str());
    }
  }
  m.attr("CLOSED_FORMS") = py::tuple(names);
}

}  // namespace ratiolab::python
