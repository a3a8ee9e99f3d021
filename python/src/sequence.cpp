// Interval, Extreme and Sequence: building, value semantics (equality,
// copies, pickling), strategy files, and the evaluations of sequence_evaluation.hpp.

#include "model.hpp"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <ratiolab/eval_request.hpp>
#include <ratiolab/interval.hpp>
#include <ratiolab/sequence.hpp>
#include <ratiolab/strategy_file.hpp>

#include "arguments.hpp"
#include "arrays.hpp"
#include "bindings.hpp"
#include "requests.hpp"
#include "sequence_evaluation.hpp"

namespace py = pybind11;
using namespace pybind11::literals;

namespace ratiolab::python {

namespace {

// Compared in extreme_on only after method_problem has passed the text; any other accepted method
// takes the exact path.
constexpr const char* kSearchMethod = "search";
// eval's defaults: the method and the searches' tolerance.
const EvalRequest kEvalDefaults;

// The first item of a pickled Sequence's state: the layout of what follows.
constexpr int kSequenceStateVersion = 1;
// The longest repr that lists every interval; a longer one shows the first
// and last few.
constexpr std::size_t kReprIntervals = 20;
constexpr std::size_t kReprEnds = 3;

// Both constructors of Interval, its unpickling and the ranges of a pickled Sequence come through
// here, so they share one rule: finite ends with b at or above a. Equal ends are allowed and make
// a point bid.
Interval checked_interval(double a, double b) {
  require_finite("a", a);
  require_finite("b", b);
  if (!(b >= a)) refuse("b", "must be at least a (" + number_text(a) + ")", b);
  return Interval(a, b);
}

std::string interval_text(const Interval& iv) { return pair_text(iv.lower, iv.upper); }

// A cost the double arithmetic could not hold is refused, not returned.
double finite_cost(double cost, const Interval& iv) {
  // Finite ends do not ensure a finite cost. A bid at t costs e^t, and e^710 is already above the
  // largest double (about 1.8e308), so a bid at 710 passes checked_interval and is caught here.
  if (!std::isfinite(cost)) {
    throw py::value_error("the cost of the bid " + interval_text(iv) + " is " +
                          number_text(cost) + ": it exceeds the range of doubles");
  }
  return cost;
}

// Builds the sequence in the order given, without sorting. Neighbours may touch: (0, 1) then (1,
// 2) is accepted, while (0, 1) then (0.5, 2) is refused as intervals[1]. An empty vector gives an
// empty sequence.
std::unique_ptr<SequenceHandle> sequence_from(const std::vector<Interval>& intervals) {
  Sequence s;
  for (std::size_t i = 0; i < intervals.size(); ++i) {
    const Interval& iv = intervals[i];
    // The test on i comes first because the first interval has no neighbour at i - 1.
    if (i > 0 && !(iv.lower >= intervals[i - 1].upper)) {
      refuse("intervals[" + std::to_string(i) + "]",
             "must start at or after the end of intervals[" + std::to_string(i - 1) + "] (" +
                 number_text(intervals[i - 1].upper) + ")",
             interval_text(iv));
    }
    s.add_interval(iv);
  }
  return std::make_unique<SequenceHandle>(std::move(s));
}

// Checks each row by itself, then leaves the order between rows to sequence_from. All rows are
// checked before any sequence is built. The name goes into the row's error text, so a bad third
// row reads "intervals[2]" from the constructor and "state intervals[2]" from unpickling.
std::unique_ptr<SequenceHandle> sequence_from_rows(py::handle rows, const char* name) {
  std::vector<Interval> intervals;
  const auto pairs = pairs_from(rows, name, false);
  intervals.reserve(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto [a, b] = pairs[i];
    // The finiteness tests catch NaN and infinities; a row such as (-inf, 0) would satisfy a <= b
    // on its own.
    if (!std::isfinite(a) || !std::isfinite(b) || !(a <= b)) {
      refuse(std::string(name) + "[" + std::to_string(i) + "]",
             "must be a finite (lower, upper) row with lower <= upper",
             pair_text(a, b));
    }
    intervals.emplace_back(a, b);
  }
  return sequence_from(intervals);
}

// Copies the ends out as plain pairs, the form rows_array takes, so the rows no longer depend on
// the vector they came from.
std::vector<std::pair<double, double>> interval_rows(const std::vector<Interval>& intervals) {
  std::vector<std::pair<double, double>> rows;
  rows.reserve(intervals.size());
  for (const Interval& iv : intervals) rows.emplace_back(iv.lower, iv.upper);
  return rows;
}

// Keeps only the ends and drops each range's flag. Code that has to rebuild the ranges must use
// ranges_state instead, which carries the flag along.
std::vector<std::pair<double, double>> range_rows(const std::vector<RangeEntry>& ranges) {
  std::vector<std::pair<double, double>> rows;
  rows.reserve(ranges.size());
  for (const RangeEntry& r : ranges) rows.emplace_back(r.first.lower, r.first.upper);
  return rows;
}

// An empty sequence has no meaningful bound, so the stored number is withheld; pybind11 turns the
// empty optional into None. Pass the value and the sequence from the same snapshot.
std::optional<double> bound(const Sequence& s, double value) {
  if (s.intervals.empty()) return std::nullopt;
  return value;
}

// Exact comparison with no tolerance. Interval's __hash__ is taken from the same two ends, and
// Python hashes 0.0 and -0.0 alike, so intervals that compare equal here also hash equally. A
// change to what is compared needs the same change in the hash.
bool same_ends(const Interval& a, const Interval& b) {
  return a.lower == b.lower && a.upper == b.upper;
}

// The flag counts too: two ranges with the same ends but different flags are not equal.
bool same_range(const RangeEntry& a, const RangeEntry& b) {
  return same_ends(a.first, b.first) && a.second == b.second;
}

// Equal intervals, range lists (with their flags) and recorded values.
bool same_sequence(const Sequence& a, const Sequence& b) {
  // Lists are compared position by position and must have the same length, so the same ranges
  // listed in another order make two sequences unequal. A field added to Sequence that belongs to
  // its value has to be added here and to the pickled state.
  return std::ranges::equal(a.intervals, b.intervals, same_ends) &&
         std::ranges::equal(a.robustness_ranges, b.robustness_ranges, same_range) &&
         std::ranges::equal(a.consistency_ranges, b.consistency_ranges, same_range) &&
         a.robustness == b.robustness && a.consistency == b.consistency;
}

std::string sequence_repr(const Sequence& s) {
  const std::size_t n = s.intervals.size();
  std::string text = "Sequence([";
  for (std::size_t i = 0; i < n; ++i) {
    // Jumps over the middle once. With 21 intervals the loop prints 0, 1 and 2, adds ", ..." at i
    // = 3, moves i to 18 and goes on with 18, 19 and 20. With 20 intervals the condition is never
    // met and the whole list is printed.
    if (n > kReprIntervals && i == kReprEnds) {
      text += ", ...";
      i = n - kReprEnds;
    }
    if (i > 0) text += ", ";
    text += interval_text(s.intervals[i]);
  }
  return text + "])";
}

// ---- pickling: (version, intervals, robustness ranges, consistency ranges,
// recorded robustness, recorded consistency), each range (lower, upper, flag).

py::list ranges_state(const std::vector<RangeEntry>& ranges) {
  // Unlike range_rows, this keeps the flag, since same_sequence compares it and a pickled copy
  // must equal its source.
  py::list out;
  for (const RangeEntry& r : ranges) out.append(py::make_tuple(r.first.lower, r.first.upper, r.second));
  return out;
}

std::vector<RangeEntry> ranges_from_state(const py::handle& object) {
  std::vector<RangeEntry> ranges;
  // Reads what ranges_state wrote. Each item must convert to two numbers and a bool, and its ends
  // pass the same check as a new Interval. No order between the ranges is asked for, unlike the
  // intervals of a sequence.
  for (const py::handle item : object) {
    const auto [a, b, flag] = item.cast<std::tuple<double, double, bool>>();
    ranges.emplace_back(checked_interval(a, b), flag);
  }
  return ranges;
}

py::tuple sequence_state(const SequenceHandle& h) {
  // All items are read from this one snapshot, so they belong to the same state of the sequence.
  // The local must stay in scope as long as s, which refers into it.
  const auto state = h.snapshot();
  const Sequence& s = state->sequence();
  return py::make_tuple(kSequenceStateVersion, rows_array(interval_rows(s.intervals)),
                        ranges_state(s.robustness_ranges), ranges_state(s.consistency_ranges),
                        s.robustness, s.consistency);
}

std::unique_ptr<SequenceHandle> sequence_from_state(const py::tuple& state) {
  // The size is tested first so that state[0] exists when it is read. If the tuple's layout
  // changes, kSequenceStateVersion must change with it; otherwise old data of the same length
  // would be read under the new meaning.
  if (state.size() != 6 || state[0].cast<int>() != kSequenceStateVersion) {
    throw py::value_error("state: is not the pickled state of a ratiolab.Sequence");
  }
  // The intervals go through the same checks and the same add_interval calls as rows given to the
  // constructor. The first handle is only a step on the way: its sequence is copied, given its
  // ranges and recorded values, and moved into the handle that is returned.
  auto handle = sequence_from_rows(state[1], "state intervals");
  Sequence s = handle->snapshot()->sequence();
  // Set after the intervals are in place, because sequence_from_rows builds a sequence from
  // intervals alone and knows nothing of the lists or recorded values.
  s.robustness_ranges = ranges_from_state(state[2]);
  s.consistency_ranges = ranges_from_state(state[3]);
  s.robustness = state[4].cast<double>();
  s.consistency = state[5].cast<double>();
  return std::make_unique<SequenceHandle>(std::move(s));
}

// ---- strategy files, through the core's reader and writer.

// A read error is an OSError; a refused text raises StrategyFileError.
template <class Read>
std::unique_ptr<SequenceHandle> read_with(Read read) {
  std::optional<Sequence> s;
  std::exception_ptr failure;
  {
    // The read runs without the GIL, so the callable must not touch Python objects. Whatever it
    // throws is held in failure until this block ends and the GIL is back, because the translation
    // below calls PyErr_SetString, which needs it.
    py::gil_scoped_release release;
    try {
      s = read();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) {
    try {
      // Handlers are tried in order, so a StrategyFileError leaves unchanged before the wider
      // runtime_error handler can turn it into an OSError. An exception that fits neither, such as
      // std::bad_alloc, passes on as it is.
      std::rethrow_exception(failure);
    } catch (const StrategyFileError&) {
      throw;
    } catch (const std::runtime_error& e) {
      PyErr_SetString(PyExc_OSError, e.what());
      throw py::error_already_set();
    }
  }
  // s holds a value here: either read() returned and filled it, or failure was set and the rethrow
  // above has already left the function.
  return std::make_unique<SequenceHandle>(std::move(*s));
}

// path as a file system path: a str, bytes or os.PathLike, never a number,
// which open() would take for a descriptor of the process (and close).
py::object file_path(const py::object& path) {
  return py::module_::import("os").attr("fspath")(path);
}

std::unique_ptr<SequenceHandle> read_file(const py::object& given) {
  // Opened by Python, for its errors (FileNotFoundError, IsADirectoryError,
  // ...) and path types; read by the core's reader, with its limits.
  const py::object path = file_path(given);
  // The reader wants the name as text, and the path may be bytes; fsdecode turns either form into
  // a str. The file itself is opened with the path as given.
  const std::string name = py::str(py::module_::import("os").attr("fsdecode")(path));
  py::object file = py::module_::import("io").attr("open")(path, "rb");
  // The descriptor belongs to the Python file object, so file must stay open until the reader has
  // finished. That is why the close comes after read_with on both ways out.
  const int fd = file.attr("fileno")().cast<int>();
  std::unique_ptr<SequenceHandle> result;
  try {
    result = read_with([&] { return read_strategy_descriptor(fd, name); });
  } catch (...) {
    // The file is closed at once rather than when the object is released, then the first error
    // goes on. A Python error has by now been moved into the C++ exception, so calling into Python
    // here does not disturb it.
    file.attr("close")();
    throw;
  }
  file.attr("close")();
  return result;
}

std::unique_ptr<SequenceHandle> read_text(const std::string& text) {
  // The text is already a C++ string, so the stream can be built and read while the GIL is
  // released. "text" stands where a file's name would be passed.
  return read_with([&] {
    std::istringstream in(text);
    return read_strategy(in, "text");
  });
}

std::string strategy_text_of(const SequenceHandle& h) {
  // The snapshot is taken while the GIL is held and declared before the release. Locals are
  // destroyed in reverse order, so the GIL is back before the snapshot is let go.
  const auto state = h.snapshot();
  py::gil_scoped_release release;
  return strategy_text(state->sequence());
}

void write_file(const SequenceHandle& h, const py::object& path) {
  // The text is made before the file is opened, because mode "w" empties an existing file at once.
  // If formatting fails, the old file is left as it was. The empty newline setting turns off
  // newline translation, so the text has the same line ends on every platform.
  const std::string text = strategy_text_of(h);
  py::object file = py::module_::import("io").attr("open")(file_path(path), "w",
                                                           "encoding"_a = "ascii", "newline"_a = "");
  try {
    file.attr("write")(text);
  } catch (...) {
    file.attr("close")();
    throw;
  }
  // Kept outside the try block: buffered text may reach the disk only now, and an error such as a
  // full disk must get to the caller without a second close.
  file.attr("close")();
}

// whole settles what None means for ranges. With true, used by sup and inf, it is the whole
// strategy; with false, used by robustness_on and consistency_on, it is the sequence's own listed
// ranges.
RangeRequest given_ranges(const py::object& ranges, bool whole) {
  RangeRequest where;
  where.ranges = ranges;
  where.whole = whole;
  return where;
}

// Carries the two numbers of sup(a, b) and inf(a, b) as a single pair and leaves ranges at its
// default.
RangeRequest one_range(double a, double b) {
  RangeRequest where;
  where.single = std::make_pair(a, b);
  return where;
}

// robustness_on and consistency_on: the exact extreme or the model's search,
// every argument checked by eval's rules whichever plays a part.
double extreme_on(const SequenceHandle& h, Side side, const py::object& ranges, double eps,
                  bool try_upper_end, const std::string& method) {
  // The method is checked before eps, so when both are wrong the error is about the method. An eps
  // that the rules refuse is refused for "exact" as well, though that path never passes it on.
  raise_if(method_problem(method), {});
  raise_if(search_eps_problem(eps), {});
  const RangeRequest where = given_ranges(ranges, false);
  if (method == kSearchMethod) return searched_extreme(h, side, where, eps, try_upper_end);
  // exact_extreme returns a Python Extreme object, of which only the value is wanted here; false
  // asks for no proven enclosure. try_upper_end plays no part on this path.
  return exact_extreme(h, side, where, false).attr("value").cast<double>();
}

// Goes through the handle's copy, which keeps the target ranges and recorded values.
// Sequence::copy, used by copy_intervals, drops them; the two must not be swapped.
std::unique_ptr<SequenceHandle> copy_of(const SequenceHandle& h) { return h.copy(); }

void bind_interval(py::module_& m) {
  // Python can read the fields but not set them, so an Interval's hash cannot change while it is a
  // dictionary key. Construction from one number passes it as both ends and so follows the same
  // checks as construction from two.
  py::class_<Interval>(m, "Interval", R"(One bid on the logarithmic scale.

A bid at position t costs e^t. A randomized bid lies uniformly in
[lower, upper]; a deterministic bid has lower == upper. A value: compared,
hashed and pickled by its ends.)")
      .def(py::init(&checked_interval), "a"_a, "b"_a,
           "Randomized bid over [a, b] (deterministic when a == b); finite, a <= b.")
      .def(py::init([](double x) { return checked_interval(x, x); }), "x"_a,
           "Deterministic bid at x.")
      .def_readonly("lower", &Interval::lower, "Lower end of the bid.")
      .def_readonly("upper", &Interval::upper, "Upper end of the bid.")
      .def_readonly("deterministic", &Interval::deterministic, "Whether lower == upper.")
      .def(
          "integral",
          [](const Interval& iv, double a, double b) {
            require_finite("a", a);
            require_finite("b", b);
            // The levels are finite by now, but the cost over them can still overflow, so the
            // result is checked as well.
            return finite_cost(iv.integral(a, b), iv);
          },
          "a"_a, "b"_a, "Expected cost of the bid over the levels from a to b.")
      .def(
          "total_cost", [](const Interval& iv) { return finite_cost(iv.total_cost(), iv); },
          "Expected cost of the whole bid.")
      .def(
          "stochastic_limit",
          [](const Interval& iv, double x) { return iv.stochastic_limit(require_finite("x", x)); },
          "x"_a, "Level below which the bid fails to reach target x.")
      // Before __eq__, which would otherwise make the type unhashable.
      .def("__hash__",
           [](const Interval& iv) { return py::hash(py::make_tuple(iv.lower, iv.upper)); })
      .def("__eq__", &same_ends, py::is_operator())
      .def("__repr__", [](const Interval& iv) { return "Interval" + interval_text(iv); })
      .def(py::pickle([](const Interval& iv) { return py::make_tuple(iv.lower, iv.upper); },
                      [](const py::tuple& t) {
                        // A pickled state is held to the same rules as constructor arguments, so
                        // unpickling cannot yield an Interval that Interval(a, b) would refuse.
                        return checked_interval(t[0].cast<double>(), t[1].cast<double>());
                      }));
}

void bind_sequence(py::module_& m) {
  // Built at run time so that the two limits in the text come from EvalRequest and follow it when
  // they change. The string only has to last until def returns, since pybind11 keeps its own copy
  // of a docstring.
  const std::string curve_doc =
      R"(The ratio curve as arrays (x, ratio), for plotting.

By default (or with num) num targets spread evenly over [start, stop], as
numpy.linspace spreads them ()" +
      std::to_string(EvalRequest::kDefaultCurveNum) +
      R"( by default), with every bid end among them;
the ratio jumps up just above each point bid, and there the arrays hold a row
(bid, nan) between the ratio at the bid and the ratio at the next double
above it, so that matplotlib draws the jump as a break. x never decreases.
With step, the model's samples start, start + step, ... below stop, then stop
itself (the samples of `ratiolab eval --curve --step`), with no break rows.
start and stop default to the sequence's bounds. eval's rules refuse the
arguments, num in [2, )" +
      std::to_string(EvalRequest::kMostCurvePoints) + "] among them.";
  // The order of overloads matters, as pybind11 tries them in the order they are defined. The list
  // of Interval comes before the rows, whose handle parameter accepts any object and would
  // otherwise take such lists too. An empty list therefore goes to sequence_from. A list of tuples
  // fails the first overload and falls through to the rows.
  py::class_<SequenceHandle>(m, "Sequence", R"(A bidding strategy.

Non-overlapping intervals in increasing order, preceded by an implicit
geometric run of copies of the first one. Built from a list of Interval, or
from an (n, 2) array (or list) of (lower, upper) rows; read from a strategy
file with Sequence.read or Sequence.loads.

A value: == compares the intervals, the target ranges a construction listed
and the values it recorded; copy.copy, copy.deepcopy and pickle keep all of
them. Iterating gives the intervals; numpy.asarray gives them as an (n, 2)
array.

Its methods release the GIL and hold no lock while they compute: one sequence
may be evaluated by many threads at once. The ratio profile (the analytic
pieces of the ratio) is built at the first evaluation and kept until the
sequence changes.)")
      .def(py::init([] { return std::make_unique<SequenceHandle>(); }), "An empty sequence.")
      .def(py::init(&sequence_from), "intervals"_a,
           "The sequence of the given intervals, each starting at or after the end of the one "
           "before.")
      .def(py::init([](const py::handle& rows) { return sequence_from_rows(rows, "intervals"); }),
           "intervals"_a, "The sequence of the (lower, upper) rows of an (n, 2) array.")
      .def_static("read", &read_file, "path"_a,
                  R"(The strategy in the file at path (a str or os.PathLike).

The strategy-file format of `ratiolab eval`: one interval per line, "lower
upper", one number for a point bid, or "[ lower - upper ]"; "#" starts a
comment. A refused text raises StrategyFileError (a ValueError) naming the
line; a file that cannot be read, OSError.)")
      .def_static("loads", &read_text, "text"_a,
                  "The strategy in text, in the format Sequence.read reads; StrategyFileError "
                  "(a ValueError) names the line of text it refuses.")
      .def("dumps", &strategy_text_of,
           R"(The strategy as text: one "[ lower - upper ]" line per interval.

Each end is the shortest text that reads back as the same double, the
interval lines `ratiolab build` writes, so loads(dumps()) gives the very same
intervals. The ranges and recorded values are not part of the format.)")
      .def("write", &write_file, "path"_a,
           "Writes dumps() to the file at path (a str or os.PathLike), replacing it.")
      .def("__len__", [](const SequenceHandle& h) { return h.snapshot()->sequence().intervals.size(); })
      .def("__iter__",
           [](const SequenceHandle& h) {
             // The intervals are copied into a list before the iterator is made, so calling
             // add_interval inside a Python loop does not alter what that loop yields. The
             // snapshot is named because the range-based loop below needs it alive until its end.
             const auto state = h.snapshot();
             py::list intervals;
             for (const Interval& iv : state->sequence().intervals) intervals.append(iv);
             return py::iter(intervals);
           })
      .def(
          "__getitem__",
          [](const SequenceHandle& h, py::ssize_t index) {
            const auto state = h.snapshot();
            const auto n = static_cast<py::ssize_t>(state->sequence().intervals.size());
            // Negative indexes count from the end as in a Python list. With 4 intervals, -1
            // becomes 3 and -4 becomes 0, while -5 becomes -1 and is refused. The error shows the
            // index as the caller gave it.
            const py::ssize_t at = index < 0 ? index + n : index;
            if (at < 0 || at >= n) {
              throw py::index_error("index: " + std::to_string(index) +
                                    " is out of range for a sequence of " + std::to_string(n) +
                                    " intervals");
            }
            // Returned by value, so the Interval handed to Python does not point into the
            // snapshot, and changing the sequence later leaves it as it is.
            return state->sequence().intervals[static_cast<std::size_t>(at)];
          },
          "index"_a)
      .def(
          "__array__",
          [](const SequenceHandle& h, const py::object& dtype, const py::object& /*copy*/) {
            // The copy argument is ignored: the rows are gathered afresh on each call, so the
            // array does not share memory with the sequence.
            py::object rows = rows_array(interval_rows(h.snapshot()->sequence().intervals));
            return dtype.is_none() ? rows : rows.attr("astype")(dtype);
          },
          "dtype"_a = py::none(), "copy"_a = py::none())
      .def(
          "__eq__",
          [](const SequenceHandle& a, const SequenceHandle& b) {
            // Each side is read from its own snapshot. No __hash__ is defined beside this, which
            // makes a Sequence unhashable; that suits a type whose value changes through
            // add_interval.
            return same_sequence(a.snapshot()->sequence(), b.snapshot()->sequence());
          },
          py::is_operator())
      .def("__repr__", [](const SequenceHandle& h) { return sequence_repr(h.snapshot()->sequence()); })
      .def("copy", &copy_of,
           "A copy: the same intervals, target ranges and recorded values.")
      .def("__copy__", &copy_of)
      .def("__deepcopy__", [](const SequenceHandle& h, const py::object& /*memo*/) { return copy_of(h); },
           "memo"_a)
      .def(
          "copy_intervals",
          [](const SequenceHandle& h) {
            // Sequence::copy takes the intervals alone, unlike copy_of, which serves copy,
            // __copy__ and __deepcopy__.
            return std::make_unique<SequenceHandle>(h.snapshot()->sequence().copy());
          },
          "A new sequence of the same intervals alone: no target ranges, no recorded values.")
      .def(py::pickle(&sequence_state, &sequence_from_state))
      .def_property_readonly(
          "intervals",
          [](const SequenceHandle& h) { return rows_array(interval_rows(h.snapshot()->sequence().intervals)); },
          "The intervals as an (n, 2) array of (lower, upper) rows.")
      .def_property_readonly(
          "lower_bound",
          [](const SequenceHandle& h) {
            // One snapshot serves both the test for emptiness and the bound, so the two cannot
            // come from different states.
            const auto state = h.snapshot();
            return bound(state->sequence(), state->sequence().lower_bound);
          },
          "Smallest target the ratio is defined at (None when empty).")
      .def_property_readonly(
          "upper_bound",
          [](const SequenceHandle& h) {
            const auto state = h.snapshot();
            return bound(state->sequence(), state->sequence().upper_bound);
          },
          "Largest target the ratio is defined at (None when empty).")
      .def_property_readonly(
          "robustness",
          [](const SequenceHandle& h) {
            // Reads back what was recorded and evaluates nothing; robustness_on computes a value
            // and does not store it here.
            return h.snapshot()->sequence().recorded_robustness();
          },
          "The robustness a construction recorded, or None.")
      .def_property_readonly(
          "consistency",
          [](const SequenceHandle& h) {
            return h.snapshot()->sequence().recorded_consistency();
          },
          "The consistency a construction recorded, or None.")
      .def_property_readonly(
          "robustness_ranges",
          [](const SequenceHandle& h) {
            // Shows the ends only. The flags are left out, so a sequence's ranges cannot be fully
            // rebuilt from this array.
            return rows_array(range_rows(h.snapshot()->sequence().robustness_ranges));
          },
          "The target ranges a construction listed for robustness, an (n, 2) array.")
      .def_property_readonly(
          "consistency_ranges",
          [](const SequenceHandle& h) {
            return rows_array(range_rows(h.snapshot()->sequence().consistency_ranges));
          },
          "The target ranges a construction listed for consistency, an (n, 2) array.")
      .def(
          "add_interval",
          [](SequenceHandle& h, const Interval& iv) {
            // The test sits inside change so that it looks at the very Sequence being extended,
            // and it comes before add_interval so that a refused interval adds nothing. If the
            // last interval ends at 2, one starting at 2 is accepted and one starting at 1.5 is
            // refused.
            h.change([&](Sequence& s) {
              if (!s.intervals.empty() && !(iv.lower >= s.intervals.back().upper)) {
                refuse("interval",
                       "must start at or after the end of the last interval (" +
                           number_text(s.intervals.back().upper) + ")",
                       interval_text(iv));
              }
              s.add_interval(iv);
            });
          },
          "interval"_a, "Appends an interval starting at or after the end of the last one.")
      .def(
          "extend_right",
          [](SequenceHandle& h) {
            h.change([](Sequence& s) {
              // Tested before the call because there is no last interval to take a width from.
              // Python sees an IndexError and the sequence is not extended.
              if (s.intervals.empty()) throw py::index_error("extend_right needs an interval to copy: the sequence is empty");
              s.extend_right();
            });
          },
          "Appends a copy of the last interval's width right after it (IndexError when empty).")
      .def(
          "extend_left",
          [](SequenceHandle& h) {
            h.change([](Sequence& s) {
              if (s.intervals.empty()) throw py::index_error("extend_left needs an interval to copy: the sequence is empty");
              s.extend_left();
            });
          },
          "Prepends an interval continuing the width and gap of the first two (IndexError when "
          "empty).")
      .def("ratio", &ratio, "x"_a,
           R"(The performance ratio at target x, element by element.

A float for a scalar x, an array of x's shape otherwise; the same bits as the
model's compute_ratio, at the cost of a lookup per target (constant time for
evenly spread bids, a binary search at worst). A target
outside [lower_bound, upper_bound], or NaN, raises ValueError naming it.)")
      .def("curve", &curve, "step"_a = py::none(), "start"_a = py::none(), "stop"_a = py::none(),
           py::kw_only(), "num"_a = py::none(), curve_doc.c_str())
      .def(
          "sup",
          [](const SequenceHandle& h, double a, double b, bool certified) {
            // This overload comes before the one taking ranges. sup(0, 1) fits here; sup((0, 1))
            // gives no b, so it falls through to the next, where the pair is a single argument.
            return exact_extreme(h, Side::sup, one_range(a, b), certified);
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
          [](const SequenceHandle& h, const py::object& ranges, bool certified) {
            // With no argument at all, true makes this cover the whole strategy, so sup() and
            // robustness_on() can differ on the same sequence.
            return exact_extreme(h, Side::sup, given_ranges(ranges, true), certified);
          },
          "ranges"_a = py::none(), py::kw_only(), "certified"_a = false,
          "The largest supremum over the ranges: one (lower, upper) pair or an (n, 2) array; by "
          "default the whole strategy, [lower_bound, upper_bound].")
      .def(
          "inf",
          [](const SequenceHandle& h, double a, double b, bool certified) {
            return exact_extreme(h, Side::inf, one_range(a, b), certified);
          },
          "a"_a, "b"_a, py::kw_only(), "certified"_a = false,
          R"(The infimum of the ratio over the targets [a, b], as an Extreme.

Exact, like sup. lower_bound <= a <= b <= upper_bound, else ValueError.
certified=True adds the proven enclosure.)")
      .def(
          "inf",
          [](const SequenceHandle& h, const py::object& ranges, bool certified) {
            return exact_extreme(h, Side::inf, given_ranges(ranges, true), certified);
          },
          "ranges"_a = py::none(), py::kw_only(), "certified"_a = false,
          "The smallest infimum over the ranges: one (lower, upper) pair or an (n, 2) array; by "
          "default the whole strategy, [lower_bound, upper_bound].")
      .def(
          "robustness_on",
          [](const SequenceHandle& h, const py::object& ranges, double eps,
             const std::string& method) {
            // Robustness is the largest ratio, hence the sup side. The upper-end test is offered
            // only for the smallest ratio, so false is passed here.
            return extreme_on(h, Side::sup, ranges, eps, false, method);
          },
          "ranges"_a = py::none(), py::kw_only(), "eps"_a = kEvalDefaults.eps, "method"_a = kEvalDefaults.method,
          R"(The largest ratio on the target ranges.

ranges is one (lower, upper) pair or an (n, 2) array; by default the
sequence's own robustness ranges. method "exact" (the default) is the true
supremum, sup(ranges).value; eps plays no part. method "search" is the
ternary search of the model with tolerance eps, as the constructions use it:
it finds a local maximum, and on a range holding several teeth of the
sawtooth it may miss the highest. The sequence's recorded values are left as
they are.)")
      .def(
          "consistency_on",
          [](const SequenceHandle& h, const py::object& ranges, double eps, bool try_upper_end,
             const std::string& method) {
            return extreme_on(h, Side::inf, ranges, eps, try_upper_end, method);
          },
          "ranges"_a = py::none(), py::kw_only(), "eps"_a = kEvalDefaults.eps,
          "try_upper_end"_a = false, "method"_a = kEvalDefaults.method,
          R"(The smallest ratio on the target ranges.

ranges is one (lower, upper) pair or an (n, 2) array; by default the
sequence's own consistency ranges, each with its own upper-end flag. method
"exact" (the default) is the true infimum, inf(ranges).value; eps and
try_upper_end play no part. method "search" is the halving search of the
model with tolerance eps, as the constructions use it; with try_upper_end
it first tests whether the ratio still falls at a range's upper end. It finds
a local minimum and may miss the lowest. The sequence's recorded values are
left as they are.)");
}

}  // namespace

// Interval is bound before Sequence because pybind11 writes signatures into docstrings as methods
// are defined; a type not yet registered would appear there under its C++ name.
void bind_model(py::module_& m) {
  add_extreme_type(m);
  // Decided by the same macro as module_prover, so the flag is true exactly when that function
  // returns a prover, provided both sources are built with the same setting.
  m.attr("HAS_CERTIFIED") =
#ifdef RATIOLAB_PYTHON_CERTIFIED
      true;
#else
      false;
#endif
  bind_interval(m);
  bind_sequence(m);
}

}  // namespace ratiolab::python
