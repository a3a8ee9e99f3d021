#include "sequence_evaluation.hpp"

#include <pybind11/numpy.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <ratiolab/eval_request.hpp>
#include <ratiolab/interval.hpp>
#include <ratiolab/plot.hpp>
#include <ratiolab/ratio_profile.hpp>
#include <ratiolab/sequence.hpp>
#include <ratiolab/strategy_rules.hpp>
#ifdef RATIOLAB_PYTHON_CERTIFIED
#include <ratiolab/certified.hpp>
#endif

#include "arguments.hpp"
#include "requests.hpp"

namespace py = pybind11;

namespace ratiolab::python {

namespace {

// The field of a single range (a, b) in a refusal, which names it so.
constexpr const char* kSingleRange = "range";
#ifndef RATIOLAB_PYTHON_CERTIFIED
constexpr const char* kNoCertifiedMessage =
    "certified enclosures need Arb, and this build of ratiolab was made without it";
#endif

// ratiolab.Extreme, made by add_extreme_type; kept for the life of the
// process, as the module is.
py::handle extreme_type;

// A value double arithmetic could not hold is a failure, never a result.
double require_finite_result(double target, double value) {
  if (!std::isfinite(value)) throw py::value_error(unfinite_ratio_text(target, value));
  return value;
}

// The ranges asked for, and the name a refusal gives the list: the given
// rows ("ranges"), the one range (a, b), the whole strategy, or the
// sequence's own list ("robustness_ranges", "consistency_ranges"), each
// with its upper-end flag (those given take try_upper_end).
struct ResolvedRanges {
  std::vector<RangeEntry> entries;
  std::string field;
};

ResolvedRanges resolve_ranges(const Sequence& s, Side side, const RangeRequest& where,
                              const std::vector<std::pair<double, double>>& given,
                              bool try_upper_end) {
  ResolvedRanges resolved;
  const auto add = [&](double a, double b, bool flag) {
    resolved.entries.emplace_back(Interval(a, b), flag);
  };
  if (where.single) {
    resolved.field = kSingleRange;
    add(where.single->first, where.single->second, false);
  } else if (!where.ranges.is_none()) {
    resolved.field = "ranges";
    for (const auto& [a, b] : given) add(a, b, try_upper_end);
  } else if (where.whole) {
    resolved.field = "ranges";
    add(s.lower_bound, s.upper_bound, false);
  } else {
    const bool robustness = side == Side::sup;
    resolved.field = robustness ? "robustness_ranges" : "consistency_ranges";
    resolved.entries = robustness ? s.robustness_ranges : s.consistency_ranges;
  }
  return resolved;
}

// eval's rules for the ranges of one extreme; a single range (a, b) is
// named as such.
void check_ranges(const Sequence& s, const ResolvedRanges& ranges) {
  std::vector<std::pair<double, double>> rows;
  rows.reserve(ranges.entries.size());
  for (const RangeEntry& r : ranges.entries) rows.emplace_back(r.first.lower, r.first.upper);
  constexpr ArgumentName kSingle[] = {{kSingleRange, "(a, b)", 0}};
  raise_if(extreme_ranges_problem(ranges.field, s, rows), kSingle);
}

std::vector<std::pair<double, double>> given_rows(const RangeRequest& where) {
  if (where.single || where.ranges.is_none()) return {};
  return pairs_from(where.ranges, "ranges", true);
}

}  // namespace

py::object ratio(const SequenceHandle& h, const DoubleArray& x) {
  const auto n = static_cast<std::size_t>(x.size());
  py::array_t<double> result(std::vector<py::ssize_t>(x.shape(), x.shape() + x.ndim()));
  const double* in = x.data();
  double* out = result.mutable_data();
  const auto state = h.snapshot();
  std::optional<std::string> refusal;
  std::size_t refused = 0;
  {
    py::gil_scoped_release release;
    const RatioProfile& p = state->profile();
    for (std::size_t i = 0; i < n && !refusal; ++i) {
      refused = i;
      // eval's rule for its targets, then the ratio, which must be a number.
      refusal = target_problem(state->sequence(), in[i]);
      if (refusal) break;
      out[i] = p.value(in[i]);
      if (!std::isfinite(out[i])) refusal = unfinite_ratio_text(in[i], out[i]);
    }
  }
  if (refusal) throw py::value_error(element_name("x", x, refused) + ": " + *refusal);
  if (x.ndim() == 0) return py::float_(out[0]);
  return result;
}

py::tuple curve(const SequenceHandle& h, std::optional<double> step, std::optional<double> start,
                std::optional<double> stop, std::optional<long long> num) {
  const auto state = h.snapshot();
  RatioCurve curve;
  {
    py::gil_scoped_release release;
    const RatioProfile& p = state->profile();
    // eval's curve: by step the model's samples, else num targets with the
    // bid ends and the jumps listed; eval's rules for all four.
    EvalRequest request;
    request.strategy = state->sequence();
    request.curve = true;
    request.step = step;
    request.start = start;
    request.stop = stop;
    request.num = step || num ? num : std::optional<long long>(EvalRequest::kDefaultCurveNum);
    curve = refusing({}, [&] { return ratio_curve(request, p); });
  }
  return curve_arrays(curve.points, curve.breaks);
}

py::object exact_extreme(const SequenceHandle& h, Side side, const RangeRequest& where,
                         bool certified) {
#ifndef RATIOLAB_PYTHON_CERTIFIED
  if (certified) {
    PyErr_SetString(PyExc_NotImplementedError, kNoCertifiedMessage);
    throw py::error_already_set();
  }
#endif
  const std::vector<std::pair<double, double>> given = given_rows(where);
  const auto state = h.snapshot();
  Extreme found{};
  std::optional<std::pair<double, double>> enclosure;
  {
    py::gil_scoped_release release;
    const RatioProfile& p = state->profile();
    const Sequence& s = state->sequence();
    ResolvedRanges ranges = resolve_ranges(s, side, where, given, false);
    check_ranges(s, ranges);
    for (RangeEntry& r : ranges.entries) r.second = false;  // no search: no upper-end test
    // The extremes eval gives as exact: within 4 ulps with Arb, at the cost
    // of the range's pieces with the snapshot's cost enclosures.
#ifdef RATIOLAB_PYTHON_CERTIFIED
    const CostEnclosures* costs = &state->cost_enclosures();
    found = side == Side::sup ? guaranteed_sup(p, ranges.entries, costs)
                              : guaranteed_inf(p, ranges.entries, costs);
#else
    found = side == Side::sup ? p.sup(ranges.entries) : p.inf(ranges.entries);
#endif
    require_finite_result(found.target, found.value);
#ifdef RATIOLAB_PYTHON_CERTIFIED
    if (certified) {
      const Enclosure proven = side == Side::sup ? certified_sup(s, ranges.entries)
                                                 : certified_inf(s, ranges.entries);
      enclosure = std::make_pair(proven.lo, proven.hi);
    }
#endif
  }
  return extreme_type(found.value, found.target, found.attained, found.error,
                      enclosure ? py::object(py::make_tuple(enclosure->first, enclosure->second))
                                : py::object(py::none()));
}

double searched_extreme(const SequenceHandle& h, Side side, const RangeRequest& where,
                        double eps, bool try_upper_end) {
  const std::vector<std::pair<double, double>> given = given_rows(where);
  const auto state = h.snapshot();
  py::gil_scoped_release release;
  state->profile();  // the strategy's rules first
  const ResolvedRanges ranges =
      resolve_ranges(state->sequence(), side, where, given, try_upper_end);
  check_ranges(state->sequence(), ranges);
  Sequence work = state->sequence();  // its searches fill its caches
  std::optional<double> best;
  for (const auto& [range, upper_end] : ranges.entries) {
    const double a = range.lower;
    const double b = range.upper;
    const double found = side == Side::sup ? work.find_maximum(a, b, eps, upper_end)
                                           : work.find_minimum(a, b, eps, upper_end);
    require_finite_result(a, found);
    if (!best || (side == Side::sup ? found > *best : *best > found)) best = found;
  }
  return *best;
}

void add_extreme_type(py::module_& m) {
  const py::object builtins = py::module_::import("builtins");
  const py::object typing = py::module_::import("typing");
  const py::object real = builtins.attr("float");
  const py::object enclosure_type =
      typing.attr("Optional")[typing.attr("Tuple")[py::make_tuple(real, real)]];
  py::object type = py::module_::import("collections")
                        .attr("namedtuple")("Extreme",
                                            py::make_tuple("value", "target", "attained", "error",
                                                           "enclosure"),
                                            py::arg("defaults") = py::make_tuple(py::none()),
                                            py::arg("module") = "ratiolab");
  py::dict annotations;
  annotations["value"] = real;
  annotations["target"] = real;
  annotations["attained"] = builtins.attr("bool");
  annotations["error"] = real;
  annotations["enclosure"] = enclosure_type;
  type.attr("__annotations__") = annotations;
  type.attr("__doc__") = R"(The exact supremum or infimum of the ratio on a range, a named tuple.

value: the extreme. target: where it is reached. attained: True when the
ratio at target is value; False when value is only approached by the targets
just above target (the ratio jumps up just above a point bid). error: bound on
the rounding error of value against the mathematical ratio. enclosure:
(lo, hi) proven to hold the mathematical extreme when asked for with
certified=True, else None.)";
  m.attr("Extreme") = type;
  extreme_type = type.release();
}

}  // namespace ratiolab::python
