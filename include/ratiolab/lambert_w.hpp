#pragma once

#include <optional>

namespace ratiolab {

// Threads: a pure function, safe on any number of threads; a domain violation
// in lambert_w ends the whole process, whichever thread made it.

// Real Lambert W on the principal branch (branch == 0) or the lower branch
// (any other value). With shifted == 1 the argument is p = x + 1/e.
// W0(+inf) = +inf.
// A domain violation ends the process with exit status 1, printing nothing.
double lambert_w(double x, int branch, int shifted);

// The same evaluation, reporting a domain violation as an empty result
// instead of ending the process.
std::optional<double> try_lambert_w(double x, int branch, int shifted);

}  // namespace ratiolab
