#pragma once

#include <vector>

#include "ratiolab/sequence.hpp"
#include "ratiolab/tight_construction.hpp"

namespace ratiolab {

// A tight separated strategy held to its bound: the construction chooses
// its gaps with a tolerance and tests them with the model's searches, so the
// exact ratio of what it builds may exceed R by a little. This step moves,
// stretch after stretch of targets, the parameters that lower a stretch
// whose proven supremum exceeds R, as little as it takes for it no longer
// to (Narrowing and BoundedTightStrategy: ratiolab/tight_construction.hpp;
// docs/ratio-pieces.md).
//
// Threads: the functions keep their state in their arguments and result.

// The construction's strategy `built` (tight_separated_construction(R, P,
// eps)) held to R over every target: its robustness ranges and the prefix
// bid [-a, 0], in order. Where the proven supremum on one exceeds R, the gap
// before the next bid is bisected between its value and 0, each step proven,
// down to adjacent doubles; where 0 is not enough, the next bid's width the
// same way; the prefix range's gap b between its value and max(0, ln 2 - a).
// A stretch that stays above R (the last separated interval and the final
// one have nothing to move) leaves no strategy within the bound: the result
// is then the strategy as built with its failure, naming the stretch, R and
// the proven supremum. A `built` that is not separated_sequence(R, P,
// built.gaps) is refused (std::invalid_argument).
BoundedTightStrategy hold_to_bound(double R, const std::vector<double>& P,
                                   const TightSeparatedResult& built);

// tight_separated_construction(R, P, eps), then hold_to_bound.
BoundedTightStrategy bounded_tight_construction(double R, const std::vector<double>& P, double eps);

}  // namespace ratiolab
