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

#include "arguments.hpp"
#include "bindings.hpp"
#include "checked.hpp"
#include "pareto.hpp"
#include "plot.hpp"
#include "run.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace ratiolab::python {

namespace {

constexpr double kE = std::numbers::e;  // the smallest robustness bound

// The defaults of the command line's fronts.
constexpr double kLimit = 10;
constexpr double kClosedFormStep = 0.01;
constexpr double kSeparatedStart = 1.005;
constexpr double kSeparatedStop = 2.31;
constexpr double kSeparatedStep = 0.05;
constexpr int kSeparatedK = 3;
constexpr int kSweeps = 10;
constexpr double kPrecision = 1e-4;
constexpr double kValueEps = 1e-6;
constexpr double kWidthEps = 1e-5;
// The separated search's box ends at 5: its lower end must lie below.
constexpr double kBoxUpper = 5;
// Threads of one separated front, at most: more than the machine's cores
// gain nothing, and each costs a stack.
constexpr int kMostJobs = 1024;
// Robustness values of one separated front, at most.
constexpr std::size_t kMostSeparatedPoints = 100000;

py::tuple arrays_of(const Plot& plot) {
  const auto n = static_cast<py::ssize_t>(plot.points.size());
  py::array_t<double> robustness(n);
  py::array_t<double> consistency(n);
  double* x = robustness.mutable_data();
  double* y = consistency.mutable_data();
  for (std::size_t i = 0; i < plot.points.size(); ++i) {
    x[i] = plot.points[i].first;
    y[i] = plot.points[i].second;
  }
  return py::make_tuple(robustness, consistency);
}

double require_limit(double limit) {
  require_finite("limit", limit);
  if (!(limit >= kE)) refuse("limit", "must be at least e (2.718281828459045)", limit);
  return limit;
}

template <class Trace>
py::tuple traced(Trace trace) {
  Plot plot;
  {
    py::gil_scoped_release release;
    plot = trace();
  }
  return arrays_of(plot);
}

struct SeparatedSettings {
  int k;
  int sweeps;
  double precision;
  double value_eps;
  double width_eps;
};

void require_settings(const SeparatedSettings& s) {
  if (s.k < 0) refuse("k", "must be at least 0", std::to_string(s.k));
  if (s.sweeps < 0) refuse("sweeps", "must be at least 0", std::to_string(s.sweeps));
  if (!(s.precision > 0 && s.precision < kBoxUpper)) {
    refuse("precision", "must lie in (0, 5), the search box", s.precision);
  }
  require_positive("value_eps", s.value_eps);
  require_positive("width_eps", s.width_eps);
}

// ln R = start, start + step, ... below stop, accumulated.
std::vector<double> separated_grid(double start, double stop, double step) {
  require_finite("start", start);
  require_finite("stop", stop);
  if (std::isnan(std::exp(start)) || !checked::robustness_bound_in_domain(std::exp(start))) {
    refuse("start", "must make e^start a robustness bound, at least e: start >= 1", start);
  }
  if (!(stop > start)) refuse("stop", "must be above start (" + number_text(start) + ")", stop);
  if (!std::isfinite(std::exp(stop))) refuse("stop", "must keep e^stop finite", stop);
  require_positive("step", step);
  require_point_count("step", start, stop, step, kMostSeparatedPoints);
  std::vector<double> grid;
  for (double r = start; r < stop;) {
    grid.push_back(r);
    const double next = r + step;
    if (!(next > r)) refuse("step", "must move ln R forward at " + number_text(r), step);
    r = next;
  }
  return grid;
}

py::tuple separated_front(double start, double stop, double step, int k, int sweeps,
                          double precision, double value_eps, double width_eps, int jobs,
                          const py::object& progress, const py::object& cancel) {
  const SeparatedSettings settings{k, sweeps, precision, value_eps, width_eps};
  require_settings(settings);
  if (jobs < 1 || jobs > kMostJobs) {
    refuse("jobs", "must lie in [1, " + std::to_string(kMostJobs) + "]", std::to_string(jobs));
  }
  const std::vector<double> grid = separated_grid(start, stop, step);
  const std::size_t n = grid.size();
  const auto parameter_count = static_cast<std::size_t>(k) + 2;

  std::vector<double> robustness(n);
  std::vector<double> consistency(n);
  std::vector<std::vector<double>> parameters(n);
  // Each value is computed on its own and stored by its index: the arrays are
  // the same whatever the number of threads.
  run_in_background(
      n,
      [&](Monitor& monitor) {
        for_each_index(n, static_cast<std::size_t>(jobs), monitor, [&](std::size_t i) {
          std::ostream silent(nullptr);
          const double R = std::exp(grid[i]);
          auto [best, c] = separated_consistency(R, settings.k, settings.sweeps,
                                                 settings.precision, settings.value_eps,
                                                 settings.width_eps, silent);
          robustness[i] = R;
          consistency[i] = c;
          parameters[i] = std::move(best);
        });
      },
      RunControl{progress, cancel});

  py::array_t<double> R(static_cast<py::ssize_t>(n));
  py::array_t<double> c(static_cast<py::ssize_t>(n));
  py::array_t<double> P({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(parameter_count)});
  double* pr = R.mutable_data();
  double* pc = c.mutable_data();
  double* pp = P.mutable_data();
  for (std::size_t i = 0; i < n; ++i) {
    pr[i] = robustness[i];
    pc[i] = consistency[i];
    for (std::size_t j = 0; j < parameter_count; ++j) pp[i * parameter_count + j] = parameters[i].at(j);
  }
  return py::make_tuple(R, c, P);
}

}  // namespace

void bind_fronts(py::module_& m) {
  m.def(
      "_deterministic_front",
      [](double limit, double step) {
        require_limit(limit);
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
  m.def("_separated_front", &separated_front, "start"_a = kSeparatedStart,
        "stop"_a = kSeparatedStop, "step"_a = kSeparatedStep, py::kw_only(), "k"_a = kSeparatedK,
        "sweeps"_a = kSweeps, "precision"_a = kPrecision, "value_eps"_a = kValueEps,
        "width_eps"_a = kWidthEps, "jobs"_a = 1, "progress"_a = py::none(),
        "cancel"_a = py::none());
}

}  // namespace ratiolab::python
