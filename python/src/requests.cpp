/*
 * Turns refused request fields and bad seeds into Python ValueErrors, and supplies small hooks the
 * bindings share: the build's prover, the package's result types and a deprecation warning. A
 * refusal's text is put together by argument_text, and raise_refusal throws it.
 */
#include "requests.hpp"

#include <string>

#ifdef RATIOLAB_PYTHON_CERTIFIED
#include <ratiolab/certified_prover.hpp>
#endif

namespace py = pybind11;

namespace ratiolab::python {

std::string argument_text(const Refusal& refusal, std::span<const ArgumentName> renamed) {
  std::string name = refusal.field;
  bool indexed = refusal.index.has_value();
  for (const ArgumentName& entry : renamed) {
    if (entry.field != refusal.field) continue;
    // An entry with an index names one element outright, so params[0] shown as b drops its "[0]"
    // and ends the loop. An entry for the whole field keeps the index and lets the loop look for a
    // closer match.
    if (entry.index && entry.index != refusal.index) continue;
    name = std::string(entry.argument);
    indexed = indexed && !entry.index;
    if (entry.index) break;
  }
  if (indexed) {
    name += '[';
    name += std::to_string(*refusal.index);
    name += ']';
  }
  name += ": ";
  name += refusal.reason;
  return name;
}

void raise_refusal(const Refusal& refusal, std::span<const ArgumentName> renamed) {
  throw py::value_error(argument_text(refusal, renamed));
}

std::uint64_t seed_argument(std::int64_t seed) {
  if (seed < 0) throw py::value_error("seed: must be at least 0, got " + std::to_string(seed));
  return static_cast<std::uint64_t>(seed);
}

const Prover* module_prover() {
#ifdef RATIOLAB_PYTHON_CERTIFIED
  return &certified_prover();
#else
  return nullptr;
#endif
}

py::object result_type(const char* name) { return py::module_::import("ratiolab").attr(name); }

void warn_r_keyword() {
  // A nonzero result means a warning filter turned the warning into an exception, which is already
  // set.
  if (PyErr_WarnEx(PyExc_DeprecationWarning,
                   "the keyword r is deprecated: the robustness bound is R (the same value)",
                   1) != 0) {
    throw py::error_already_set();
  }
}

}  // namespace ratiolab::python
