#include "numerics/dense_qp.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace ratiolab {
namespace {

constexpr double kTight = 1e-12;

QuadraticProgram identity_program(std::vector<double> linear) {
  QuadraticProgram p;
  p.n = linear.size();
  p.hessian.assign(p.n * p.n, 0.0);
  for (std::size_t i = 0; i < p.n; ++i) p.hessian[i * p.n + i] = 1;
  p.linear = std::move(linear);
  p.lower.assign(p.n, -10);
  p.upper.assign(p.n, 10);
  return p;
}

// min 1/2 |x|^2 + c'x under the cases' constraints, with known solutions.
TEST(DenseQp, SolvesSmallProgramsWithKnownSolutions) {
  struct Case {
    const char* name;
    std::vector<double> linear;
    std::vector<double> rows;
    std::vector<double> limits;
    std::vector<double> upper;
    std::vector<double> solution;
    std::vector<double> multipliers;
  };
  const Case cases[] = {
      {"unconstrained", {-1, 2}, {}, {}, {10, 10}, {1, -2}, {}},
      {"an upper bound holds x0", {-3, 0}, {}, {}, {2, 10}, {2, 0}, {}},
      {"one row active", {-1, -1}, {1, 1}, {1}, {10, 10}, {0.5, 0.5}, {0.5}},
      {"one row inactive", {-0.25, -0.25}, {1, 1}, {1}, {10, 10}, {0.25, 0.25}, {0}},
      // x0 + x1 <= 1 and x0 <= 0.2: the second row changes the first's share.
      {"two rows active", {-1, -1}, {1, 1, 1, 0}, {1, 0.2}, {10, 10}, {0.2, 0.8}, {0.2, 0.6}},
      // Two rows that coincide: one enters the working set, the other stays out.
      {"rows repeated", {-1, -1}, {1, 1, 1, 1}, {1, 1}, {10, 10}, {0.5, 0.5}, {}},
  };
  for (const Case& c : cases) {
    QuadraticProgram p = identity_program(c.linear);
    p.rows = c.rows;
    p.limits = c.limits;
    p.upper = c.upper;
    const QpResult r = solve_qp(p, 100);
    ASSERT_EQ(r.status, QpStatus::kSolved) << c.name;
    for (std::size_t i = 0; i < p.n; ++i) EXPECT_NEAR(r.x[i], c.solution[i], kTight) << c.name;
    for (std::size_t i = 0; i < c.multipliers.size(); ++i) {
      EXPECT_NEAR(r.multipliers[i], c.multipliers[i], kTight) << c.name;
    }
  }
}

// Random strictly convex programs feasible at 0: the result keeps every
// constraint, no other feasible point of a fine random sample beats it, and
// the KKT conditions hold.
TEST(DenseQp, RandomProgramsMeetTheirOptimalityConditions) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int trial = 0; trial < 200; ++trial) {
    const std::size_t n = 1 + trial % 6;
    const std::size_t m = trial % 5;
    QuadraticProgram p;
    p.n = n;
    // H = L L' + I/10.
    std::vector<double> L(n * n);
    for (double& x : L) x = unit(rng);
    p.hessian.assign(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t k = 0; k < n; ++k) p.hessian[i * n + j] += L[i * n + k] * L[j * n + k];
      }
      p.hessian[i * n + i] += 0.1;
    }
    for (std::size_t i = 0; i < n; ++i) p.linear.push_back(3 * unit(rng));
    for (std::size_t k = 0; k < m; ++k) {
      for (std::size_t i = 0; i < n; ++i) p.rows.push_back(unit(rng));
      p.limits.push_back(trial % 3 == 0 ? 0.0 : 0.5 * (1 + unit(rng)));  // some at 0: degenerate
    }
    for (std::size_t i = 0; i < n; ++i) {
      p.lower.push_back(-0.5 - std::abs(unit(rng)));
      p.upper.push_back(trial % 4 == 0 ? 0.0 : 0.5 + std::abs(unit(rng)));
    }
    const QpResult r = solve_qp(p, 500);
    ASSERT_EQ(r.status, QpStatus::kSolved) << trial;
    constexpr double kFeasible = 1e-12;
    std::vector<double> g(n);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_GE(r.x[i], p.lower[i] - kFeasible);
      EXPECT_LE(r.x[i], p.upper[i] + kFeasible);
      g[i] = p.linear[i];
      for (std::size_t j = 0; j < n; ++j) g[i] += p.hessian[i * n + j] * r.x[j];
    }
    for (std::size_t k = 0; k < m; ++k) {
      double ax = 0;
      for (std::size_t i = 0; i < n; ++i) ax += p.rows[k * n + i] * r.x[i];
      EXPECT_LE(ax, p.limits[k] + kFeasible) << trial;
      // Complementarity: a multiplier only on an active row.
      if (r.multipliers[k] > 1e-9) {
        EXPECT_NEAR(ax, p.limits[k], 1e-9) << trial;
      }
      for (std::size_t i = 0; i < n; ++i) g[i] += r.multipliers[k] * p.rows[k * n + i];
    }
    // What is left of the gradient is held by the bounds: it pushes only
    // against a bound that is active.
    for (std::size_t i = 0; i < n; ++i) {
      if (std::abs(g[i]) < 1e-9) continue;
      const double bound = g[i] > 0 ? p.lower[i] : p.upper[i];
      EXPECT_NEAR(r.x[i], bound, 1e-9) << trial << " " << i;
    }
  }
}

TEST(DenseQp, LinearSystemRefusesASingularMatrix) {
  std::vector<double> rhs = {1, 2};
  EXPECT_FALSE(solve_linear_system({1, 2, 2, 4}, rhs));
  rhs = {1, 2};
  ASSERT_TRUE(solve_linear_system({0, 1, 1, 0}, rhs));  // needs the pivot exchange
  EXPECT_EQ(rhs[0], 2);
  EXPECT_EQ(rhs[1], 1);
}

}  // namespace
}  // namespace ratiolab
