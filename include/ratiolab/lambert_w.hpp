#pragma once

#include <optional>
#include <stdexcept>

namespace ratiolab {

// Raised when a closed form of the model is called outside its domain: by
// lambert_w and by every formula built on it (ybot, ytop, revert_exp_integral,
// contiguous_ratio and the constructions that start from them). The message
// names the routine, the argument and the domain. The compatibility layer
// (ratiolab/legacy/process_end.hpp) turns it into the model's process end.
class DomainError : public std::domain_error {
 public:
  using std::domain_error::domain_error;
};

// Threads: a pure function, safe on any number of threads.

// Real Lambert W on the principal branch (branch == 0) or the lower branch
// (any other value). With shifted == 1 the argument is p = x + 1/e.
// W0(+inf) = +inf; a NaN argument gives NaN.
// Outside the domain of the branch (x < -1/e; x >= 0 on the lower branch;
// p < 0, or p >= 1/e on the lower branch) raises DomainError.
double lambert_w(double x, int branch, int shifted);

// The same evaluation, reporting a domain violation as an empty result.
std::optional<double> try_lambert_w(double x, int branch, int shifted);

}  // namespace ratiolab
