// ratiolab.evaluate: a strategy's ratios, exact extremes and curve, as the
// core's EvalRequest gives them (`ratiolab eval`).

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <ratiolab/eval_request.hpp>

#include "arrays.hpp"
#include "bindings.hpp"
#include "model.hpp"
#include "requests.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace ratiolab::python {

namespace {

// Turns one Python call into a core request and the core's result into Python records. Targets and
// ranges are copied out of numpy first, the request runs without the GIL, and the ratios, extremes
// and curve are then unpacked into arrays. The extremes of a range are spread over parallel
// columns, so index i means the same range in each of them. This default request also supplies the
// method and eps that the signature shows.
const EvalRequest kDefaults;

// None asks for no targets and a scalar for one. More dimensions are flattened row by row: [[1,
// 2], [3, 4]] gives 1, 2, 3, 4.
std::vector<double> targets_from(const py::object& x) {
  if (x.is_none()) return {};
  const DoubleArray a = as_array(x, "at");
  return std::vector<double>(a.data(), a.data() + a.size());
}

// One (lower, upper) pair, or an (n, 2) array of them.
std::vector<std::pair<double, double>> ranges_from(const py::object& x, const char* name) {
  if (x.is_none()) return {};
  return pairs_from(x, name, true);
}

// pick is a plain function pointer, so the lambdas passed to it must capture nothing. No results
// give an array of length 0.
py::array_t<double> column(const std::vector<RangeExtreme>& results,
                           double (*pick)(const RangeExtreme&)) {
  py::array_t<double> a(static_cast<py::ssize_t>(results.size()));
  for (std::size_t i = 0; i < results.size(); ++i) a.mutable_data()[i] = pick(results[i]);
  return a;
}

// The two flags stand for every range at once: search is dereferenced only when searched is set
// and proven only when certified is, so the core must have filled them for each entry. Otherwise
// those fields are None.
py::object extremes(const std::vector<RangeExtreme>& r, bool searched, bool certified) {
  // Filled by its own loop, since column makes arrays of doubles and this one holds booleans.
  py::array_t<bool> attained(static_cast<py::ssize_t>(r.size()));
  for (std::size_t i = 0; i < r.size(); ++i) attained.mutable_data()[i] = r[i].exact.attained;
  const py::object none = py::none();
  // Passed by position, so the order must follow the fields of RangeExtremes. The casts to
  // py::object give both sides of each conditional one type.
  return result_type("RangeExtremes")(
      column(r, [](const RangeExtreme& e) { return e.from; }),
      column(r, [](const RangeExtreme& e) { return e.to; }),
      column(r, [](const RangeExtreme& e) { return e.exact.value; }),
      column(r, [](const RangeExtreme& e) { return e.exact.target; }), attained,
      searched ? py::object(column(r, [](const RangeExtreme& e) { return *e.search; })) : none,
      certified ? py::object(column(r, [](const RangeExtreme& e) { return e.proven->lo; })) : none,
      certified ? py::object(column(r, [](const RangeExtreme& e) { return e.proven->hi; })) : none);
}

py::object evaluate(const SequenceHandle& sequence, const py::object& at, const py::object& robustness,
                    const py::object& consistency, bool curve, std::optional<double> step,
                    std::optional<double> start, std::optional<double> stop,
                    const std::string& method, double eps, bool certify) {
  EvalRequest request;
  request.at = targets_from(at);
  request.robustness = ranges_from(robustness, "robustness");
  request.consistency = ranges_from(consistency, "consistency");
  request.curve = curve;
  request.step = step;
  request.start = start;
  request.stop = stop;
  request.method = method;
  request.eps = eps;
  request.certify = certify;
  request.prover = module_prover();
  // The strategy is taken from the handle before the GIL is released, and the run below works from
  // the request.
  request.strategy = sequence.snapshot()->sequence();
  // As with the constructions, the release lies inside the callable, so the GIL is held again when
  // an exception reaches refusing.
  const EvalResult e = refusing({}, [&] {
    py::gil_scoped_release release;
    return run(std::move(request));
  });
  // The pairs are split into two vectors of equal length, ratios[i] belonging to targets[i]. The
  // targets are those the core reports, not the input array.
  std::vector<double> targets;
  std::vector<double> ratios;
  for (const auto& [x, r] : e.ratios) {
    targets.push_back(x);
    ratios.push_back(r);
  }
  // Stays None unless the core sampled a curve. The local hides the function of the same name,
  // which plot_arrays calls with no breaks, so no nan rows are added.
  py::object curve_arrays = py::none();
  if (e.curve) curve_arrays = plot_arrays(*e.curve);
  return result_type("Evaluation")(e.lower_bound, e.upper_bound, py::array(py::cast(targets)),
                                   py::array(py::cast(ratios)),
                                   extremes(e.robustness, e.searched, e.certified),
                                   extremes(e.consistency, e.searched, e.certified), curve_arrays);
}

}  // namespace

void bind_evaluate(py::module_& m) {
  // Everything after the strategy is keyword-only. An option left at None arrives as an empty
  // optional, which leaves the choice to the core.
  m.def("evaluate", &evaluate, "sequence"_a, py::kw_only(), "at"_a = py::none(),
        "robustness"_a = py::none(), "consistency"_a = py::none(), "curve"_a = false,
        "step"_a = py::none(), "start"_a = py::none(), "stop"_a = py::none(),
        "method"_a = kDefaults.method, "eps"_a = kDefaults.eps, "certify"_a = false,
        R"(A strategy evaluated as `ratiolab eval` evaluates it, as an Evaluation.

at: targets of a ratio each. robustness, consistency: one (lower, upper) range
of targets or an (n, 2) array of them; the exact supremum (infimum) of the
ratio on each, with where it is reached, as RangeExtremes arrays. method
"search" adds the model's searches' values (tolerance eps) beside the exact
ones; certify adds proven enclosures (lo, hi). curve, or any of step, start,
stop: the ratio sampled from start by step (a thousandth of the range) below
stop, then at stop, as (x, ratio) arrays. A refused argument raises
ValueError naming it.)");
}

}  // namespace ratiolab::python
