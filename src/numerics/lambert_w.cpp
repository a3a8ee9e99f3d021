#include "ratiolab/lambert_w.hpp"

#include <cmath>
#include <string>

#include "numerics/number_text.hpp"

namespace ratiolab {
namespace {

// Constants are typed exactly as the evaluator has always used them. Four of
// them (marked "in double") are their closed form evaluated in double
// arithmetic, which differs from the double nearest the exact value.
constexpr double kOneOverE = 0.36787944117144233;  // 1/e
constexpr double kTwoE = 5.43656365691809;          // 2e
constexpr double kSqrt2 = 1.4142135623730951;       // sqrt(2)

// Case boundaries, all inclusive on the side of the case they introduce.
constexpr double kSmallArgument = 0.0012303916502879625;      // 2^(-29/3), in double
constexpr double kBranchPointEnd = -0.36766871970031223;      // end of the branch-point fractions
constexpr double kLargeArgument = 20;                         // W0 asymptotic form above this
constexpr double kLowerBranchSmall = -0.00012340980408667956;  // -e^(-9)

// Branch-point fraction coefficients.
constexpr double kEightThirds = 2.6666666666666665;             // 8/3
constexpr double kBranchC4 = 1.6265060240963856;                // 135/83
constexpr double kBranchC5 = 4.256410256410256;                 // 166/39
constexpr double kBranchC6 = 0.8923640462102;

// Principal-branch middle range.
constexpr double kMiddleScale = 4.612634277343749;
constexpr double kMiddleShift = 1.09556884765625;
constexpr double kThreeMinusTwoSqrt2 = 0.1715728752538097;   // 3 - 2*sqrt(2), in double
constexpr double kThreeSqrt2MinusFour = 0.24264068711928566;  // 3*sqrt(2) - 4, in double
constexpr double kTwoMinusSqrt2 = 0.5857864376269049;        // 2 - sqrt(2), in double

// Principal-branch asymptotic range.
constexpr double kLargeC1 = 1.124491989777808;
constexpr double kLargeC2 = 0.4225028202459761;

// Lower-branch ranges.
constexpr double kOneThird = 0.3333333333333333;  // 1/3
constexpr double kLowerC1 = 127.0471381349219;
constexpr double kLowerC2 = 270;
constexpr double kLowerC3 = 0.5043921323068457;

constexpr double kTwoThirds = 0.6666666666666666;  // 2/3

// The domains, by form and branch; the argument follows.
constexpr const char* kPrincipalDomain =
    "lambert_w: the argument x must be at least -1/e (-0.36787944117144233) on the principal "
    "branch, got ";
constexpr const char* kLowerDomain =
    "lambert_w: the argument x must lie in [-1/e, 0) (-1/e = -0.36787944117144233) on the lower "
    "branch, got ";
constexpr const char* kShiftedPrincipalDomain =
    "lambert_w: the shifted argument p = x + 1/e must be at least 0 on the principal branch, got ";
constexpr const char* kShiftedLowerDomain =
    "lambert_w: the shifted argument p = x + 1/e must lie in [0, 1/e) (1/e = "
    "0.36787944117144233) on the lower branch, got ";

// One Fritsch-Shafer-Crowley step from the first approximation w.
double refine(double x, double w) {
  const double z = std::log(x / w) - w;
  const double v = w + 1;
  const double q = 2 * v * (v + kTwoThirds * z);
  return w * ((z / v) * (q - z) / (q - 2 * z) + 1);
}

// Branch-point series of W0 in p = sqrt(2(ex + 1)), from q = x + 1/e.
double principal_near_branch_point(double q) {
  const double p = std::sqrt(kTwoE * q);
  return -1 + p / (1 + p / (3 + p / (kEightThirds + p / (kBranchC4 + p / (kBranchC5 + kBranchC6 * p)))));
}

// The same series at -p: W-1 near the branch point.
double lower_near_branch_point(double q) {
  const double p = std::sqrt(kTwoE * q);
  return -1 + p / (-1 + p / (3 + p / (-kEightThirds + p / (kBranchC4 + p / (-kBranchC5 + kBranchC6 * p)))));
}

double principal(double x, double q) {
  if (std::abs(x) <= kSmallArgument) {
    // Continued fraction of the Taylor series at 0; accurate without refinement.
    return x / (1 + x / (1 + x / (2 + x / (0.6 + 0.34 * x))));
  }
  if (x <= kBranchPointEnd) {
    return principal_near_branch_point(q);
  }
  if (x > kLargeArgument) {
    // Asymptotic form ln(x / ln(x / L^h)), then one refinement step.
    const double l = std::log(x);
    const double h = std::exp(-kLargeC1 / (l + kLargeC2));
    return refine(x, std::log(x / std::log(x / std::pow(l, h))));
  }
  // Rational fit in p = sqrt(2) * sqrt(1 + e*x), formed from x, then one refinement step.
  const double p = std::sqrt(1 - x / -kOneOverE) * kSqrt2;
  const double h = kMiddleScale * std::sqrt(std::sqrt(kMiddleShift + p));
  const double n = (-kThreeMinusTwoSqrt2 * h - kThreeSqrt2MinusFour) * p;
  const double d = (h + p) * -kTwoMinusSqrt2;
  return refine(x, -1 + p / (1 + p / (3 + n / d)));
}

// Precondition: x < 0.
double lower(double x, double q) {
  if (x <= kBranchPointEnd) {
    return lower_near_branch_point(q);
  }
  if (x <= kLowerBranchSmall) {
    // Fit in g = sqrt(-1 - ln(-x)), then one refinement step.
    const double l = std::log(-x);
    const double s = -1 - l;
    const double g = std::sqrt(s);
    return refine(x, l - 2 * g / (kSqrt2 + g * (kOneThird - s / (kLowerC1 * g + kLowerC2))));
  }
  // Small |x|: logarithmic form with a branch-point correction, then one refinement step.
  const double l = std::log(-x);
  const double r = 2 - x * -kTwoE;
  const double m = std::log(-x / (1 + (std::sqrt(r) + r / 3) * (1 - kLowerC3 * (l + 1))));
  return refine(x, std::log(x / m));
}

}  // namespace

std::optional<double> try_lambert_w(double x, int branch, int shifted) {
  double q = 0;  // x + 1/e, exact in shifted form
  if (shifted == 1) {
    if (x < 0) {
      return std::nullopt;
    }
    q = x;
    x = q - kOneOverE;
  } else {
    if (x < -kOneOverE) {
      return std::nullopt;
    }
    if (x == -kOneOverE) {
      return -1.0;
    }
    q = kOneOverE + x;
  }
  if (branch == 0) {
    if (std::isinf(x)) {
      return x;  // W0 grows without bound: W0(+inf) = +inf (-inf was refused above)
    }
    return principal(x, q);
  }
  if (x >= 0) {
    return std::nullopt;
  }
  return lower(x, q);
}

double lambert_w(double x, int branch, int shifted) {
  const std::optional<double> w = try_lambert_w(x, branch, shifted);
  if (!w) {
    const bool principal_branch = branch == 0;
    const char* domain = shifted == 1
                             ? (principal_branch ? kShiftedPrincipalDomain : kShiftedLowerDomain)
                             : (principal_branch ? kPrincipalDomain : kLowerDomain);
    throw DomainError(domain + shortest_text(x));
  }
  return *w;
}

}  // namespace ratiolab
