// The Pareto fronts of the strategy families, as the core's FrontRequest
// computes them: each function fills a request from its keyword arguments
// (whose defaults are the request's) and returns the result as a NamedTuple
// of arrays, increasing in R.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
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

// Turns Python keyword arguments into FrontRequests, has the core plan and run them, and copies
// the resulting curve into NamedTuples of NumPy arrays. Planning comes before any computing and
// happens with the GIL held, so that a refused request can raise at once. Closed-form fronts then
// run on the calling thread with the GIL released, while the separated and optimized searches go
// through separated_result, which adds progress, cancelling and Ctrl-C. A request built here names
// a single family, so its curve is the one at fronts.at(0). The defaults below feed the Python
// signatures in bind_fronts.
const FrontRequest kDefaults;

// The name must be one that find_front_family knows, since its result is dereferenced at once. The
// step is looked up per family because the families step through different quantities: s, R, a or
// log_R.
double default_step(const char* family) { return find_front_family(family)->default_step; }

// R as a list of bounds: None for the family's own loop.
std::optional<std::vector<double>> bounds_from(const py::object& R) {
  // None and an empty array stay distinct: None gives no list at all, an empty array gives a list
  // with no bounds in it, which is left to the core to judge.
  if (R.is_none()) return std::nullopt;
  const DoubleArray a = as_array(R, "R");
  // A plain number has zero dimensions and passes, so R=3.0 becomes the list {3.0}. An array of
  // shape (2, 3) is refused here instead of being flattened into six bounds.
  if (a.ndim() > 1) {
    throw py::value_error("R: must be one bound or a one-dimensional array of them, got " +
                          std::to_string(a.ndim()) + " dimensions");
  }
  // Reads size() consecutive doubles, so it relies on as_array giving a contiguous array. The
  // bounds are copied out because the request is later used without the GIL, when no NumPy object
  // may be touched.
  return std::vector<double>(a.data(), a.data() + a.size());
}

// The common start of the requests made here. Naming one family is what lets the callers take
// fronts.at(0) as their whole result.
FrontRequest one_family(const char* family) {
  FrontRequest request;
  request.families = {family};
  // Asked for explicitly because a family's own loop may run the other way: the uniform-separated
  // one runs down in R, while the arrays are promised increasing.
  request.order = FrontOrder::increasing_robustness;
  return request;
}

// A family searched per value over given bounds, or over the grid
// log_R = log_R_from, log_R_from + step, ... < log_R_to, on `jobs` threads.
FrontRequest searched_family(const char* family, const py::object& R, double log_R_from,
                             double log_R_to, double step, std::optional<int> jobs) {
  // Bounds and grid are both filled in, whichever the caller meant; the grid matters when R is
  // None. The optimized and the separated front share this, and add their own search settings
  // afterwards.
  FrontRequest request = one_family(family);
  request.R = bounds_from(R);
  request.log_R_from = log_R_from;
  request.log_R_to = log_R_to;
  request.step = step;
  // Without a value the core picks the number of threads; the number affects the running time, not
  // the arrays.
  request.jobs = jobs;
  return request;
}

// Allocates a NumPy array and copies into it, so the GIL must be held. The array owns its data and
// outlives the vector; an empty vector gives an array of length 0.
py::array_t<double> array_of(const std::vector<double>& values) {
  py::array_t<double> a(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), a.mutable_data());
  return a;
}

// A closed-form front, computed without the GIL.
py::object closed_form_front(FrontRequest request) {
  // Declared outside the block so that it survives it: the arrays are built from it once the GIL
  // is back.
  FrontResult result;
  {
    // Planned while the GIL is still held, because a refusal becomes a Python exception.
    const FrontPlan plan = refusing({}, [&] { return ratiolab::plan(request); });
    // Lasts to the end of the block. Its destructor takes the GIL back there, also when run
    // throws, so the Python objects below and any exception translation have it.
    py::gil_scoped_release release;
    result = run(plan);
  }
  const py::tuple arrays = plot_arrays(result.fronts.at(0).points);
  return result_type("Front")(arrays[0], arrays[1]);
}

// Serves the closed-form functions that bind_fronts registers from its table. The limit and step
// are passed on even when R is given, although the front is then traced at the bounds in R.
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
  // The order of these fields matters: the callers fill the struct with a positional brace list.
  // Swapping two neighbours of the same type, such as value_eps and width_eps, would still compile
  // and silently exchange two settings.
  int k;
  int sweeps;
  double precision;
  // Ends the whole search, when a sweep gains less than this; width_eps instead ends each
  // one-coordinate search inside a sweep.
  double value_eps;
  double width_eps;
  bool verify;
  bool certify;
  bool tighten;
};

