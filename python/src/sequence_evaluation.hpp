#pragma once

// What Sequence computes: the ratio over arrays of targets, the sampled curve,
// the exact extremes and the model's searches on ranges of targets. Each takes
// the sequence's current snapshot and computes without the GIL.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "arrays.hpp"
#include "model.hpp"

namespace ratiolab::python {

// The ratio at every element of x: a float for a scalar, an array of x's
// shape otherwise.
pybind11::object ratio(const SequenceHandle& h, const DoubleArray& x);

// The curve as arrays (x, ratio): with a step, the model's samples from start
// by that step, then stop; else num targets evenly spread over [start, stop]
// with every bid end among them and a NaN row at each jump.
pybind11::tuple curve(const SequenceHandle& h, std::optional<double> step,
                      std::optional<double> start, std::optional<double> stop,
                      std::optional<long long> num);

enum class Side { sup, inf };

// Where an extreme is taken: one range (a, b); the ranges of a (lower, upper)
// pair or an (n, 2) array; or, for None, the whole strategy (`whole`) or the
// sequence's own robustness or consistency ranges (else).
struct RangeRequest {
  std::optional<std::pair<double, double>> single;
  pybind11::object ranges = pybind11::none();
  bool whole = false;
};

// The exact supremum or infimum as a ratiolab.Extreme, with the proven
// enclosure when `certified`.
pybind11::object exact_extreme(const SequenceHandle& h, Side side, const RangeRequest& where,
                               bool certified);

// The value of the model's search (find_maximum, find_minimum) with tolerance
// eps (positive, finite), the best over the ranges; try_upper_end for ranges the caller gives
// (the sequence's own ranges carry their own flags).
double searched_extreme(const SequenceHandle& h, Side side, const RangeRequest& where,
                        double eps, bool try_upper_end);

// The type ratiolab.Extreme, a NamedTuple, made and added to the module once.
void add_extreme_type(pybind11::module_& m);

}  // namespace ratiolab::python
