#include "sequence_evaluation.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <ratiolab/eval_request.hpp>
#include <ratiolab/interval.hpp>
#include <ratiolab/plot.hpp>
#include <ratiolab/ratio_profile.hpp>
#include <ratiolab/sequence.hpp>
#ifdef RATIOLAB_PYTHON_CERTIFIED
#include <ratiolab/certified.hpp>
#endif

#include "arguments.hpp"
#include "requests.hpp"

namespace py = pybind11;

namespace ratiolab::python {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr const char* kNotEvaluable = "the ratio cannot be evaluated in double arithmetic";
constexpr const char* kNoCertifiedMessage =
    "certified enclosures need Arb, and this build of ratiolab was made without it";

// ratiolab.Extreme, made by add_extreme_type; kept for the life of the
// process, as the module is.
py::handle extreme_type;

// "[lower, upper]", the targets of a sequence.
std::string bounds_text(double lower, double upper) {
  return "[" + number_text(lower) + ", " + number_text(upper) + "]";
}

std::string bounds_text(const RatioProfile& p) {
  return bounds_text(p.lower_bound(), p.upper_bound());
}

// A value double arithmetic could not hold is a failure, never a result.
double require_finite_result(double target, double value) {
  if (!std::isfinite(value)) {
    throw py::value_error("the ratio at " + number_text(target) + " is " + number_text(value) +
                          ": " + kNotEvaluable);
  }
  return value;
}

// A range with the name a refusal gives it, and its upper-end flag.
struct NamedRange {
  double a;
  double b;
  bool try_upper_end;
  std::string name;
};

// The ranges asked for, each checked: finite ends, the lower first, within
// the sequence's targets. `given` holds the rows of where.ranges.
std::vector<NamedRange> resolve_ranges(const SequenceState& state, const RatioProfile& p,
                                       Side side, const RangeRequest& where,
                                       const std::vector<std::pair<double, double>>& given,
                                       bool try_upper_end) {
  std::vector<NamedRange> ranges;
  const char* none_reason = "none";
  if (where.single) {
    const auto [a, b] = *where.single;
    ranges.push_back({a, b, false, "range " + pair_text(a, b)});
  } else if (!where.ranges.is_none()) {
    for (std::size_t i = 0; i < given.size(); ++i) {
      const auto [a, b] = given[i];
      ranges.push_back({a, b, try_upper_end,
                        "ranges[" + std::to_string(i) + "] = " + pair_text(a, b)});
    }
  } else if (where.whole) {
    ranges.push_back({p.lower_bound(), p.upper_bound(), false, "the whole strategy"});
  } else {
    const bool robustness = side == Side::sup;
    const auto& own = robustness ? state.sequence().robustness_ranges
                                 : state.sequence().consistency_ranges;
    const std::string list = robustness ? "robustness_ranges" : "consistency_ranges";
    for (std::size_t i = 0; i < own.size(); ++i) {
      const Interval& r = own[i].first;
      ranges.push_back({r.lower, r.upper, own[i].second,
                        list + "[" + std::to_string(i) + "] = " + pair_text(r.lower, r.upper)});
    }
    none_reason = "none on the sequence";
  }
  if (ranges.empty()) refuse("ranges", "must hold at least one range", none_reason);
  for (const NamedRange& r : ranges) {
    if (!std::isfinite(r.a) || !std::isfinite(r.b)) {
      throw py::value_error(r.name + " must have finite ends");
    }
    if (!(r.a <= r.b)) throw py::value_error(r.name + " must have its lower end first");
    if (!(p.lower_bound() <= r.a && r.b <= p.upper_bound())) {
      throw py::value_error(r.name + " reaches outside the sequence's targets " + bounds_text(p));
    }
  }
  return ranges;
}

std::vector<std::pair<double, double>> given_rows(const RangeRequest& where) {
  if (where.single || where.ranges.is_none()) return {};
  return pairs_from(where.ranges, "ranges", true);
}

// Every target of a curve of num points over [from, to]: numpy.linspace's,
// every bid end and the first target above each point bid, sorted, each
// once. The point bids' positions in [from, to), where the ratio jumps up
// just above, go to `jumps`.
std::vector<double> curve_targets(const Sequence& s, double from, double to, std::size_t num,
                                  std::vector<double>& jumps) {
  std::vector<double> xs;
  xs.reserve(num + 3 * s.intervals.size());
  // numpy.linspace: i step + start, the last point stop itself.
  const double step = (to - from) / static_cast<double>(num - 1);
  for (std::size_t i = 0; i + 1 < num; ++i) xs.push_back(static_cast<double>(i) * step + from);
  xs.push_back(to);
  for (const Interval& iv : s.intervals) {
    for (const double end : {iv.lower, iv.upper}) {
      if (from <= end && end <= to) xs.push_back(end);
    }
    if (iv.deterministic && from <= iv.lower && iv.lower < to) {
      jumps.push_back(iv.lower);
      xs.push_back(std::nextafter(iv.lower, kInfinity));
    }
  }
  std::erase_if(xs, [&](double x) { return !(from <= x && x <= to); });
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(jumps.begin(), jumps.end());
  jumps.erase(std::unique(jumps.begin(), jumps.end()), jumps.end());
  return xs;
}

// The ratio at the targets, with a NaN row after each jump position.
Plot sampled_curve(const Sequence& s, const RatioProfile& p, double from, double to,
                   std::size_t num) {
  std::vector<double> jumps;
  const std::vector<double> xs = curve_targets(s, from, to, num, jumps);
  std::vector<std::pair<double, double>> points;
  points.reserve(xs.size() + jumps.size());
  auto jump = jumps.begin();
  for (const double x : xs) {
    points.emplace_back(x, require_finite_result(x, p.value(x)));
    if (jump != jumps.end() && *jump == x) {
      points.emplace_back(x, kNaN);
      ++jump;
    }
  }
  return Plot(std::move(points));
}

}  // namespace