// Used by both separated_front and separated_point, so that one bound is searched under the same
// settings either way. A new search setting has to be added here, in SearchArguments and in both
// brace lists.
void set_search(FrontRequest& request, const SearchArguments& a) {
  request.k = a.k;
  request.sweeps = a.sweeps;
  request.precision = a.precision;
  request.value_eps = a.value_eps;
  request.width_eps = a.width_eps;
  request.verify = a.verify;
  request.certify = a.certify;
  request.tighten = a.tighten;
  // Depends on how the module was built, not on the caller. Without Arb the points are not held to
  // their bound even if tighten is true, which is why the results are read from result.tightened
  // and not from the argument.
  request.prover = module_prover();
}

// The searched values (separated, optimized) of a planned request, on
// background threads while this one reports progress and watches for Ctrl-C
// and cancel.
FrontResult separated_result(const FrontPlan& plan, const RunControl& control) {
  // Written by the background work through the reference captured below, so the work must be over
  // before this function returns.
  FrontResult result;
  // The first argument is the total that progress reports; on_value counts one towards it for each
  // value, whatever the search found. The optimized front comes through here as well, despite the
  // function's name.
  run_in_background(
      plan.separated_values(),
      [&](Monitor& monitor) {
        FrontHooks hooks;
        hooks.on_value = [&monitor](std::size_t, const SeparatedValue&) { monitor.finished_one(); };
        // Polled by the core during the run. The request to stop reaches it through the monitor,
        // so the computing threads need not call into Python themselves.
        hooks.should_stop = [&monitor] { return monitor.stop_requested(); };
        result = run(plan, hooks);
      },
      control);
  return result;
}

// The failed points (a search that found no strategy within R) as the
// module gives them: NaN wherever a value of the point would be.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The checks' columns: None when not asked for, NaN at a failed point.
py::object check_column(const FrontCurve& curve, bool asked, double (*pick)(const PointCheck&)) {
  // Tells "not asked for" from "asked for but failed": the first gives None for the whole column,
  // the second an array with NaN in places. With checks {c, empty} the column is {pick(c), NaN},
  // still lined up with the points.
  if (!asked) return py::none();
  std::vector<double> values;
  for (const std::optional<PointCheck>& c : curve.checks) values.push_back(c ? pick(*c) : kNaN);
  return array_of(values);
}

// How far each point's gaps and widths moved: None when the points were
// not held to their bound, NaN at a failed point.
py::object tightened_column(const FrontResult& result, const FrontCurve& curve) {
  // Goes by what the run did, not by the tighten argument. A 0 in the column means a point that
  // needed no narrowing, so a failed point has to be NaN to be told apart from it.
  if (!result.tightened) return py::none();
  std::vector<double> values;
  for (const std::optional<double>& t : curve.tightened) values.push_back(t.value_or(kNaN));
  return array_of(values);
}

// A RuntimeWarning from `function` naming the values whose search failed,
// if any, and one for each value whose strategy could not be held to R.
void warn_failed(const char* function, const FrontPlan& plan, const FrontResult& result) {
  // The texts are gathered first so that both kinds go through the same prefix and the same error
  // check. The failed searches share one text, while each strategy that could not be held gets its
  // own, as its reason differs.
  std::vector<std::string> texts;
  if (const std::optional<std::string> failed = failed_values_text(plan, result)) {
    texts.push_back(*failed + ": their consistency and parameters are NaN, failed is True");
  }
  for (const std::string& unheld : unheld_values_texts(result)) {
    texts.push_back(unheld + ": its consistency and parameters are NaN, failed is True");
  }
  for (const std::string& text : texts) {
    const std::string line = std::string(function) + ": " + text;
    // A nonzero return means that the caller's warning filter turned the warning into an
    // exception, already set in Python. Throwing error_already_set passes it on; the remaining
    // texts are then not issued and the finished result is dropped.
    if (PyErr_WarnEx(PyExc_RuntimeWarning, line.c_str(), 1) != 0) throw py::error_already_set();
  }
}

// The separated front's columns: the consistency NaN where a point failed,
// and the failed flags.
py::object consistency_column(const FrontCurve& curve) {
  // Failed points keep their place and their robustness bound; just the consistency is replaced.
  // This keeps the columns equally long, so that index i means the same bound in each of them.
  std::vector<double> values;
  for (std::size_t i = 0; i < curve.points.points.size(); ++i) {
    values.push_back(curve.failed[i] ? kNaN : curve.points.points[i].second);
  }
  return array_of(values);
}

