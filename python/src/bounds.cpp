// Proven lower bounds on consistency, as the core's BoundRequest computes
// them: over a robustness bound or an array of them, the keyword defaults
// the request's, the result a ConsistencyLowerBound of the shape of R.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "bindings.hpp"

#ifdef RATIOLAB_PYTHON_BOUNDS
#include <ratiolab/bound_request.hpp>

#include "arrays.hpp"
#include "requests.hpp"
#include "run.hpp"
#endif

namespace py = pybind11;
using namespace pybind11::literals;

namespace ratiolab::python {

namespace {

constexpr const char* kDoc =
    R"(Proven lower bounds on the consistency of every strategy of robustness R.

Every randomized strategy (any distribution over increasing bid sequences)
whose ratio is at most R at every target of the window [-below, above]
around the target where its consistency is measured has consistency at
least `bound`: the dual of an LP over cells of targets, proven in ball
arithmetic and rounded down (docs/bounds.md; `ratiolab bound` computes the
same, to the bit).

R: a bound in [e, 1e6], or an array of them; the fields of the result have its
    shape (floats for a float).
The LP's cells are `cell` wide on [-fine_below, fine_above] around the
target 0, then each `growth` times as wide as the one before up to
`widest`; it starts with the steps between bids at most ln R + gap apart and
takes in longer ones the proof asks for, in at most `rounds` solves; ln R +
gap is at most 20 (longer steps cost the solver its precision). A few
seconds per R at the defaults.

jobs: threads computing the values (None: the online processors); the
    results are the same for any number.
progress: called as progress(done, total) after each value, on the calling
    thread; an error it raises stops the run and is raised.
cancel: a threading.Event, or a callable returning True, checked while the
    run goes on (also inside a solve); once set the run stops and raises
    ratiolab.Cancelled. Ctrl-C stops it with KeyboardInterrupt.

Returns a ConsistencyLowerBound(robustness, bound, solver_value,
proof_width): the proven bound, the LP's own optimum and their difference,
what the proof gives away (below 1e-8 at the defaults).)";

#ifdef RATIOLAB_PYTHON_BOUNDS

// bind_bounds reads the keyword defaults from here, so a change to the initial values in
// BoundOptions reaches Python without an edit there.
const BoundOptions kDefaults;

py::object lower_bound_of(const py::object& R, const BoundOptions& options, std::optional<int> jobs,
                          const py::object& progress, const py::object& cancel) {
  // ensure gives an empty handle instead of raising, hence the test below. C order is what lets
  // the flat pointer stand for the elements in index order.
  const DoubleArray values = DoubleArray::ensure(R);
  if (!values) throw py::type_error("R must be a number or an array of numbers");
  BoundRequest request;
  // A copy, so the run reads no numpy memory. For R of shape (2, 3) the six values lie row by row,
  // element (1, 0) at index 3.
  request.R.assign(values.data(), values.data() + values.size());
  request.options = options;
  request.jobs = jobs;
  raise_if(request.problem(), {});
  // The callable below fills this by reference and reads request the same way, so both must
  // outlive the run, and points is read only after run_in_background returns.
  std::vector<BoundPoint> points;
  run_in_background(
      request.R.size(),
      [&](Monitor& monitor) {
        BoundRunCallbacks callbacks;
        // Progress needs just the count, so the index and the value of the point are ignored.
        callbacks.on_point = [&monitor](std::size_t, const BoundPoint&) { monitor.finished_one(); };
        callbacks.should_stop = [&monitor] { return monitor.stop_requested(); };
        points = run(request, callbacks);
      },
      RunControl{progress, cancel});
  // A scalar R converts to an array of no dimensions with one element, so it has exactly one
  // point.
  if (values.ndim() == 0) {
    const ConsistencyBound& b = points.at(0).bound;
    return result_type("ConsistencyLowerBound")(b.R, b.bound, b.solver_value, b.proof_gap());
  }
  const std::vector<py::ssize_t> shape(values.shape(), values.shape() + values.ndim());
  py::array_t<double> bound(shape);
  py::array_t<double> solver(shape);
  py::array_t<double> width(shape);
  // Point i answers request.R[i]. The new arrays are C-ordered like values, so the flat index
  // lands on the same element: 4 in shape (2, 3) is (1, 1).
  for (std::size_t i = 0; i < points.size(); ++i) {
    const ConsistencyBound& b = points[i].bound;
    bound.mutable_data()[i] = b.bound;
    solver.mutable_data()[i] = b.solver_value;
    width.mutable_data()[i] = b.proof_gap();
  }
  return result_type("ConsistencyLowerBound")(py::array_t<double>(values), bound, solver, width);
}

#endif

}  // namespace

void bind_bounds(py::module_& m) {
#ifdef RATIOLAB_PYTHON_BOUNDS
  m.attr("HAS_BOUNDS") = true;
  m.def(
      "consistency_lower_bound",
      [](const py::object& R, double cell, double fine_below, double fine_above, double growth,
         double widest, double below, double above, double gap, int rounds, std::optional<int> jobs,
         const py::object& progress, const py::object& cancel) {
        // Filled by position: the order must be that of the members of BoundOptions. Eight of the
        // nine values are doubles, so a swapped pair would still compile.
        const BoundOptions options{cell,  fine_below, fine_above, growth, widest,
                                   below, above,      gap,        rounds};
        return lower_bound_of(R, options, jobs, progress, cancel);
      },
      "R"_a, py::kw_only(), "cell"_a = kDefaults.cell, "fine_below"_a = kDefaults.fine_below,
      "fine_above"_a = kDefaults.fine_above, "growth"_a = kDefaults.growth,
      "widest"_a = kDefaults.widest, "below"_a = kDefaults.below, "above"_a = kDefaults.above,
      "gap"_a = kDefaults.gap, "rounds"_a = kDefaults.rounds, "jobs"_a = py::none(),
      "progress"_a = py::none(), "cancel"_a = py::none(), kDoc);
#else
  m.attr("HAS_BOUNDS") = false;
  m.def(
      "consistency_lower_bound",
      [](const py::args&, const py::kwargs&) -> py::object {
        throw std::runtime_error(
            "consistency_lower_bound needs the CLP and Arb libraries, and this module was built "
            "without them (scripts/install-deps.sh installs them)");
      },
      kDoc);
#endif
}

}  // namespace ratiolab::python
