// Interval and Sequence: building, the ratio over arrays of targets, the
// ratio curve, robustness and consistency on ranges.

#include "model.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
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
#include "arrays.hpp"
#include "bindings.hpp"
#include "requests.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace ratiolab::python {

namespace {

// Default tolerance of the range searches: eval's.
const double kSearchEps = EvalRequest{}.eps;

constexpr const char* kSearchMethod = "search";
constexpr const char* kExactMethod = "exact";
constexpr const char* kNoCertifiedMessage =
    "certified enclosures need Arb, and this build of ratiolab was made without it";

Interval checked_interval(double a, double b) {
  require_finite("a", a);
  require_finite("b", b);
  if (!(b >= a)) refuse("b", "must be at least a (" + number_text(a) + ")", b);
  return Interval(a, b);
}

std::string interval_text(const Interval& iv) {
  // Appended piece by piece: g++ 12 misreads "(" + std::string&& as an
  // overlapping copy (-Wrestrict).
  std::string text(1, '(');
  text += number_text(iv.lower);
  text += ", ";
  text += number_text(iv.upper);
  text += ')';
  return text;
}

DoubleArray as_array(py::handle object, const char* name) {
  DoubleArray a = DoubleArray::ensure(object);
  if (!a) throw py::type_error(std::string(name) + " must be an array of numbers");
  return a;
}

// An (n, 2) array of rows of doubles, or a single pair when `single` allows it.
std::vector<std::pair<double, double>> pairs_from(py::handle object, const char* name,
                                                  bool single) {
  const DoubleArray a = as_array(object, name);
  const bool one = single && a.ndim() == 1 && a.shape(0) == 2;
  if (!one && (a.ndim() != 2 || a.shape(1) != 2)) {
    std::string shape = "(";
    for (py::ssize_t d = 0; d < a.ndim(); ++d) {
      shape += (d > 0 ? ", " : "") + std::to_string(a.shape(d));
    }
    shape += a.ndim() == 1 ? ",)" : ")";
    refuse(name,
           std::string("must be an (n, 2) array of (lower, upper) rows") +
               (single ? " or one (lower, upper) pair" : ""),
           "shape " + shape);
  }
  const double* data = a.data();
  const std::size_t rows = one ? 1 : static_cast<std::size_t>(a.shape(0));
  std::vector<std::pair<double, double>> result;
  result.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) result.emplace_back(data[2 * i], data[2 * i + 1]);
  return result;
}

std::unique_ptr<SequenceHandle> sequence_from(const std::vector<Interval>& intervals) {
  Sequence s;
  for (std::size_t i = 0; i < intervals.size(); ++i) {
    const Interval& iv = intervals[i];
    try {
      s.add_interval(iv);
    } catch (const std::invalid_argument&) {
      refuse("intervals[" + std::to_string(i) + "]",
             "must start at or after the end of intervals[" + std::to_string(i - 1) + "] (" +
                 number_text(intervals[i - 1].upper) + ")",
             interval_text(iv));
    }
  }
  return std::make_unique<SequenceHandle>(std::move(s));
}

py::array_t<double> rows_array(const std::vector<std::pair<double, double>>& rows) {
  py::array_t<double> a({static_cast<py::ssize_t>(rows.size()), py::ssize_t{2}});
  double* out = a.mutable_data();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out[2 * i] = rows[i].first;
    out[2 * i + 1] = rows[i].second;
  }
  return a;
}

std::vector<std::pair<double, double>> interval_rows(const std::vector<Interval>& intervals) {
  std::vector<std::pair<double, double>> rows;
  rows.reserve(intervals.size());
  for (const Interval& iv : intervals) rows.emplace_back(iv.lower, iv.upper);
  return rows;
}

std::vector<std::pair<double, double>> range_rows(const std::vector<RangeEntry>& ranges) {
  std::vector<std::pair<double, double>> rows;
  rows.reserve(ranges.size());
  for (const RangeEntry& r : ranges) rows.emplace_back(r.first.lower, r.first.upper);
  return rows;
}