// Copies flag by flag, converting each to bool, so it does not depend on how the vector stores its
// flags.
py::array_t<bool> failed_column(const FrontCurve& curve) {
  py::array_t<bool> a(static_cast<py::ssize_t>(curve.failed.size()));
  std::copy(curve.failed.begin(), curve.failed.end(), a.mutable_data());
  return a;
}

py::object separated_front_arrays(const py::object& R, double log_R_from, double log_R_to,
                                  double step, int k, int sweeps, double precision,
                                  double value_eps, double width_eps,
                                  std::optional<int> jobs, bool verify, bool certify,
                                  bool tighten, const py::object& progress,
                                  const py::object& cancel) {
  FrontRequest request = searched_family("separated", R, log_R_from, log_R_to, step, jobs);
  // Positional: the values must follow the field order of SearchArguments.
  set_search(request, {k, sweeps, precision, value_eps, width_eps, verify, certify, tighten});
  const FrontPlan plan = refusing({}, [&] { return ratiolab::plan(request); });
  const FrontResult result = separated_result(plan, RunControl{progress, cancel});
  const FrontCurve& curve = result.fronts.at(0);

  const auto n = static_cast<py::ssize_t>(curve.points.points.size());
  // A row holds k + 2 parameters, so k = 3 gives 5 columns. The width comes from k and not from a
  // row, because a failed point's row is empty. By now the plan has accepted k.
  const auto columns = static_cast<py::ssize_t>(k) + 2;
  py::array_t<double> parameters({n, columns});
  // Walks the array row by row in memory order. It is never reset, so each row starts where the
  // previous one ended.
  double* out = parameters.mutable_data();
  for (const auto& row : curve.parameters) {
    // Both calls return the position after what they wrote. With k = 1, rows {a, b, c} and {} give
    // a, b, c, NaN, NaN, NaN. A non-empty row must hold exactly k + 2 values, or the rows after it
    // would shift.
    out = row.empty() ? std::fill_n(out, columns, kNaN) : std::copy(row.begin(), row.end(), out);
  }
  // The arguments are positional and must match the field order of SeparatedFront. Robustness
  // comes from plot_arrays, but consistency has its own column for the NaNs. proven_robustness is
  // dereferenced only when certify was asked and the point has a check, so a certified check must
  // carry it.
  py::object front = result_type("SeparatedFront")(
      plot_arrays(curve.points)[0], consistency_column(curve), parameters,
      check_column(curve, verify, [](const PointCheck& c) { return c.exact_robustness; }),
      check_column(curve, verify, [](const PointCheck& c) { return c.exact_consistency; }),
      check_column(curve, certify, [](const PointCheck& c) { return c.proven_robustness->lo; }),
      check_column(curve, certify, [](const PointCheck& c) { return c.proven_robustness->hi; }),
      tightened_column(result, curve), failed_column(curve));
  // Comes last, so that the front is complete when a warning is issued; a filter that raises
  // discards it.
  warn_failed("separated_front", plan, result);
  return front;
}

py::object separated_point_of(double R, int k, int sweeps, double precision, double value_eps,
                              double width_eps, bool verify, bool certify, bool tighten) {
  FrontRequest request = one_family("separated");
  // A list of one bound makes this a front of one point, searched by the same code as
  // separated_front. Hence index 0 throughout.
  request.R = std::vector<double>{R};
  // There is one value to compute, so further threads would have nothing to do.
  request.jobs = 1;
  set_search(request, {k, sweeps, precision, value_eps, width_eps, verify, certify, tighten});
  const FrontPlan plan = refusing({}, [&] { return ratiolab::plan(request); });
  // An empty control: this function offers neither progress nor cancel.
  const FrontResult result = separated_result(plan, RunControl{});
  const FrontCurve& curve = result.fronts.at(0);
  const bool failed = curve.failed.at(0);
  // A copy, because the next line overwrites it at a failed point with k + 2 NaNs; the tuple then
  // has the same shape whether or not a strategy was found.
  std::vector<double> parameters = curve.parameters.at(0);
  if (failed) parameters.assign(static_cast<std::size_t>(k) + 2, kNaN);
  // None when not asked for, NaN at a failed point.
  const auto check = [&](bool asked, auto pick) -> py::object {
    // The scalar counterpart of check_column, with the same split between None and NaN. The pick
    // is called only when the point has a check.
    if (!asked) return py::none();
    const std::optional<PointCheck>& c = curve.checks.at(0);
    return py::float_(c ? pick(*c) : kNaN);
  };
  py::object tightened = py::none();
  if (result.tightened) {
    const std::optional<double>& narrowed = curve.tightened.at(0);
    tightened = py::float_(narrowed ? *narrowed : kNaN);
  }
  py::object point = result_type("SeparatedPoint")(
      curve.points.points[0].first, failed ? kNaN : curve.points.points[0].second,
      array_of(parameters),
      check(verify, [](const PointCheck& c) { return c.exact_robustness; }),
      check(verify, [](const PointCheck& c) { return c.exact_consistency; }),
      check(certify, [](const PointCheck& c) { return c.proven_robustness->lo; }),
      check(certify, [](const PointCheck& c) { return c.proven_robustness->hi; }),
      tightened, failed);
  warn_failed("separated_point", plan, result);
  return point;
}

