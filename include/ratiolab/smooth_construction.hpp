#pragma once

#include "ratiolab/sequence.hpp"

namespace ratiolab {

// The smooth family: five contiguous intervals around the origin.
//
// Threads: the routines keep their state in their arguments and result.
// Errors: both start from ybot(r) and ytop(r) and raise their DomainError
// for a bound r below e.

// Five contiguous intervals around the origin, shaped by b and c.
Sequence smooth_sequence(double r, double b, double c);
// The smooth sequence for bound r, with its closed-form robustness and consistency.
Sequence best_smooth_sequence(double r, double eps);

}  // namespace ratiolab
