// Proven lower bounds on consistency over an array of robustness bounds.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <string>
#include <vector>

#include "bindings.hpp"

#ifdef RATIOLAB_PYTHON_BOUNDS
#include <ratiolab/bound_request.hpp>
#include <ratiolab/lambert_w.hpp>

#include "arguments.hpp"
#include "run.hpp"
#endif

namespace py = pybind11;
using namespace pybind11::literals;

namespace ratiolab::python {

#ifdef RATIOLAB_PYTHON_BOUNDS

namespace {

const BoundOptions kDefaults;
// Threads of one call, at most, as for the separated front.
constexpr int kMostJobs = 1024;

// The bounds and the solver's values, arrays in the order of `bounds`.
py::tuple lower_bounds(const std::vector<double>& bounds, const BoundOptions& options, int jobs,
                       const py::object& progress, const py::object& cancel) {
  if (jobs < 1 || jobs > kMostJobs) {
    refuse("jobs", "must lie in [1, " + std::to_string(kMostJobs) + "]", std::to_string(jobs));
  }
  BoundRequest request;
  request.bounds = bounds;
  request.options = options;
  request.jobs = static_cast<std::size_t>(jobs);
  if (const auto problem = request.problem()) {
    // The arguments are named as BoundOptions' members; an LP too large is
    // the cells' fault.
    const std::string name = problem->field == "size" ? "cell" : problem->field;
    throw py::value_error(name + ": " + problem->reason);
  }
  std::vector<BoundPoint> points;
  run_in_background(
      bounds.size(),
      [&](Monitor& monitor) {
        BoundRunCallbacks callbacks;
        callbacks.on_point = [&monitor](std::size_t, const BoundPoint&) { monitor.finished_one(); };
        callbacks.should_stop = [&monitor] { return monitor.stop_requested(); };
        points = run(request, callbacks);
      },
      RunControl{progress, cancel});
  const auto n = static_cast<py::ssize_t>(points.size());
  py::array_t<double> bound(n);
  py::array_t<double> solver(n);
  for (py::ssize_t i = 0; i < n; ++i) {
    bound.mutable_at(i) = points[static_cast<std::size_t>(i)].bound.bound;
    solver.mutable_at(i) = points[static_cast<std::size_t>(i)].bound.solver_value;
  }
  return py::make_tuple(bound, solver);
}

}  // namespace

void bind_bounds(py::module_& m) {
  m.attr("HAS_BOUNDS") = true;
  m.def(
      "_consistency_lower_bound",
      [](const std::vector<double>& bounds, double cell, double fine_below, double fine_above,
         double growth, double widest, double below, double above, double gap, int rounds, int jobs,
         const py::object& progress, const py::object& cancel) {
        const BoundOptions options{cell,  fine_below, fine_above, growth, widest,
                                   below, above,      gap,        rounds};
        return lower_bounds(bounds, options, jobs, progress, cancel);
      },
      "bounds"_a, py::kw_only(), "cell"_a = kDefaults.cell, "fine_below"_a = kDefaults.fine_below,
      "fine_above"_a = kDefaults.fine_above, "growth"_a = kDefaults.growth,
      "widest"_a = kDefaults.widest, "below"_a = kDefaults.below, "above"_a = kDefaults.above,
      "gap"_a = kDefaults.gap, "rounds"_a = kDefaults.rounds, "jobs"_a = 1,
      "progress"_a = py::none(), "cancel"_a = py::none());
}

#else

void bind_bounds(py::module_& m) { m.attr("HAS_BOUNDS") = false; }

#endif

}  // namespace ratiolab::python