py::object ratio(const SequenceHandle& h, const DoubleArray& x) {
  const auto n = static_cast<std::size_t>(x.size());
  py::array_t<double> result(std::vector<py::ssize_t>(x.shape(), x.shape() + x.ndim()));
  const double* in = x.data();
  double* out = result.mutable_data();
  const auto state = h.snapshot();
  std::size_t refused = n;
  double lower = 0;
  double upper = 0;
  {
    py::gil_scoped_release release;
    const RatioProfile& p = state->profile();
    lower = p.lower_bound();
    upper = p.upper_bound();
    for (std::size_t i = 0; i < n; ++i) {
      const double target = in[i];
      if (!(lower <= target && target <= upper)) {
        refused = i;
        break;
      }
      out[i] = p.value(target);
      if (!std::isfinite(out[i])) {
        refused = i;
        break;
      }
    }
  }
  if (refused < n) {
    const std::string element = element_name("x", x, refused);
    const double target = in[refused];
    if (std::isnan(target)) throw py::value_error(element + " is nan, not a target");
    if (lower <= target && target <= upper) require_finite_result(target, out[refused]);
    throw py::value_error(element + " = " + number_text(target) +
                          " lies outside the sequence's targets " + bounds_text(lower, upper));
  }
  if (x.ndim() == 0) return py::float_(out[0]);
  return result;
}

py::tuple curve(const SequenceHandle& h, std::optional<double> step, std::optional<double> start,
                std::optional<double> stop, std::optional<long long> num) {
  if (step && num) raise_refusal({"num", std::nullopt, "cannot be given with step"}, {});
  const auto most = static_cast<long long>(EvalRequest::kMostCurvePoints);
  if (num && (*num < 2 || *num > most)) {
    raise_refusal({"num", std::nullopt,
                   "must lie in [2, " + std::to_string(most) + "], got " + std::to_string(*num)},
                  {});
  }
  const auto state = h.snapshot();
  Plot plot;
  {
    py::gil_scoped_release release;
    const RatioProfile& p = state->profile();
    if (step) {
      // eval's curve: its checks of start, stop and step, and the model's samples.
      plot = refusing({}, [&] { return ratio_curve(state->sequence(), step, start, stop); });
    } else {
      // eval's checks of the ends.
      EvalRequest ends;
      ends.strategy = state->sequence();
      ends.curve = true;
      ends.start = start;
      ends.stop = stop;
      raise_if(ends.problem(), {});
      const auto points = num.value_or(static_cast<long long>(EvalRequest::kCurveSamples) + 1);
      plot = sampled_curve(state->sequence(), p, start.value_or(p.lower_bound()),
                           stop.value_or(p.upper_bound()), static_cast<std::size_t>(points));
    }
  }
  return plot_arrays(plot);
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
    std::vector<RangeEntry> entries;
    for (const NamedRange& r : resolve_ranges(*state, p, side, where, given, false)) {
      entries.emplace_back(Interval(r.a, r.b), false);
    }
    found = side == Side::sup ? p.sup(entries) : p.inf(entries);
    require_finite_result(found.target, found.value);
#ifdef RATIOLAB_PYTHON_CERTIFIED
    if (certified) {
      const Enclosure proven = side == Side::sup ? certified_sup(state->sequence(), entries)
                                                 : certified_inf(state->sequence(), entries);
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
  const RatioProfile& p = state->profile();
  const std::vector<NamedRange> ranges =
      resolve_ranges(*state, p, side, where, given, try_upper_end);
  Sequence work = state->sequence();  // its searches fill its caches
  std::optional<double> best;
  for (const NamedRange& r : ranges) {
    const double found = side == Side::sup ? work.find_maximum(r.a, r.b, eps, r.try_upper_end)
                                           : work.find_minimum(r.a, r.b, eps, r.try_upper_end);
    require_finite_result(r.a, found);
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
