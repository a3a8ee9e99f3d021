#pragma once

#include <vector>

// The searches lived here once; their header is kept included for the
// callers that still reach them through this one.
#include "ratiolab/searches.hpp"
// DomainError, raised by the formulas built on Lambert W.
#include "ratiolab/lambert_w.hpp"

namespace ratiolab {

// Threads: the closed forms keep no state between calls and may run on
// several threads at once.
//
// Errors: ybot, ytop, contiguous_ratio and revert_exp_integral rest on
// lambert_w; where it is not defined at the argument they hand it, they raise
// DomainError (ratiolab/lambert_w.hpp) naming their own argument: ybot below e
// or at +inf, ytop in [-0, e), contiguous_ratio below e, revert_exp_integral
// below 0. Elsewhere they compute as the model does, NaN included.

// Whether R lies where ybot and ytop, and every construction on them, are
// defined: R >= e (the double nearest e), +inf included (ybot alone refuses
// it). NaN is not a bound.
bool is_robustness_bound(double R);

// The small solution y in (0, 1] of y * e^(1/y) = R, for a bound R >= e.
double ybot(double R);
// The large solution y >= 1 of y * e^(1/y) = R, for a bound R >= e.
double ytop(double R);
// a + (e^b - 1) / b: cost paid once an interval of log-width b is bid.
double local_ratio(double a, double b);
// local_ratio(a, b) / e^b: the same total in units of the next start.
double next_cost(double a, double b);
// The root y >= 0 of (e^y - 1) / y = x.
double revert_exp_integral(double x);

// The bound R0 where ytop - ybot reaches 1 (about 3.0253440).
double compute_R0();
// The objective compute_R0 minimises over point[0] = a: -a while
// ytop(a) - ybot(a) <= 1 (or is not a number), 1000 beyond.
double r0_objective(const std::vector<double>& point);
// compute_R0's search run on the given objective (r0_objective, or a wrapper of it).
double compute_R0(const ListObjective& objective);
// The contiguous strategy's ratio for a robustness bound R >= e; at R = +inf
// its limit, 1.
double contiguous_ratio(double R);

}  // namespace ratiolab