void require_method(const std::string& method) {
  if (method != kSearchMethod && method != kExactMethod) {
    refuse("method", "must be \"exact\" or \"search\"", "\"" + method + "\"");
  }
}

// A failed evaluation at a target: the library's error, and whether the
// target lay outside the sequence's bounds (the error the caller can fix).
struct Failure {
  std::size_t index = 0;
  std::exception_ptr error;
  bool outside = false;
  double lower = 0;
  double upper = 0;
};

[[noreturn]] void raise_outside(const std::string& element, double value, const Failure& f) {
  throw py::value_error(element + " = " + number_text(value) +
                        " lies outside the sequence's targets [" + number_text(f.lower) + ", " +
                        number_text(f.upper) + "]");
}

py::object ratio(SequenceHandle& h, const DoubleArray& x) {
  const auto n = static_cast<std::size_t>(x.size());
  py::array_t<double> result(std::vector<py::ssize_t>(x.shape(), x.shape() + x.ndim()));
  const double* in = x.data();
  double* out = result.mutable_data();
  const std::optional<Failure> failure = h.locked([&](Sequence& s) -> std::optional<Failure> {
    for (std::size_t i = 0; i < n; ++i) {
      try {
        out[i] = s.compute_ratio(in[i]);
      } catch (...) {
        return Failure{i, std::current_exception(), s.lower_bound > in[i] || in[i] > s.upper_bound,
                       s.lower_bound, s.upper_bound};
      }
    }
    return std::nullopt;
  });
  if (failure) {
    if (failure->outside) raise_outside(element_name("x", x, failure->index), in[failure->index], *failure);
    std::rethrow_exception(failure->error);
  }
  if (x.ndim() == 0) return py::float_(out[0]);
  return result;
}

py::tuple curve(SequenceHandle& h, std::optional<double> step, std::optional<double> start,
                std::optional<double> stop) {
  // The curve of eval's request: its default step, ends and caps.
  const Plot plot = refusing({}, [&] {
    return h.locked([&](Sequence& s) { return ratio_curve(s, step, start, stop); });
  });
  return plot_arrays(plot);
}

enum class Extreme { maximum, minimum };

// The exact supremum (infimum) of the ratio, where it is reached, and with
// `certified` its proven enclosure.
struct ExactExtreme {
  double value = 0;
  double target = 0;
  bool attained = true;
  double error = 0;
  std::optional<std::pair<double, double>> enclosure;
};

// A range refused by the profile, with the bounds to name in the message.
struct RangeFault {
  std::size_t index = 0;
  double lower = 0;
  double upper = 0;
};

