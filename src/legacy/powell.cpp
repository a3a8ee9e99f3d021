/*
 * Minimises a function of several variables without derivatives, on top of small elementwise
 * vector operators. Starting from the coordinate axes, each iteration line-searches every
 * direction in turn, then searches once more along the total displacement and puts that
 * displacement into the direction set. The arguments are checked before the objective is first
 * called, and the iterations end on a small enough move or at the cap.
 */
#include "ratiolab/legacy/powell.hpp"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>

namespace ratiolab {

namespace {

constexpr const char* kShortSecondOperand =
    "vector operation: the second operand is shorter than the first";
constexpr const char* kIterationsWithoutTolerance =
    "powell: a tolerance that is not positive needs an iteration cap of at most 10000";
constexpr const char* kEmptyStartWithoutTolerance =
    "powell: an empty starting point needs a positive tolerance";

// Bracket reduction factor of the line search: six decimal sixes, not 2/3.
constexpr double kReduction = 0.666666;
constexpr int kLineSearchReductions = 50;

// Must run before the operators' loops, which index v up to u.size(). Extra elements of v are
// ignored.
void require_second_operand_covers_first(const Vector& u, const Vector& v) {
  if (v.size() < u.size()) {
    throw std::invalid_argument(kShortSecondOperand);
  }
}

}  // namespace

Vector operator+(const Vector& u, const Vector& v) {
  require_second_operand_covers_first(u, v);
  Vector w(u.size());
  for (std::size_t i = 0; i < u.size(); ++i) {
    w[i] = u[i] + v[i];
  }
  return w;
}

Vector operator-(const Vector& u, const Vector& v) {
  require_second_operand_covers_first(u, v);
  Vector w(u.size());
  for (std::size_t i = 0; i < u.size(); ++i) {
    w[i] = u[i] - v[i];
  }
  return w;
}

Vector operator*(double s, const Vector& v) {
  Vector w(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    w[i] = v[i] * s;
  }
  return w;
}

double norm(const Vector& v) {
  double sum = 0;
  for (const double e : v) {
    sum += e * e;
  }
  return std::sqrt(sum);
}

// Shrinks [a, b] by comparing two interior probes, then returns the midpoint. From [-1, 1] the
// first probes are at about -0.333332 and 0.333332, and 50 reductions leave a width near 3e-9
// after 100 calls of f. On a flat stretch ties close the bracket on b.
double line_search(const Vector& x, const Vector& d, VectorObjective f, double a, double b) {
  double lo = a;
  double hi = b;
  double w = (hi - lo) * kReduction;
  double p1 = hi - w;
  double p2 = w + lo;
  for (int i = 0; i < kLineSearchReductions; ++i) {
    const double f1 = f(x + p1 * d);
    const double f2 = f(x + p2 * d);
    if (f2 > f1) {
      hi = p2;
    } else {
      lo = p1;  // also on a tie or a NaN
    }
    w = (hi - lo) * kReduction;
    p1 = hi - w;
    p2 = w + lo;
  }
  return (hi + lo) * 0.5;
}

Vector powell(Vector x0, VectorObjective f, double tol, int max_iter) {
  // With no coordinate there is no direction to replace: only the
  // tolerance can end the first iteration.
  if (x0.empty() && !(tol > 0)) {
    throw std::invalid_argument(kEmptyStartWithoutTolerance);
  }
  // Without a tolerance only the cap ends the iterations.
  if (!(tol > 0) && max_iter > kMaxIterationsWithoutTolerance) {
    throw std::invalid_argument(kIterationsWithoutTolerance);
  }
  const int n = static_cast<int>(x0.size());
  std::vector<Vector> directions(n, Vector(n, 0.0));
  for (int i = 0; i < n; ++i) {
    directions[i][i] = 1;
  }
  Vector x = std::move(x0);
  if (max_iter <= 0) {
    return x;
  }

  for (int iteration = 0; iteration < max_iter; ++iteration) {
    const Vector x_old = x;
    double fx = f(x);
    double biggest = 0;
    int ibig = 0;
    for (int i = 0; i < n; ++i) {
      const double t = line_search(x, directions[i], f, -1, 1);
      Vector x_new = x + t * directions[i];
      const double f_new = f(x_new);
      // Only a decrease is recorded here, but the step below is taken even when f rose.
      if (fx - f_new > biggest) {
        biggest = fx - f_new;
        ibig = i;
      }
      x = std::move(x_new);
      fx = f_new;
    }
    Vector d = x - x_old;
    // For an empty x the norm is 0, so a positive tol leaves here, before directions[ibig] would
    // index an empty list.
    if (tol > norm(d)) {
      break;
    }
    // d is not normalised: t = 1 repeats the whole displacement and t = -1 returns to x_old. Once
    // stored, its length also scales the reach of later searches along it.
    const double t = line_search(x, d, f, -1, 1);
    x = x + t * d;
    // No discarding rule: the displacement always takes the slot of the
    // largest decrease (direction 0 when nothing decreased).
    directions[ibig] = std::move(d);
    if (tol > norm(x - x_old)) {
      break;
    }
  }
  return x;
}

}  // namespace ratiolab
