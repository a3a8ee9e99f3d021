// The Pareto fronts of the strategy families as arrays of robustness and
// consistency.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include <ratiolab/pareto.hpp>
#include <ratiolab/plot.hpp>
#include <ratiolab/separated_front.hpp>

#include "arguments.hpp"
#include "arrays.hpp"
#include "bindings.hpp"
#include "run.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace ratiolab::python {

namespace {

constexpr double kE = std::numbers::e;  // the smallest robustness bound

// The defaults of the command line's fronts.
constexpr double kLimit = 10;
// One number with three meanings: _deterministic_front steps from 0 to ln(limit / 4) with it,
// _uniform_separated_front from step to 1, and the other two from e to limit. With limit 10 that
// is about 92, 100 and 728 points.
constexpr double kClosedFormStep = 0.01;
// Start, stop and step are values of ln R, not of R. The grid has 27 points, 1.005 to 1.005 + 26 *
// 0.05 = 2.305, so R runs from about 2.73 to about 10.02.
constexpr double kSeparatedStart = 1.005;
constexpr double kSeparatedStop = 2.31;
constexpr double kSeparatedStep = 0.05;
// The search settings default to SeparatedOptions'.
const SeparatedOptions kDefaults;
// Threads of one separated front, at most: more than the machine's cores
// gain nothing, and each costs a stack.
constexpr int kMostJobs = 1024;

double require_limit(double limit) {
  require_finite("limit", limit);
  // Written as a negated >= so that NaN would be refused too; limit = e itself passes.
  if (!(limit >= kE)) refuse("limit", "must be at least e (2.718281828459045)", limit);
  return limit;
}

// Runs trace without the GIL, so trace must not touch Python objects. The inner block ends before
// plot_arrays runs, because building arrays needs the GIL again; plot is declared outside it to
// outlive it. If trace throws, leaving the block takes the GIL back before the exception reaches
// pybind11.
template <class Trace>
py::tuple traced(Trace trace) {
  Plot plot;
  {
    py::gil_scoped_release release;
    plot = trace();
  }
  return plot_arrays(plot);  // robustness, consistency
}

// The options' fields under the names of the Python arguments.
std::string argument_of(const std::string& field) {
  if (field == "value_epsilon") return "value_eps";
  if (field == "width_epsilon") return "width_eps";
  return field;
}

// Reports the library's own complaint under the Python argument's name, so a bad value_epsilon is
// raised as "value_eps: ...".
void require_options(const SeparatedOptions& options) {
  if (const auto problem = options.problem()) {
    throw py::value_error(argument_of(problem->field) + ": " + problem->reason);
  }
  // Without a separated interval there is no consistency range: every value
  // would report the search's start value (1000000) as its consistency.
  if (options.k < 1) {
    refuse("k", "must be at least 1: without a separated interval there is no consistency range",
           std::to_string(options.k));
  }
}

// ln R = start, start + step, ... below stop, the robustness bounds of the front.
std::vector<double> separated_log_bounds(double start, double stop, double step) {
  require_finite("start", start);
  require_finite("stop", stop);
  // The test is on e^start because the bound applies to R.
  if (!(std::exp(start) >= kE)) {
    refuse("start", "must make e^start a robustness bound, at least e: start >= 1", start);
  }
  if (!(stop > start)) refuse("stop", "must be above start (" + number_text(start) + ")", stop);
  // e^stop overflows a double a little above 709.78, so stop = 710 is refused. As start < stop by
  // now, e^start is finite as well.
  if (!std::isfinite(std::exp(stop))) refuse("stop", "must keep e^stop finite", stop);
  return separated_grid(start, stop, step);
}

// Checks the arguments, computes the points through run_in_background, then copies them into
// arrays R, c and P with one row for each grid value.
py::tuple separated_front_arrays(double start, double stop, double step, int k, int sweeps,
                                 double precision, double value_eps, double width_eps, int jobs,
                                 const py::object& progress, const py::object& cancel) {
  const SeparatedOptions options{.k = k,
                                 .sweeps = sweeps,
                                 .precision = precision,
                                 .value_epsilon = value_eps,
                                 .width_epsilon = width_eps};
  require_options(options);
  // The lower limit also matters for the cast to std::size_t further down, where a negative count
  // would wrap to a huge one.
  if (jobs < 1 || jobs > kMostJobs) {
    refuse("jobs", "must lie in [1, " + std::to_string(kMostJobs) + "]", std::to_string(jobs));
  }
  const std::vector<double> grid = separated_log_bounds(start, stop, step);
  const std::size_t n = grid.size();
  const auto parameter_count = static_cast<std::size_t>(k) + 2;

  std::vector<SeparatedPoint> points;
  // The callable fills points and reads grid and options by reference, so run_in_background must
  // not return normally until the callable has finished; the copy loop then needs all n points.
  run_in_background(
      n,
      [&](Monitor& monitor) {
        SeparatedFrontCallbacks callbacks;
        callbacks.on_point = [&monitor](std::size_t, const SeparatedPoint&) {
          monitor.finished_one();
        };
        callbacks.should_stop = [&monitor] { return monitor.stop_requested(); };
        points = separated_front(grid, options, callbacks, static_cast<std::size_t>(jobs));
      },
      RunControl{progress, cancel});

  py::array_t<double> R(static_cast<py::ssize_t>(n));
  py::array_t<double> c(static_cast<py::ssize_t>(n));
  py::array_t<double> P({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(parameter_count)});
  double* pr = R.mutable_data();
  double* pc = c.mutable_data();
  double* pp = P.mutable_data();
  for (std::size_t i = 0; i < n; ++i) {
    pr[i] = points[i].robustness;
    pc[i] = points[i].consistency;
    for (std::size_t j = 0; j < parameter_count; ++j) {
      // P is row-major with k + 2 columns: for k = 1, row 2, column 1 lands at 2 * 3 + 1 = 7. at()
      // throws if a point holds fewer than k + 2 parameters.
      pp[i * parameter_count + j] = points[i].parameters.at(j);
    }
  }
  return py::make_tuple(R, c, P);
}

}  // namespace