// The exact extreme over the given ranges: `ranges` as robustness_on takes
// them (None: the sequence's own robustness or consistency ranges), or a
// single range (a, b) when `single` holds it.
ExactExtreme exact_extreme(SequenceHandle& h, Extreme which, const py::object& ranges,
                           std::optional<std::pair<double, double>> single, bool certify) {
#ifndef RATIOLAB_PYTHON_CERTIFIED
  if (certify) {
    PyErr_SetString(PyExc_NotImplementedError, kNoCertifiedMessage);
    throw py::error_already_set();
  }
#endif
  std::vector<std::pair<double, double>> given;
  const bool own = !single && ranges.is_none();
  if (single) {
    given.push_back(*single);
  } else if (!own) {
    given = pairs_from(ranges, "ranges", true);
  }
  std::optional<RangeFault> fault;
  const std::optional<ExactExtreme> result =
      h.locked([&](Sequence& s) -> std::optional<ExactExtreme> {
        if (own) {
          given = range_rows(which == Extreme::maximum ? s.robustness_ranges
                                                       : s.consistency_ranges);
        }
        if (given.empty()) return std::nullopt;
        const RatioProfile profile(s);
        std::vector<RangeEntry> entries;
        for (std::size_t i = 0; i < given.size(); ++i) {
          const auto [a, b] = given[i];
          if (!(profile.lower_bound() <= a && a <= b && b <= profile.upper_bound())) {
            fault = RangeFault{i, profile.lower_bound(), profile.upper_bound()};
            return std::nullopt;
          }
          entries.emplace_back(Interval(a, b), false);
        }
        const ratiolab::Extreme e =
            which == Extreme::maximum ? profile.sup(entries) : profile.inf(entries);
        ExactExtreme out{e.value, e.target, e.attained, e.error, std::nullopt};
#ifdef RATIOLAB_PYTHON_CERTIFIED
        if (certify) {
          const Enclosure proven = which == Extreme::maximum ? certified_sup(s, entries)
                                                             : certified_inf(s, entries);
          out.enclosure = std::make_pair(proven.lo, proven.hi);
        }
#endif
        return out;
      });
  if (fault) {
    const auto [a, b] = given[fault->index];
    const std::string range = "(" + number_text(a) + ", " + number_text(b) + ")";
    const std::string name =
        single ? "range " + range : "ranges[" + std::to_string(fault->index) + "] = " + range;
    if (!(a <= b)) throw py::value_error(name + " must have its lower end first");
    throw py::value_error(name + " reaches outside the sequence's targets [" +
                          number_text(fault->lower) + ", " + number_text(fault->upper) + "]");
  }
  if (!result) {
    refuse("ranges", "must hold at least one range", own ? "none on the sequence" : "none");
  }
  return *result;
}

// The largest (smallest) ratio found on the given ranges, or on the
// sequence's own robustness (consistency) ranges when none are given.
double extreme_on(SequenceHandle& h, Extreme which, const py::object& ranges, double eps,
                  bool try_upper_end, const std::string& method) {
  require_method(method);
  if (method == kExactMethod) return exact_extreme(h, which, ranges, std::nullopt, false).value;
  std::vector<std::pair<double, double>> given;
  const bool own = ranges.is_none();
  if (!own) given = pairs_from(ranges, "ranges", true);
  std::vector<bool> flags;
  std::size_t failed_index = 0;
  std::optional<Failure> failure;
  const std::optional<double> best = h.locked([&](Sequence& s) -> std::optional<double> {
    if (own) {
      const auto& list = which == Extreme::maximum ? s.robustness_ranges : s.consistency_ranges;
      given = range_rows(list);
      for (const RangeEntry& r : list) flags.push_back(r.second);
    } else {
      flags.assign(given.size(), try_upper_end);
    }
    std::optional<double> result;
    for (std::size_t i = 0; i < given.size(); ++i) {
      const auto [a, b] = given[i];
      double r = 0;
      try {
        r = which == Extreme::maximum ? s.find_maximum(a, b, eps, flags[i])
                                      : s.find_minimum(a, b, eps, flags[i]);
      } catch (...) {
        failed_index = i;
        failure = Failure{i, std::current_exception(),
                          s.lower_bound > a || b > s.upper_bound || s.lower_bound > b ||
                              a > s.upper_bound,
                          s.lower_bound, s.upper_bound};
        return std::nullopt;
      }
      if (!result || (which == Extreme::maximum ? r > *result : *result > r)) result = r;
    }
    return result;
  });
  if (failure) {
    if (failure->outside && eps > 0) {
      const auto [a, b] = given[failed_index];
      throw py::value_error("ranges[" + std::to_string(failed_index) + "] = (" + number_text(a) +
                            ", " + number_text(b) + ") reaches outside the sequence's targets [" +
                            number_text(failure->lower) + ", " + number_text(failure->upper) +
                            "]");
    }
    std::rethrow_exception(failure->error);
  }
  if (!best) {
    refuse("ranges", "must hold at least one range", own ? "none on the sequence" : "none");
  }
  return *best;
}

}  // namespace

