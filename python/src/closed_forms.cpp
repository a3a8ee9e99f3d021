// The closed forms of the core's registry, vectorised over numpy arrays: one
// binding per entry, made by the loop below.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <ratiolab/closed_forms.hpp>
#include <ratiolab/lambert_w.hpp>

#include "arrays.hpp"
#include "bindings.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace ratiolab::python {

namespace {

// The form at every element of x, the loop run without the GIL: a float for
// a scalar x, an array of x's shape otherwise. The first element the form
// gives no value at raises ratiolab.DomainError naming it, with the
// registry's reason ("R[2]: 0.5 lies outside the robustness bounds ...").
py::object map_form(const ClosedForm& form, const DoubleArray& x, int branch) {
  if (const auto refusal = closed_form_branch_refusal(form, branch)) {
    throw py::value_error(*refusal);
  }
  const auto n = static_cast<std::size_t>(x.size());
  py::array_t<double> result(std::vector<py::ssize_t>(x.shape(), x.shape() + x.ndim()));
  const double* in = x.data();
  double* out = result.mutable_data();
  std::optional<std::string> refusal;
  std::size_t refused = 0;
  {
    py::gil_scoped_release release;
    for (std::size_t i = 0; i < n && !refusal; ++i) {
      ClosedFormValue found = value_or_refusal(form, in[i], branch);
      out[i] = found.value;
      refusal = std::move(found.refusal);
      refused = i;
    }
  }
  if (refusal) {
    const std::string argument(form.argument);
    throw DomainError(element_name(argument.c_str(), x, refused) + ": " +
                      number_text(in[refused]) + " " + *refusal);
  }
  if (x.ndim() == 0) return py::float_(out[0]);
  return result;
}

std::string docstring(const ClosedForm& form) {
  std::string text = std::string(form.description) + ".";
  if (!form.argument.empty()) {
    text += "\n\nElement by element: a float for a scalar " + std::string(form.argument) +
            ", an array of its shape otherwise. An element outside " +
            std::string(form.domain(0)) + (form.takes_branch ? " (for branch 0)" : "") +
            " raises ratiolab.DomainError (a ValueError) naming it.";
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