// Each closed-form binding checks its arguments while it still holds the GIL and only then enters
// traced, which drops it.
void bind_fronts(py::module_& m) {
  m.def(
      "_deterministic_front",
      [](double limit, double step) {
        require_limit(limit);
        // limit = 10 gives ln 2.5, about 0.916. The limit is checked first so that the logarithm
        // gets a positive number.
        const double last = std::log(limit / 4);
        require_positive("step", step);
        require_point_count("step", 0, last, step);
        return traced([&] { return deterministic_pareto(last, step); });
      },
      "limit"_a = kLimit, "step"_a = kClosedFormStep);
  m.def(
      "_uniform_separated_front",
      [](double step) {
        require_positive("step", step);
        require_point_count("step", step, 1, step);
        return traced([&] {
          // A stream without a buffer starts in a failed state, so whatever
          // uniform_separated_pareto prints is dropped.
          std::ostream silent(nullptr);
          return uniform_separated_pareto(step, silent);
        });
      },
      "step"_a = kClosedFormStep);
  m.def(
      "_lower_bound_front",
      [](double limit, double step) {
        require_limit(limit);
        require_positive("step", step);
        require_point_count("step", kE, limit, step);
        return traced([&] { return stochastic_lower_bound(limit, step); });
      },
      "limit"_a = kLimit, "step"_a = kClosedFormStep);
  m.def(
      "_contiguous_front",
      [](double limit, double step) {
        require_limit(limit);
        require_positive("step", step);
        require_point_count("step", kE, limit, step);
        return traced([&] { return contiguous_pareto(limit, step); });
      },
      "limit"_a = kLimit, "step"_a = kClosedFormStep);
  // Arguments after step are keyword-only, and the search defaults are read from kDefaults, so a
  // change in SeparatedOptions carries over to Python.
  m.def("_separated_front", &separated_front_arrays, "start"_a = kSeparatedStart,
        "stop"_a = kSeparatedStop, "step"_a = kSeparatedStep, py::kw_only(), "k"_a = kDefaults.k,
        "sweeps"_a = kDefaults.sweeps, "precision"_a = kDefaults.precision,
        "value_eps"_a = kDefaults.value_epsilon, "width_eps"_a = kDefaults.width_epsilon, "jobs"_a = 1, "progress"_a = py::none(),
        "cancel"_a = py::none());
}

}  // namespace ratiolab::python
