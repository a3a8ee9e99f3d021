#pragma once

#include <vector>

#include "ratiolab/sequence.hpp"

namespace ratiolab {

// The separated family: a periodic prefix, separated intervals of free widths
// after free gaps, and two final intervals fixed by the bound R.
//
// Threads: the routines keep their state in their arguments and result.
// Errors: both start from ytop(R) and raise its DomainError for a bound R
// below e.

// Prefix of width a and gap b, separated intervals of widths U after gaps V,
// and two final intervals of width 1/ytop(R); with its range lists.
Sequence separated_sequence(double R, double a, double b, const std::vector<double>& U,
                            const std::vector<double>& V);
// The same with P = (a, b, U...).
Sequence separated_sequence(double R, const std::vector<double>& P, const std::vector<double>& V);

}  // namespace ratiolab