// The optimized front: each value's proven strategy's figures, and the
// bounds for which none could be proven, left out of them (a RuntimeWarning
// names each, as the command line's error lines do).
py::object optimized_front_arrays(const py::object& R, double log_R_from, double log_R_to,
                                  double step, int bids, int starts, std::int64_t seed,
                                  bool family, std::optional<int> jobs,
                                  const py::object& progress, const py::object& cancel) {
  FrontRequest request = searched_family("optimized", R, log_R_from, log_R_to, step, jobs);
  request.bids = bids;
  request.starts = starts;
  // The seed arrives from Python as a signed integer and is converted by seed_argument, the same
  // way as in optimize.
  request.seed = seed_argument(seed);
  request.family_start = family;
  request.prover = module_prover();
  const FrontPlan plan = refusing({}, [&] { return ratiolab::plan(request); });
  const FrontResult result = separated_result(plan, RunControl{progress, cancel});
  const FrontCurve& curve = result.fronts.at(0);
  const auto checks = [&](auto pick) {
    std::vector<double> values;
    // Dereferenced without a test, unlike in check_column: bounds without a proven strategy are
    // not points of this curve, so each point here must have its check, with both enclosures.
    for (const std::optional<PointCheck>& c : curve.checks) values.push_back(pick(*c));
    return array_of(values);
  };
  const py::tuple arrays = plot_arrays(curve.points);
  // Positional again, in the field order of OptimizedFront. The last array has its own length: if
  // 2 of 5 bounds could not be proven, the others hold 3 values and left_out holds 2.
  py::object front = result_type("OptimizedFront")(
      arrays[0], arrays[1], checks([](const PointCheck& c) { return c.exact_robustness; }),
      checks([](const PointCheck& c) { return c.exact_consistency; }),
      checks([](const PointCheck& c) { return c.proven_robustness->lo; }),
      checks([](const PointCheck& c) { return c.proven_robustness->hi; }),
      checks([](const PointCheck& c) { return c.proven_consistency->lo; }),
      checks([](const PointCheck& c) { return c.proven_consistency->hi; }),
      array_of(curve.left_out));
  for (const double left_out : curve.left_out) {
    // Formatted by Python, so the warning shows the bound as the caller would see it printed: 3.0
    // gives "3.0", and a longer value keeps its digits where std::to_string would stop at six
    // decimals.
    const std::string bound = py::str(py::float_(left_out));
    const std::string line = "optimized_front: R=" + bound +
                             ": no strategy found could be proven to keep its robustness at most "
                             "R; the value is left out (left_out lists it)";
    // As in warn_failed: a warning turned into an exception ends the loop and is raised instead of
    // returning the front.
    if (PyErr_WarnEx(PyExc_RuntimeWarning, line.c_str(), 1) != 0) throw py::error_already_set();
  }
  return front;
}

// Begins with a blank line, which separates the one-line summary that doc() puts in front from the
// shared text.
constexpr const char* kClosedFormFrontDoc = R"(

limit and step are the command line's --limit and --step (the loop above);
R, an increasing array of robustness bounds, traces the front at those
instead. Returns a Front(robustness, consistency) of arrays, increasing in R;
a refused argument raises ValueError naming it.)";

std::string doc(const char* first_line) { return std::string(first_line) + kClosedFormFrontDoc; }

}  // namespace

