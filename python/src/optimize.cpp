// The best proven general strategy for a robustness bound.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <ratiolab/optimize_request.hpp>

#include "bindings.hpp"
#include "model.hpp"
#include "requests.hpp"
#include "run.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace ratiolab::python {

namespace {

// Runs the core's search for one robustness bound and hands the best proven strategy to Python as
// a dict. The arguments become an OptimizeRequest, which is checked before any thread starts; the
// search then runs in the background, counting finished starts and polling for a stop. The Python
// objects are built afterwards on the calling thread.
py::tuple enclosure(const Enclosure& e) { return py::make_tuple(e.lo, e.hi); }

py::dict optimize(double R, int bids, int starts, std::int64_t seed, bool family,
                  const py::object& progress, const py::object& cancel) {
  OptimizeRequest request;
  request.R = R;
  request.bids = bids;
  request.starts = starts;
  request.seed = seed_argument(seed);
  request.family_start = family;
  request.prover = module_prover();
  // Must precede search_start_count and the run, which both take the request as valid.
  raise_if(request.problem(), {});

  // Optional because there is no point until the background work assigns one. It is dereferenced
  // only after run_in_background has returned normally.
  std::optional<OptimizedPoint> point;
  run_in_background(
      search_start_count(request.search()),
      [&](Monitor& monitor) {
        SearchCallbacks callbacks;
        callbacks.on_start = [&monitor](std::size_t, StartKind,
                                        const std::optional<OptimizedStrategy>&) {
          monitor.finished_one();
        };
        callbacks.should_stop = [&monitor] { return monitor.stop_requested(); };
        point = run(request, callbacks);
      },
      RunControl{progress, cancel});

  const std::size_t m = point->strategy.bids.size();
  // One row per bid, width first and gap second. Two bids lie in memory as width 0, gap 0, width
  // 1, gap 1, which is what the indices 2 * i and 2 * i + 1 write.
  py::array_t<double> widths_and_gaps({static_cast<py::ssize_t>(m), py::ssize_t{2}});
  double* cell = widths_and_gaps.mutable_data();
  for (std::size_t i = 0; i < m; ++i) {
    cell[2 * i] = point->strategy.bids[i].width;
    cell[2 * i + 1] = point->strategy.bids[i].gap;
  }
  py::dict result;
  result["bound"] = point->bound;
  // The new handle passes to Python, which then owns it.
  result["sequence"] = py::cast(std::make_unique<SequenceHandle>(point->strategy.sequence()));
  result["bids"] = widths_and_gaps;
  result["consistency"] = point->consistency;
  result["robustness"] = point->robustness;
  result["consistency_enclosure"] = enclosure(point->proof.infimum);
  result["robustness_enclosure"] = enclosure(point->proof.supremum);
  result["tail_enclosure"] = enclosure(point->proof.tail);
  result["family_consistency"] =
      point->family ? py::object(py::float_(point->family->consistency)) : py::none();
  result["starts"] = point->starts;
  return result;
}

}  // namespace

void bind_optimize(py::module_& m) {
  // The request's defaults, also read by the Python wrapper's signature.
  const OptimizeRequest defaults;
  // Converted once to the signed type that optimize takes, and used for both the signature and the
  // dict below.
  const auto seed = static_cast<std::int64_t>(defaults.seed);
  m.def("_optimize", &optimize, "R"_a, "bids"_a = defaults.bids, py::kw_only(),
        "starts"_a = defaults.starts, "seed"_a = seed, "family"_a = defaults.family_start,
        "progress"_a = py::none(), "cancel"_a = py::none());
  m.attr("_OPTIMIZE_DEFAULTS") = py::dict("bids"_a = defaults.bids, "starts"_a = defaults.starts,
                                          "seed"_a = seed, "family"_a = defaults.family_start);
}

}  // namespace ratiolab::python
