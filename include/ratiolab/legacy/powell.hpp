#pragma once

#include <functional>
#include <vector>

namespace ratiolab {

using Vector = std::vector<double>;
// Objective of a real vector taken by value.
using VectorObjective = std::function<double(Vector)>;

// Element-wise sum; the result has the length of u, and v must be at least
// as long (std::invalid_argument otherwise).
Vector operator+(const Vector& u, const Vector& v);
// Element-wise difference, with the length rule of operator+.
Vector operator-(const Vector& u, const Vector& v);
// Each element of v times s.
Vector operator*(double s, const Vector& v);
// Euclidean norm.
double norm(const Vector& v);

// Step t in [a, b] minimising f(x + t * d), by 50 fixed bracket reductions.
double line_search(const Vector& x, const Vector& d, VectorObjective f, double a, double b);

// A tolerance that is not positive (or NaN) never ends powell: its
// iteration cap may then be at most this.
inline constexpr int kMaxIterationsWithoutTolerance = 10'000;

// Powell's direction-set minimisation from x0; std::invalid_argument for a
// tolerance that is not positive with an empty x0 or with more than
// kMaxIterationsWithoutTolerance iterations.
Vector powell(Vector x0, VectorObjective f, double tol, int max_iter);

}  // namespace ratiolab
