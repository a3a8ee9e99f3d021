#pragma once

#include "ratiolab/sequence.hpp"

namespace ratiolab {

// The smooth family: five contiguous intervals around the origin.
//
// Threads: the routines keep their state in their arguments and result.
// Errors: both start from ybot(R) and ytop(R) and raise their DomainError
// for a bound R below e.

// Five contiguous intervals around the origin, shaped by b and c.
Sequence smooth_sequence(double R, double b, double c);
// The smooth sequence for bound R, with its closed-form robustness and consistency.
Sequence best_smooth_sequence(double R, double eps);

}  // namespace ratiolab