void bind_model(py::module_& m) {
  py::class_<ExactExtreme>(m, "Extreme", R"(The exact supremum or infimum of the ratio on a range.

value: the extreme. target: where it is reached. attained: True when the
ratio at target is value; False when value is only approached by the targets
just above target (the ratio jumps up just above a point bid). error: bound on
the rounding error of value against the mathematical ratio (+inf when the
ratio is). enclosure: (lo, hi) proven to hold the mathematical extreme when
asked for with certified=True, else None. Unpacks as
(value, target, attained, error).)")
      .def_readonly("value", &ExactExtreme::value)
      .def_readonly("target", &ExactExtreme::target)
      .def_readonly("attained", &ExactExtreme::attained)
      .def_readonly("error", &ExactExtreme::error)
      .def_readonly("enclosure", &ExactExtreme::enclosure)
      .def("__iter__",
           [](const ExactExtreme& e) {
             return py::iter(py::make_tuple(e.value, e.target, e.attained, e.error));
           })
      .def("__repr__", [](const ExactExtreme& e) {
        std::string text = "Extreme(value=" + number_text(e.value) +
                           ", target=" + number_text(e.target) +
                           ", attained=" + (e.attained ? "True" : "False") +
                           ", error=" + number_text(e.error);
        if (e.enclosure) {
          text += ", enclosure=(" + number_text(e.enclosure->first) + ", " +
                  number_text(e.enclosure->second) + ")";
        }
        return text + ")";
      });
  m.attr("HAS_CERTIFIED") =
#ifdef RATIOLAB_PYTHON_CERTIFIED
      true;
#else
      false;
#endif

  py::class_<Interval>(m, "Interval", R"(One bid on the logarithmic scale.

A bid at position t costs e^t. A randomized bid lies uniformly in
[lower, upper]; a deterministic bid has lower == upper.)")
      .def(py::init(&checked_interval), "a"_a, "b"_a,
           "Randomized bid over [a, b] (deterministic when a == b); finite, a <= b.")
      .def(py::init([](double x) { return checked_interval(x, x); }), "x"_a,
           "Deterministic bid at x.")
      .def_readonly("lower", &Interval::lower, "Lower end of the bid.")
      .def_readonly("upper", &Interval::upper, "Upper end of the bid.")
      .def_readonly("deterministic", &Interval::deterministic, "Whether lower == upper.")
      .def(
          "integral", [](const Interval& iv, double a, double b) { return iv.integral(a, b); },
          "a"_a, "b"_a, "Expected cost of the bid over the levels from a to b.")
      .def("total_cost", &Interval::total_cost, "Expected cost of the whole bid.")
      .def("stochastic_limit", &Interval::stochastic_limit, "x"_a,
           "Level below which the bid fails to reach target x.")
      .def("__eq__",
           [](const Interval& a, const Interval& b) {
             return a.lower == b.lower && a.upper == b.upper;
           })
      .def("__repr__", [](const Interval& iv) { return "Interval" + interval_text(iv); });

  py::class_<SequenceHandle>(m, "Sequence", R"(A bidding strategy.

Non-overlapping intervals in increasing order, preceded by an implicit
geometric run of copies of the first one. Built from a list of Interval, or
from an (n, 2) array (or list) of (lower, upper) rows. Its methods release the
GIL; one sequence may be shared between threads.)")
      .def(py::init([] { return std::make_unique<SequenceHandle>(); }), "An empty sequence.")
      .def(py::init(&sequence_from), "intervals"_a,
           "The sequence of the given intervals, each starting at or after the end of the one "
           "before.")
      .def(py::init([](const py::array_t<double, py::array::forcecast>& rows) {
             std::vector<Interval> intervals;
             for (const auto& [a, b] : pairs_from(rows, "intervals", false)) {
               intervals.push_back(checked_interval(a, b));
             }
             return sequence_from(intervals);
           }),
           "intervals"_a, "The sequence of the (lower, upper) rows of an (n, 2) array.")
      .def("__len__",
           [](SequenceHandle& h) { return h.locked([](Sequence& s) { return s.intervals.size(); }); })
      .def("__repr__",
           [](SequenceHandle& h) {
             const auto rows = h.locked([](Sequence& s) { return interval_rows(s.intervals); });
             std::string text = "Sequence([";
             for (std::size_t i = 0; i < rows.size(); ++i) {
               text += (i > 0 ? ", (" : "(") + number_text(rows[i].first) + ", " +
                       number_text(rows[i].second) + ")";
             }
             return text + "])";
           })
      .def_property_readonly(
          "intervals",
          [](SequenceHandle& h) {
            return rows_array(h.locked([](Sequence& s) { return interval_rows(s.intervals); }));
          },
          "The intervals as an (n, 2) array of (lower, upper) rows.")
      .def_property_readonly(
          "lower_bound",
          [](SequenceHandle& h) { return h.locked([](Sequence& s) { return s.lower_bound; }); },
          "Smallest target the ratio is defined at (NaN when empty).")
      .def_property_readonly(
          "upper_bound",
          [](SequenceHandle& h) { return h.locked([](Sequence& s) { return s.upper_bound; }); },
          "Largest target the ratio is defined at (NaN when empty).")
      .def_property_readonly(
          "robustness",
          [](SequenceHandle& h) {
            return h.locked([](Sequence& s) { return s.recorded_robustness(); });
          },
          "The robustness a construction recorded, or None.")
      .def_property_readonly(
          "consistency",
          [](SequenceHandle& h) {
            return h.locked([](Sequence& s) { return s.recorded_consistency(); });
          },
          "The consistency a construction recorded, or None.")
      .def_property_readonly(
          "robustness_ranges",
          [](SequenceHandle& h) {
            return rows_array(h.locked([](Sequence& s) { return range_rows(s.robustness_ranges); }));
          },
          "The target ranges a construction listed for robustness, an (n, 2) array.")
      .def_property_readonly(
          "consistency_ranges",
          [](SequenceHandle& h) {
            return rows_array(h.locked([](Sequence& s) { return range_rows(s.consistency_ranges); }));
          },
          "The target ranges a construction listed for consistency, an (n, 2) array.")
      .def(
          "add_interval",
          [](SequenceHandle& h, const Interval& iv) {
            h.locked([&](Sequence& s) {
              const double last_end = s.intervals.empty() ? 0 : s.intervals.back().upper;
              try {
                s.add_interval(iv);
                return;
              } catch (const std::invalid_argument&) {
              }
              throw std::invalid_argument("interval " + interval_text(iv) +
                                          " starts before the last interval ends (" +
                                          number_text(last_end) + ")");
            });
          },
          "interval"_a, "Appends an interval starting at or after the end of the last one.")
      .def(
          "extend_right",
          [](SequenceHandle& h) { h.locked([](Sequence& s) { s.extend_right(); }); },
          "Appends a copy of the last interval's width right after it (IndexError when empty).")
      .def(
          "extend_left",
          [](SequenceHandle& h) { h.locked([](Sequence& s) { s.extend_left(); }); },
          "Prepends an interval continuing the width and gap of the first two (IndexError when "
          "empty).")
      .def(
          "copy",
          [](SequenceHandle& h) {
            return std::make_unique<SequenceHandle>(h.locked([](Sequence& s) { return s.copy(); }));
          },
          "A fresh sequence with the same intervals (no ranges, no recorded values).")
      .def("ratio", &ratio, "x"_a,
           R"(The performance ratio at target x, element by element.

A float for a scalar x, an array of x's shape otherwise. A target outside
[lower_bound, upper_bound] raises ValueError naming it.)")
      .def("curve", &curve, "step"_a = py::none(), "start"_a = py::none(), "stop"_a = py::none(),
           R"(The ratio curve as arrays (x, ratio).

Samples start, start + step, ... below stop, then stop itself; start and stop
default to the sequence's bounds, step to a thousandth of the span.)")
      .def(
          "sup",
          [](SequenceHandle& h, double a, double b, bool certified) {
            return exact_extreme(h, Extreme::maximum, py::none(), std::make_pair(a, b), certified);
          },
          "a"_a, "b"_a, py::kw_only(), "certified"_a = false,
          R"(The supremum of the ratio over the targets [a, b], as an Extreme.

Exact: taken from the analytic pieces of the ratio between bid positions, with
no search and no tolerance, so it finds the highest tooth of the sawtooth
wherever it is. lower_bound <= a <= b <= upper_bound, else ValueError.
certified=True adds the proven enclosure (NotImplementedError when the
module was built without Arb; see HAS_CERTIFIED).)")
      .def(
          "sup",
          [](SequenceHandle& h, const py::object& ranges, bool certified) {
            return exact_extreme(h, Extreme::maximum, ranges, std::nullopt, certified);
          },
          "ranges"_a = py::none(), py::kw_only(), "certified"_a = false,
          "The largest supremum over the ranges: one (lower, upper) pair or an (n, 2) array; by "
          "default the sequence's own robustness ranges.")
      .def(
          "inf",
          [](SequenceHandle& h, double a, double b, bool certified) {
            return exact_extreme(h, Extreme::minimum, py::none(), std::make_pair(a, b), certified);
          },
          "a"_a, "b"_a, py::kw_only(), "certified"_a = false,
          R"(The infimum of the ratio over the targets [a, b], as an Extreme.

Exact, like sup. lower_bound <= a <= b <= upper_bound, else ValueError.
certified=True adds the proven enclosure.)")
      .def(
          "inf",
          [](SequenceHandle& h, const py::object& ranges, bool certified) {
            return exact_extreme(h, Extreme::minimum, ranges, std::nullopt, certified);
          },
          "ranges"_a = py::none(), py::kw_only(), "certified"_a = false,
          "The smallest infimum over the ranges: one (lower, upper) pair or an (n, 2) array; by "
          "default the sequence's own consistency ranges.")
      .def(
          "robustness_on",
          [](SequenceHandle& h, const py::object& ranges, double eps, const std::string& method) {
            return extreme_on(h, Extreme::maximum, ranges, eps, false, method);
          },
          "ranges"_a = py::none(), py::kw_only(), "eps"_a = kSearchEps, "method"_a = kSearchMethod,
          R"(The largest ratio found on the target ranges.

ranges is one (lower, upper) pair or an (n, 2) array; by default the
sequence's own robustness ranges. method "exact" (recommended) is the true
supremum, sup(ranges).value; eps plays no part. method "search" is the
ternary search of the library with tolerance eps, as the constructions use
it: it finds a local maximum, and on a range holding several teeth of the
sawtooth it may miss the highest. The sequence's recorded values are left as
they are.)")
      .def(
          "consistency_on",
          [](SequenceHandle& h, const py::object& ranges, double eps, bool try_upper_end,
             const std::string& method) {
            return extreme_on(h, Extreme::minimum, ranges, eps, try_upper_end, method);
          },
          "ranges"_a = py::none(), py::kw_only(), "eps"_a = kSearchEps, "try_upper_end"_a = false,
          "method"_a = kSearchMethod,
          R"(The smallest ratio found on the target ranges.

ranges is one (lower, upper) pair or an (n, 2) array; by default the
sequence's own consistency ranges, each with its own upper-end flag. method
"exact" (recommended) is the true infimum, inf(ranges).value; eps and
try_upper_end play no part. method "search" is the halving search of the
library with tolerance eps, as the constructions use it; with try_upper_end
it first tests whether the ratio still falls at a range's upper end. It finds
a local minimum and may miss the lowest. The sequence's recorded values are
left as they are.)");
}

}  // namespace ratiolab::python
