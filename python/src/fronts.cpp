// The Pareto fronts of the strategy families, as the core's FrontRequest
// computes them: each function fills a request from its keyword arguments
// (whose defaults are the request's) and returns the result as a NamedTuple
// of arrays, increasing in R.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <ratiolab/front_request.hpp>

#include "arrays.hpp"
#include "bindings.hpp"
#include "requests.hpp"
#include "run.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace ratiolab::python {

namespace {

const FrontRequest kDefaults;

double default_step(const char* family) { return find_front_family(family)->default_step; }

// R as a list of bounds: None for the family's own loop.
std::optional<std::vector<double>> bounds_from(const py::object& R) {
  if (R.is_none()) return std::nullopt;
  const DoubleArray a = as_array(R, "R");
  if (a.ndim() > 1) {
    throw py::value_error("R: must be one bound or a one-dimensional array of them, got " +
                          std::to_string(a.ndim()) + " dimensions");
  }
  return std::vector<double>(a.data(), a.data() + a.size());
}

FrontRequest one_family(const char* family) {
  FrontRequest request;
  request.families = {family};
  request.order = FrontOrder::increasing_robustness;
  return request;
}

py::array_t<double> array_of(const std::vector<double>& values) {
  py::array_t<double> a(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), a.mutable_data());
  return a;
}

// A closed-form front, computed without the GIL.
py::object closed_form_front(FrontRequest request) {
  FrontResult result;
  {
    const FrontPlan plan = refusing({}, [&] { return ratiolab::plan(request); });
    py::gil_scoped_release release;
    result = run(plan);
  }
  const py::tuple arrays = plot_arrays(result.fronts.at(0).points);
  return result_type("Front")(arrays[0], arrays[1]);
}

py::object front_in_loop_or_at(const char* family, double limit, double step,
                               const py::object& R) {
  FrontRequest request = one_family(family);
  request.limit = limit;
  request.step = step;
  request.R = bounds_from(R);
  return closed_form_front(std::move(request));
}

// The separated search's settings, as every separated call takes them.
struct SearchArguments {
  int k;
  int sweeps;
  double precision;
  double value_eps;
  double width_eps;
  bool verify;
  bool certify;
  bool tighten;
};

void set_search(FrontRequest& request, const SearchArguments& a) {
  request.k = a.k;
  request.sweeps = a.sweeps;
  request.precision = a.precision;
  request.value_eps = a.value_eps;
  request.width_eps = a.width_eps;
  request.verify = a.verify;
  request.certify = a.certify;
  request.tighten = a.tighten;
  request.prover = module_prover();
}

// The separated values of a planned request, on background threads while
// this one reports progress and watches for Ctrl-C and cancel.
FrontResult separated_result(const FrontPlan& plan, const RunControl& control) {
  FrontResult result;
  run_in_background(
      plan.separated_values(),
      [&](Monitor& monitor) {
        FrontHooks hooks;
        hooks.on_value = [&monitor](std::size_t, const SeparatedValue&) { monitor.finished_one(); };
        hooks.should_stop = [&monitor] { return monitor.stop_requested(); };
        result = run(plan, hooks);
      },
      control);
  return result;
}

// The checks' columns: None when not asked for.
py::object check_column(const FrontCurve& curve, bool asked, double (*pick)(const PointCheck&)) {
  if (!asked) return py::none();
  std::vector<double> values;
  for (const PointCheck& c : curve.checks) values.push_back(pick(c));
  return array_of(values);
}

// How far each point's gaps were narrowed: None when the points were not
// held to their bound.
py::object tightened_column(const FrontResult& result, const FrontCurve& curve) {
  if (!result.tightened) return py::none();
  return array_of(curve.tightened);
}

