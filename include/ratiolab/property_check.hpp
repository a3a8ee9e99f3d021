#pragma once

#include <iostream>
#include <ostream>

namespace ratiolab {

// The best smooth consistency C near r = e against its expansion
// C(r) ~ e - K sqrt(x) at r = (1 + x) e.

// The robustness bound (1 + x) e at which the check evaluates C.
double expansion_bound(double x);
// The residual (e - C) / sqrt(x) - K; DomainError when the bound (1 + x) e
// lies outside the domain of the smooth construction (below e, or +inf).
double expansion_residual(double x);

// The model's check, kept for its callers (defined in src/legacy/expansion_check.cpp):
// prints the residual (e - C) / sqrt(x) - K of the best smooth consistency C
// at r = (1 + x) e against its expansion e - K sqrt(x), with expansion_residual's
// DomainError (ratiolab::legacy's form ends the process instead).
void check_RC_expansion(double x, std::ostream& out = std::cout);

}  // namespace ratiolab
