#pragma once

#include <vector>

#include "ratiolab/sequence.hpp"
#include "ratiolab/tight_construction.hpp"

namespace ratiolab {

// A tight separated strategy held to its bound: the construction chooses
// its gaps with a tolerance and tests them with the model's searches, so the
// exact robustness of what it builds may exceed R by a little. This step
// narrows, range after range, the gap that controls a range whose proven
// supremum exceeds R, to the widest value at which it no longer does
// (Narrowing and BoundedTightStrategy: ratiolab/tight_construction.hpp).
//
// Threads: the functions keep their state in their arguments and result.

// The construction's strategy `built` (tight_separated_construction(R, P,
// eps)), each of its ranges, in order, held to R: where the proven
// supremum on a range exceeds R, the gap controlling it is bisected between
// 0 and its value, each step proven, down to adjacent doubles. A range that
// no gap controls (the last separated interval and the final one) and still
// exceeds R, or a gap that exceeds R even at 0, leaves no strategy within
// the bound: std::runtime_error naming the range and the excess. A `built`
// that is not separated_sequence(R, P, built.gaps) is refused
// (std::invalid_argument).
BoundedTightStrategy hold_to_bound(double R, const std::vector<double>& P,
                                   const TightSeparatedResult& built);

// tight_separated_construction(R, P, eps), then hold_to_bound.
BoundedTightStrategy bounded_tight_construction(double R, const std::vector<double>& P, double eps);

}  // namespace ratiolab
