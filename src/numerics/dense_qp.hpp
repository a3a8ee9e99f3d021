#pragma once

// Small dense quadratic programs and linear systems, for the subproblems of
// the strategy optimiser (tens of variables and constraints).

#include <cstddef>
#include <vector>

namespace ratiolab {

// min 1/2 x'Hx + c'x  subject to  A x <= b  and  lower <= x <= upper.
// Matrices are row-major; H symmetric positive definite.
struct QuadraticProgram {
  std::size_t n = 0;
  std::vector<double> hessian;  // n * n
  std::vector<double> linear;   // n
  std::vector<double> rows;     // m * n: the constraints' rows a_i
  std::vector<double> limits;   // m: b_i
  std::vector<double> lower;    // n
  std::vector<double> upper;    // n

  std::size_t constraint_count() const { return limits.size(); }
};

enum class QpStatus {
  kSolved,          // the KKT conditions hold
  kIterationLimit,  // the iteration cap was reached first
  kSingular,        // a working set's KKT system could not be solved
};

struct QpResult {
  std::vector<double> x;
  // Of the constraints A x <= b, at least 0, 0 for those not in the final
  // working set: H x + c + A' multipliers + (bound terms) = 0.
  std::vector<double> multipliers;
  QpStatus status;
  int iterations;
};

// The primal active-set method from x = 0, which must satisfy every
// constraint (b >= 0, lower <= 0 <= upper). Each iteration solves the
// working set's KKT system (regularized when its rows are nearly dependent)
// and moves to its solution or to the first constraint in the way; at most
// max_iterations of them, and the search ends at a vertex where as many
// steps in a row as there are constraints have length 0 (kIterationLimit).
// Whatever the status, x lies in the box, keeps the rows A x <= b to
// rounding and has an objective at most that of 0.
QpResult solve_qp(const QuadraticProgram& problem, int max_iterations);

// Solves the square system M y = r (M row-major, size r.size()) by Gaussian
// elimination with partial pivoting, into r. False, leaving r unspecified,
// when a pivot vanishes against the largest entry of its column.
bool solve_linear_system(std::vector<double> matrix, std::vector<double>& rhs);

}  // namespace ratiolab
