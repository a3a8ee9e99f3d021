#include "numerics/dense_qp.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace ratiolab {

namespace {

// A pivot smaller than this fraction of its column's largest entry, or of the
// matrix's largest, counts as zero.
constexpr double kPivotTolerance = 1e-13;
// Relative size under which a step or a negative multiplier counts as zero.
constexpr double kZero = 1e-13;
// The regularization of a working set whose rows are nearly dependent.
constexpr double kRegularization = 1e-10;
// Below this cosine between a row and the step the row does not block it.
constexpr double kParallel = 1e-9;
// Full steps in a row of a regularized working set before the search ends.
constexpr std::size_t kMostRegularizedSteps = 4;

double step_norm(const std::vector<double>& v) {
  double sum = 0;
  for (const double x : v) sum += x * x;
  return std::sqrt(sum);
}

// One constraint of the working set: general row i < m, a lower bound on
// x_j (m + j) or an upper bound (m + n + j).
class Constraints {
 public:
  explicit Constraints(const QuadraticProgram& p) : p_(p), m_(p.constraint_count()) {}

  std::size_t count() const { return m_ + 2 * p_.n; }

  // a_i . v
  double dot(std::size_t i, const std::vector<double>& v) const {
    if (i < m_) {
      double sum = 0;
      for (std::size_t j = 0; j < p_.n; ++j) sum += p_.rows[i * p_.n + j] * v[j];
      return sum;
    }
    const std::size_t j = (i - m_) % p_.n;
    return i < m_ + p_.n ? -v[j] : v[j];
  }
  // |a_i|
  double norm(std::size_t i) const {
    if (i >= m_) return 1;
    double sum = 0;
    for (std::size_t j = 0; j < p_.n; ++j) sum += p_.rows[i * p_.n + j] * p_.rows[i * p_.n + j];
    return std::sqrt(sum);
  }
  // b_i
  double limit(std::size_t i) const {
    if (i < m_) return p_.limits[i];
    const std::size_t j = (i - m_) % p_.n;
    return i < m_ + p_.n ? -p_.lower[j] : p_.upper[j];
  }
  // Row i into the KKT matrix's column `column` and row `column`.
  void put(std::size_t i, std::vector<double>& kkt, std::size_t size, std::size_t column) const {
    for (std::size_t j = 0; j < p_.n; ++j) {
      double a = 0;
      if (i < m_) {
        a = p_.rows[i * p_.n + j];
      } else if ((i - m_) % p_.n == j) {
        a = i < m_ + p_.n ? -1.0 : 1.0;
      }
      kkt[j * size + column] = a;
      kkt[column * size + j] = a;
    }
  }

 private:
  const QuadraticProgram& p_;
  std::size_t m_;
};

}  // namespace

bool solve_linear_system(std::vector<double> matrix, std::vector<double>& rhs) {
  const std::size_t n = rhs.size();
  double largest = 0;
  for (const double a : matrix) largest = std::max(largest, std::abs(a));
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < n; ++r) {
      if (std::abs(matrix[r * n + col]) > std::abs(matrix[pivot * n + col])) pivot = r;
    }
    const double p = matrix[pivot * n + col];
    if (!(std::abs(p) > kPivotTolerance * largest)) {
      return false;
    }
    if (pivot != col) {
      for (std::size_t j = 0; j < n; ++j) std::swap(matrix[col * n + j], matrix[pivot * n + j]);
      std::swap(rhs[col], rhs[pivot]);
    }
    for (std::size_t r = col + 1; r < n; ++r) {
      const double f = matrix[r * n + col] / p;
      if (f == 0) continue;
      for (std::size_t j = col; j < n; ++j) matrix[r * n + j] -= f * matrix[col * n + j];
      rhs[r] -= f * rhs[col];
    }
  }
  for (std::size_t col = n; col-- > 0;) {
    double sum = rhs[col];
    for (std::size_t j = col + 1; j < n; ++j) sum -= matrix[col * n + j] * rhs[j];
    rhs[col] = sum / matrix[col * n + col];
  }
  for (const double y : rhs) {
    if (!std::isfinite(y)) return false;
  }
  return true;
}