py::object separated_front_arrays(const py::object& R, double log_R_from, double log_R_to,
                                  double step, int k, int sweeps, double precision,
                                  double value_eps, double width_eps,
                                  std::optional<int> jobs, bool verify, bool certify,
                                  bool tighten, const py::object& progress,
                                  const py::object& cancel) {
  FrontRequest request = one_family("separated");
  request.R = bounds_from(R);
  request.log_R_from = log_R_from;
  request.log_R_to = log_R_to;
  request.step = step;
  request.jobs = jobs;
  set_search(request, {k, sweeps, precision, value_eps, width_eps, verify, certify, tighten});
  const FrontPlan plan = refusing({}, [&] { return ratiolab::plan(request); });
  const FrontResult result = separated_result(plan, RunControl{progress, cancel});
  const FrontCurve& curve = result.fronts.at(0);

  const auto n = static_cast<py::ssize_t>(curve.points.points.size());
  const auto columns = static_cast<py::ssize_t>(k) + 2;
  py::array_t<double> parameters({n, columns});
  double* out = parameters.mutable_data();
  for (const auto& row : curve.parameters) out = std::copy(row.begin(), row.end(), out);
  const py::tuple arrays = plot_arrays(curve.points);
  return result_type("SeparatedFront")(
      arrays[0], arrays[1], parameters,
      check_column(curve, verify, [](const PointCheck& c) { return c.exact_robustness; }),
      check_column(curve, verify, [](const PointCheck& c) { return c.exact_consistency; }),
      check_column(curve, certify, [](const PointCheck& c) { return c.proven_robustness->lo; }),
      check_column(curve, certify, [](const PointCheck& c) { return c.proven_robustness->hi; }),
      tightened_column(result, curve));
}

py::object separated_point_of(double R, int k, int sweeps, double precision, double value_eps,
                              double width_eps, bool verify, bool certify, bool tighten) {
  FrontRequest request = one_family("separated");
  request.R = std::vector<double>{R};
  request.jobs = 1;
  set_search(request, {k, sweeps, precision, value_eps, width_eps, verify, certify, tighten});
  const FrontPlan plan = refusing({}, [&] { return ratiolab::plan(request); });
  const FrontResult result = separated_result(plan, RunControl{});
  const FrontCurve& curve = result.fronts.at(0);
  const auto& parameters = curve.parameters.at(0);
  const auto check = [&](auto pick) -> py::object {
    if (curve.checks.empty()) return py::none();
    const auto value = pick(curve.checks[0]);
    if (!value) return py::none();
    return py::float_(*value);
  };
  return result_type("SeparatedPoint")(
      curve.points.points[0].first, curve.points.points[0].second, array_of(parameters),
      check([](const PointCheck& c) { return std::optional<double>(c.exact_robustness); }),
      check([](const PointCheck& c) { return std::optional<double>(c.exact_consistency); }),
      check([](const PointCheck& c) {
        return c.proven_robustness ? std::optional<double>(c.proven_robustness->lo) : std::nullopt;
      }),
      check([](const PointCheck& c) {
        return c.proven_robustness ? std::optional<double>(c.proven_robustness->hi) : std::nullopt;
      }),
      result.tightened ? py::object(py::float_(curve.tightened.at(0))) : py::none());
}

constexpr const char* kClosedFormFrontDoc = R"(

limit and step are the command line's --limit and --step (the loop above);
R, an increasing array of robustness bounds, traces the front at those
instead. Returns a Front(robustness, consistency) of arrays, increasing in R;
a refused argument raises ValueError naming it.)";

std::string doc(const char* first_line) { return std::string(first_line) + kClosedFormFrontDoc; }

}  // namespace

