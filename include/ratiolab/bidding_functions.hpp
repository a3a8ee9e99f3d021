#pragma once

#include <vector>

// The searches lived here once; their header is kept included for the
// callers that still reach them through this one.
#include "ratiolab/searches.hpp"

namespace ratiolab {

// Threads: the closed forms keep no state between calls and may run on
// several threads at once.

// The small solution y in (0, 1] of y * e^(1/y) = x, for x >= e.
double ybot(double x);
// The large solution y >= 1 of y * e^(1/y) = x, for x >= e.
double ytop(double x);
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
// The contiguous strategy's ratio for a robustness bound x >= e; at x = +inf
// its limit, 1.
double contiguous_ratio(double x);

// The closed forms built on Lambert W with their domain checked first: an
// argument outside it raises std::domain_error, whose message names the
// argument and the domain, where the routines above end the process.
// Results inside the domain are those of the routines above, to the bit.
namespace checked {

// Lambert W on the principal branch (branch 0, x >= -1/e) or the lower one
// (branch -1, -1/e <= x < 0); W(+inf) = +inf. Another branch number raises
// std::invalid_argument.
double lambert_w(double x, int branch);
// ybot(x) for finite x >= e.
double ybot(double x);
// ytop(x) for x >= e (+inf at +inf).
double ytop(double x);
// contiguous_ratio(x) for x >= e (1 at +inf).
double contiguous_ratio(double x);
// revert_exp_integral(x) for x >= 1 where the lower branch is defined.
double revert_exp_integral(double x);

}  // namespace checked

}  // namespace ratiolab