QpResult solve_qp(const QuadraticProgram& p, int max_iterations) {
  const std::size_t n = p.n;
  const Constraints constraints(p);
  QpResult result{std::vector<double>(n, 0.0), std::vector<double>(p.constraint_count(), 0.0),
                  QpStatus::kIterationLimit, 0};
  std::vector<double>& x = result.x;
  std::vector<std::size_t> working;
  std::vector<double> gradient(n);
  std::vector<double> lambda;
  std::vector<std::size_t> lambda_set;  // the working set lambda belongs to
  std::size_t zero_steps = 0;         // steps of length 0 in a row
  std::size_t regularized_steps = 0;  // full steps of a regularized working set in a row
  for (int iteration = 0; iteration < max_iterations; ++iteration) {
    result.iterations = iteration + 1;
    for (std::size_t i = 0; i < n; ++i) {
      double sum = p.linear[i];
      for (std::size_t j = 0; j < n; ++j) sum += p.hessian[i * n + j] * x[j];
      gradient[i] = sum;
    }
    // H step + A_W' lambda = -gradient, A_W step = 0.
    const std::size_t size = n + working.size();
    std::vector<double> kkt(size * size, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) kkt[i * size + j] = p.hessian[i * n + j];
    }
    for (std::size_t w = 0; w < working.size(); ++w) constraints.put(working[w], kkt, size, n + w);
    std::vector<double> solution(size, 0.0);
    for (std::size_t i = 0; i < n; ++i) solution[i] = -gradient[i];
    std::vector<double> rhs = solution;
    bool regularized = false;
    if (!solve_linear_system(kkt, solution)) {
      regularized = true;
      // Nearly dependent rows in the working set: a tiny -delta I in the
      // constraint block makes the system quasi-definite (the step then
      // keeps the working rows to within delta times the multipliers).
      double scale = 0;
      for (std::size_t i = 0; i < n; ++i) scale = std::max(scale, std::abs(p.hessian[i * n + i]));
      for (std::size_t w = n; w < size; ++w) kkt[w * size + w] = -kRegularization * scale;
      solution = std::move(rhs);
      if (!solve_linear_system(std::move(kkt), solution)) {
        result.status = QpStatus::kSingular;
        break;
      }
    }
    std::vector<double> step(solution.begin(), solution.begin() + static_cast<std::ptrdiff_t>(n));
    lambda.assign(solution.begin() + static_cast<std::ptrdiff_t>(n), solution.end());
    lambda_set = working;
    double step_size = 0;
    double x_size = 1;
    for (std::size_t i = 0; i < n; ++i) {
      step_size = std::max(step_size, std::abs(step[i]));
      x_size = std::max(x_size, std::abs(x[i]));
    }
    if (step_size <= kZero * x_size) {
      // At the working set's minimum: done unless a multiplier says that
      // leaving one of its constraints lowers the objective.
      std::size_t most_negative = working.size();
      double scale = 0;
      for (const double l : lambda) scale = std::max(scale, std::abs(l));
      double lowest = -kZero * std::max(1.0, scale);
      for (std::size_t w = 0; w < working.size(); ++w) {
        if (lambda[w] < lowest) {
          lowest = lambda[w];
          most_negative = w;
        }
      }
      if (most_negative == working.size()) {
        result.status = QpStatus::kSolved;
        break;
      }
      working.erase(working.begin() + static_cast<std::ptrdiff_t>(most_negative));
      continue;
    }
    // The longest move along the step that keeps every constraint. A row
    // that the step leaves all but parallel (nearly a combination of the
    // working rows) does not block it: it would make the working set
    // degenerate, for a move of a rounding's size across it.
    double alpha = 1;
    std::size_t blocking = constraints.count();
    for (std::size_t i = 0; i < constraints.count(); ++i) {
      if (std::find(working.begin(), working.end(), i) != working.end()) continue;
      const double along = constraints.dot(i, step);
      if (along <= kParallel * constraints.norm(i) * step_norm(step)) continue;
      const double room = std::max(0.0, constraints.limit(i) - constraints.dot(i, x));
      if (room / along < alpha) {
        alpha = room / along;
        blocking = i;
      }
    }
    for (std::size_t i = 0; i < n; ++i) x[i] += alpha * step[i];
    if (blocking < constraints.count()) working.push_back(blocking);
    // A degenerate vertex can make the working set cycle with steps of
    // length 0, and a regularized working set approach its minimum only
    // step by step: then x stays where it is.
    zero_steps = alpha <= kZero ? zero_steps + 1 : 0;
    regularized_steps = regularized && blocking == constraints.count() ? regularized_steps + 1 : 0;
    if (zero_steps > constraints.count() || regularized_steps > kMostRegularizedSteps) break;
  }
  // Steps of a regularized working set may leave the box by a rounding: x
  // is put back in it.
  for (std::size_t i = 0; i < n; ++i) x[i] = std::clamp(x[i], p.lower[i], p.upper[i]);
  for (std::size_t w = 0; w < lambda_set.size(); ++w) {
    if (lambda_set[w] < p.constraint_count()) {
      result.multipliers[lambda_set[w]] = std::max(0.0, lambda[w]);
    }
  }
  return result;
}

}  // namespace ratiolab