void bind_fronts(py::module_& m) {
  // The closed-form fronts of an R: the model's loop, or given bounds.
  struct ClosedFormFront {
    const char* function;
    const char* family;
    const char* first_line;
  };
  const ClosedFormFront closed_form_fronts[] = {
      {"deterministic_front", "deterministic",
       "The best deterministic strategies: R = 4 e^s for s = 0, step, ... <= ln(limit / 4)."},
      {"lower_bound_front", "lower-bound",
       "The closed-form lower bound on the consistency, for R = e, e + step, ... <= limit."},
      {"contiguous_front", "contiguous",
       "The contiguous strategies, for R = e, e + step, ... <= limit."},
  };
  for (const ClosedFormFront& front : closed_form_fronts) {
    const char* family = front.family;
    m.def(
        front.function,
        [family](double limit, double step, const py::object& R) {
          return front_in_loop_or_at(family, limit, step, R);
        },
        "limit"_a = kDefaults.limit, "step"_a = default_step(family), py::kw_only(),
        "R"_a = py::none(), doc(front.first_line).c_str());
  }
  m.def(
      "uniform_separated_front",
      [](double step) {
        FrontRequest request = one_family("uniform-separated");
        request.step = step;
        return closed_form_front(std::move(request));
      },
      "step"_a = default_step("uniform-separated"),
      R"(The uniform-separated strategies for consistency c = e^a, a = step, 2 step, ... <= 1.

Their robustness is what the search finds for each c, so the front cannot be
traced over given R. Returns a Front(robustness, consistency), increasing in
R (the loop itself runs down in R).)");
  m.def("separated_front", &separated_front_arrays, py::kw_only(), "R"_a = py::none(),
        "log_R_from"_a = kDefaults.log_R_from, "log_R_to"_a = kDefaults.log_R_to,
        "step"_a = default_step("separated"), "k"_a = kDefaults.k, "sweeps"_a = kDefaults.sweeps,
        "precision"_a = kDefaults.precision, "value_eps"_a = kDefaults.value_eps,
        "width_eps"_a = kDefaults.width_eps, "jobs"_a = py::none(), "verify"_a = false,
        "certify"_a = false, "tighten"_a = kDefaults.tighten, "progress"_a = py::none(),
        "cancel"_a = py::none(),
        R"(The best tight separated strategies, one coordinate search per robustness bound.

R: an increasing array of robustness bounds; by default the command line's
grid, R = e^r for r = log_R_from, log_R_from + step, ... < log_R_to.
k >= 1 separated intervals; the search runs at most `sweeps` sweeps over a
box whose lower ends are `precision` (also the construction's tolerance),
stopping when a sweep gains less than `value_eps`, each one-coordinate search
to width `width_eps`.
tighten: hold each point's strategy to its R as it is found: where the
construction's exact robustness exceeds R (its gaps are tested with the
model's searches), the gap that lets it through is narrowed until the proven
robustness is at most R, and the point's consistency is that of the strategy
held; `tightened` gives how far each point's gaps were narrowed in all (0
for most; None with tighten=False or a module built without Arb).
verify: rebuild each point's strategy as it is found and add its exact
robustness and consistency over its own ranges; certify (with verify): and a
proven enclosure (robustness_lo, robustness_hi) of that robustness.
jobs: threads computing the values (default: the online processors); the
arrays are the same for any number.
progress: called as progress(done, total) after each value, on the calling
thread; an error it raises stops the run and is raised.
cancel: a threading.Event, or a callable returning True, checked while the
run goes on; once set the run stops and raises ratiolab.Cancelled.
Ctrl-C stops the run with KeyboardInterrupt. Values already being computed
are finished first.

Returns a SeparatedFront of arrays, increasing in R. A consistency is inf
where the search found no strategy within R (R = e itself); verify then has
nothing to check and raises RuntimeError.)");
  m.def("separated_point", &separated_point_of, "R"_a, py::kw_only(), "k"_a = kDefaults.k,
        "sweeps"_a = kDefaults.sweeps, "precision"_a = kDefaults.precision,
        "value_eps"_a = kDefaults.value_eps, "width_eps"_a = kDefaults.width_eps,
        "verify"_a = false, "certify"_a = false, "tighten"_a = kDefaults.tighten,
        R"(The best tight separated strategy for one robustness bound R, as a SeparatedPoint.

The settings are separated_front's.)");
}

}  // namespace ratiolab::python