// Signature defaults are read from the core's request wherever it has one, so that Python and the
// core cannot drift apart. The step is the exception in kind: it comes from default_step, as it
// differs by family.
void bind_fronts(py::module_& m) {
  // The closed-form fronts of an R: the model's loop, or given bounds.
  struct ClosedFormFront {
    const char* function;
    const char* family;
    const char* first_line;
  };
  // A further closed-form family with a limit, a step and optional bounds needs just a row here.
  const ClosedFormFront closed_form_fronts[] = {
      {"deterministic_front", "deterministic",
       "The best deterministic strategies: R = 4 e^s for s = 0, step, ... <= ln(limit / 4)."},
      {"lower_bound_front", "lower-bound",
       "The closed-form lower bound on the consistency, for R = e, e + step, ... <= limit."},
      {"contiguous_front", "contiguous",
       "The contiguous strategies, for R = e, e + step, ... <= limit."},
  };
  for (const ClosedFormFront& front : closed_form_fronts) {
    // Copied out so that the lambda captures the pointer itself. The function lives as long as the
    // module, but the table and the loop variable end with this call; the string literal pointed
    // to does not.
    const char* family = front.family;
    m.def(
        front.function,
        [family](double limit, double step, const py::object& R) {
          return front_in_loop_or_at(family, limit, step, R);
        },
        "limit"_a = kDefaults.limit, "step"_a = default_step(family), py::kw_only(),
        "R"_a = py::none(), doc(front.first_line).c_str());
  }
  // Registered apart from the table because it takes neither a limit nor R: its loop runs over the
  // consistency, and the robustness is a result.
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
  // Everything is keyword-only. The names and defaults are matched to the parameters of
  // separated_front_arrays by position, so both lists must change together.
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
construction's exact ratio exceeds R (its gaps are tested with the model's
searches), the gap that lets it through, or the width of the bid after it,
is narrowed until the proven ratio is at most R at every target, and the
point's consistency is that of the strategy held; `tightened` gives how far
each point's gaps and widths moved in all (0 where built within R; None
with tighten=False or a module built without Arb). A point whose strategy
cannot be held fails (below), its warning saying why.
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

Returns a SeparatedFront of arrays, increasing in R. A point where the search
found no strategy within R (every parameter tried broke the bound, as at
R = e itself), or whose strategy could not be held to R, has failed True,
NaN for its consistency, parameters, checks and narrowing, and a
RuntimeWarning names the failed values.)");
  // R is required here and may be given by position. The grid, jobs, progress and cancel are
  // absent because there is one value to compute.
  m.def("separated_point", &separated_point_of, "R"_a, py::kw_only(), "k"_a = kDefaults.k,
        "sweeps"_a = kDefaults.sweeps, "precision"_a = kDefaults.precision,
        "value_eps"_a = kDefaults.value_eps, "width_eps"_a = kDefaults.width_eps,
        "verify"_a = false, "certify"_a = false, "tighten"_a = kDefaults.tighten,
        R"(The best tight separated strategy for one robustness bound R, as a SeparatedPoint.

The settings are separated_front's; a bound where the search finds no
strategy gives failed True, NaN values and a RuntimeWarning, as there.)");
  // Has no verify or certify switch: the checks and proven enclosures are part of the result at
  // every point.
  m.def("optimized_front", &optimized_front_arrays, py::kw_only(), "R"_a = py::none(),
        "log_R_from"_a = kDefaults.log_R_from, "log_R_to"_a = kDefaults.log_R_to,
        "step"_a = default_step("optimized"), "bids"_a = kDefaults.bids,
        "starts"_a = kDefaults.starts, "seed"_a = kDefaults.seed,
        "family"_a = kDefaults.family_start, "jobs"_a = py::none(), "progress"_a = py::none(),
        "cancel"_a = py::none(),
        R"(The best proven general strategies, one search per robustness bound (optimize).

R: an increasing array of robustness bounds, each above e and at most 100;
by default the command line's grid, R = e^r for r = log_R_from, log_R_from +
step, ... < log_R_to (log_R_from above 1). At each bound the search of
optimize runs with `bids` bids, `starts` seeded random starts (seed) and,
unless family is False, the tight separated point as a start; every point is
proven with Arb over every target, so the module must be built with it
(HAS_CERTIFIED). jobs, progress and cancel are separated_front's.

Returns an OptimizedFront of arrays, increasing in R: robustness (the bound)
and consistency, the exact robustness and consistency of each point's
strategy over every target, their proven enclosures (robustness_lo,
robustness_hi <= R; consistency_lo, consistency_hi), and left_out, the
bounds for which no strategy could be proven, which a RuntimeWarning names
and the other arrays leave out.)");
}

}  // namespace ratiolab::python
