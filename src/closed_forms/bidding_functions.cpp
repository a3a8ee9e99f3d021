#include "ratiolab/bidding_functions.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>

#include "ratiolab/lambert_w.hpp"
#include "numerics/number_text.hpp"

namespace ratiolab {

namespace {

// contiguous_ratio(x) = ybot(x) + 1 past R0, and ybot(x) falls to 0 as x grows.
constexpr double kContiguousRatioAtInfinity = 1;

// Each formula raises DomainError naming its own argument where lambert_w
// would raise it for the argument the formula hands on.
constexpr const char* kYbotDomain =
    "ybot: the robustness bound x must be finite and at least e (2.718281828459045), got ";
constexpr const char* kYtopDomain =
    "ytop: the robustness bound x must be at least e (2.718281828459045), got ";
constexpr const char* kContiguousDomain =
    "contiguous_ratio: the robustness bound x must be at least e (2.718281828459045), got ";
constexpr const char* kRevertDomain = "revert_exp_integral: x must not be negative, got ";

[[noreturn]] void outside(const char* domain, double x) {
  throw DomainError(domain + shortest_text(x));
}

// W on `branch` at the argument a formula computed from its own argument x.
double lambert_w_for(const char* domain, double x, double argument, int branch) {
  const std::optional<double> w = try_lambert_w(argument, branch, 0);
  if (!w) {
    outside(domain, x);
  }
  return *w;
}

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

bool is_robustness_bound(double R) { return R >= std::numbers::e; }

double ybot(double R) {
  const double u = -1 / R;
  const double w = lambert_w_for(kYbotDomain, R, u, 1);
  return -1 / w;
}

double ytop(double R) {
  // At -0, -1/R is +inf, where W0 is +inf too: refused like +0, whose
  // -1/R = -inf lies outside W0's domain.
  if (R == 0) {
    outside(kYtopDomain, R);
  }
  const double u = -1 / R;
  const double w = lambert_w_for(kYtopDomain, R, u, 0);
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
  const double w = lambert_w_for(kRevertDomain, x, z, 1);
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

double contiguous_ratio(double R) {
  // At the double nearest e, ybot and ytop meet at 1.
  if (R == std::numbers::e) {
    return R;
  }
  if (R == std::numeric_limits<double>::infinity()) {
    return kContiguousRatioAtInfinity;
  }
  const double u = -1 / R;
  const double top = -1 / lambert_w_for(kContiguousDomain, R, u, 0);
  const double bottom = -1 / lambert_w_for(kContiguousDomain, R, u, 1);
  if (top - bottom >= 1) {
    return bottom + 1;
  }
  // Below R0 the first bid is randomized over [0, t] with next_cost(bottom, t) = top.
  const std::function<double(double)> cost = [bottom](double t) { return next_cost(bottom, t); };
  const double t = dichotomy(cost, top, kContiguousEpsilon, 0, kContiguousWidthUpper, false);
  return top * std::exp(t);
}


}  // namespace ratiolab
