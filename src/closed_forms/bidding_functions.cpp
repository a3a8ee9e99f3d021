#include "ratiolab/bidding_functions.hpp"

#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>

#include "ratiolab/lambert_w.hpp"
#include "numerics/number_text.hpp"

namespace ratiolab {

namespace {

// contiguous_ratio(x) = ybot(x) + 1 past R0, and ybot(x) falls to 0 as x grows.
constexpr double kContiguousRatioAtInfinity = 1;

// The checked closed forms' messages: a fixed text, then the argument.
constexpr const char* kBranchNotKnown = "lambert_w: the branch must be 0 or -1, got ";
constexpr const char* kPrincipalDomain =
    "lambert_w: the argument must be at least -1/e (-0.36787944117144233) on branch 0, got ";
constexpr const char* kLowerDomain =
    "lambert_w: the argument must lie in [-1/e, 0) (-0.36787944117144233) on branch -1, got ";
constexpr const char* kYtopDomain =
    "ytop: the robustness bound x must be at least e (2.718281828459045), got ";
constexpr const char* kContiguousDomain =
    "contiguous_ratio: the robustness bound x must be at least e (2.718281828459045), got ";
constexpr const char* kFiniteBoundDomain =
    "ybot: the robustness bound x must be finite and at least e (2.718281828459045), got ";
constexpr const char* kRevertDomain =
    "revert_exp_integral: x must be at least 1, got ";

// R0's search: bracket, start point, reference and stopping rule.
constexpr double kR0Lower = 2.5;
constexpr double kR0Upper = 3.5;
constexpr double kR0Start = 3;
constexpr int kR0MaxIterations = 100;
constexpr double kR0Epsilon = 1e-8;
constexpr double kR0BeyondThreshold = 1000;  // flat value past R0

// The contiguous ratio's bisection for the first width.
constexpr double kContiguousEpsilon = 1e-12;
constexpr double kContiguousWidthUpper = 1.1;

}  // namespace

double ybot(double x) {
  const double u = -1 / x;
  const double w = lambert_w(u, 1, 0);
  return -1 / w;
}

double ytop(double x) {
  const double u = -1 / x;
  const double w = lambert_w(u, 0, 0);
  return -1 / w;
}

double local_ratio(double a, double b) {
  if (b == 0) {
    return a + 1;
  }
  return (std::exp(b) - 1) / b + a;
}

double next_cost(double a, double b) {
  const double n = local_ratio(a, b);
  return n / std::exp(b);
}

double revert_exp_integral(double x) {
  // e^y = 1 + x*y becomes (-t) e^(-t) = -(1/x) e^(-1/x) with t = y + 1/x.
  const double u = -(1 / x);
  const double z = std::exp(u) * u;
  const double w = lambert_w(z, 1, 0);
  return (-1 - w * x) / x;
}

double r0_objective(const std::vector<double>& point) {
  const double a = point.at(0);
  const double gap = ytop(a) - ybot(a);
  if (gap <= 1 || std::isnan(gap)) {
    return -a;
  }
  return kR0BeyondThreshold;
}

double compute_R0(const ListObjective& objective) {
  std::vector<double> point{kR0Start};
  std::vector<double> reference{kR0Start};
  return ternary_search(objective, point, reference, 0, kR0Lower, kR0Upper, kR0MaxIterations,
                        kR0Epsilon);
}

double compute_R0() { return compute_R0(ListObjective(r0_objective)); }

double contiguous_ratio(double x) {
  // At the double nearest e, ybot and ytop meet at 1.
  if (x == std::numbers::e) {
    return x;
  }
  if (x == std::numeric_limits<double>::infinity()) {
    return kContiguousRatioAtInfinity;
  }
  const double u = -1 / x;
  const double top = -1 / lambert_w(u, 0, 0);
  const double bottom = -1 / lambert_w(u, 1, 0);
  if (top - bottom >= 1) {
    return bottom + 1;
  }
  // Below R0 the first bid is randomized over [0, t] with next_cost(bottom, t) = top.
  const std::function<double(double)> cost = [bottom](double t) { return next_cost(bottom, t); };
  const double t = dichotomy(cost, top, kContiguousEpsilon, 0, kContiguousWidthUpper, false);
  return top * std::exp(t);
}

namespace checked {

namespace {

[[noreturn]] void outside(const char* domain, double x) {
  throw std::domain_error(domain + shortest_text(x));
}

// The same arguments as ybot and ytop hand to lambert_w, on both branches.
void require_bound(const char* domain, double x) {
  const double u = -1 / x;
  if (!(x >= std::numbers::e) || !try_lambert_w(u, 1, 0) || !try_lambert_w(u, 0, 0)) {
    outside(domain, x);
  }
}

// The same, with +inf accepted: the forms that have a limit there.
void require_bound_or_infinity(const char* domain, double x) {
  if (x != std::numeric_limits<double>::infinity()) {
    require_bound(domain, x);
  }
}

}  // namespace

double lambert_w(double x, int branch) {
  if (branch != 0 && branch != -1) {
    throw std::invalid_argument(kBranchNotKnown + std::to_string(branch));
  }
  // NaN lies in no domain, though the evaluation would carry it through.
  const std::optional<double> w =
      std::isnan(x) ? std::nullopt : try_lambert_w(x, branch == 0 ? 0 : 1, 0);
  if (!w) {
    outside(branch == 0 ? kPrincipalDomain : kLowerDomain, x);
  }
  return *w;
}

double ybot(double x) {
  // ybot(+inf) would ask W-1 for its value at -0, outside its branch.
  require_bound(kFiniteBoundDomain, x);
  return ratiolab::ybot(x);
}

double ytop(double x) {
  require_bound_or_infinity(kYtopDomain, x);
  return ratiolab::ytop(x);
}

double contiguous_ratio(double x) {
  require_bound_or_infinity(kContiguousDomain, x);
  return ratiolab::contiguous_ratio(x);
}

double revert_exp_integral(double x) {
  // The same argument as the routine hands to lambert_w.
  const double u = -(1 / x);
  const double z = std::exp(u) * u;
  if (!(x >= 1) || !try_lambert_w(z, 1, 0)) {
    outside(kRevertDomain, x);
  }
  return ratiolab::revert_exp_integral(x);
}

}  // namespace checked

}  // namespace ratiolab
