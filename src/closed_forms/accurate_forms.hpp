#pragma once

// Closed forms computed another way where the model's formula loses its
// digits. The model's routines keep their results; the registry
// (ratiolab/closed_forms.hpp) calls these in the ranges named below.

namespace ratiolab {

// The root y >= 0 of (e^y - 1) / y = x for 1 <= x < 2, from the series of
// (e^y - 1) / y - 1 = x - 1, exact in double there. revert_exp_integral forms
// -(1/x) e^(-1/x), whose distance to the branch point -1/e it then needs, and
// keeps about (x - 1)^2 of its digits: half the value is lost at 1 + 1e-10.
double revert_exp_integral_near_one(double x);

// The same root for x >= 2^1000, from y = ln(x) + ln(y + 1/x), where
// -(1/x) e^(-1/x) falls among the subnormal numbers and revert_exp_integral
// loses its digits, then overflows.
double revert_exp_integral_large(double x);

// ytop(R) for R >= 2^1000: R - 1 - 1/(2R) + O(1/R^2), which is R - 1 in
// double. Past 4.5e307, -1/R is subnormal and ytop's -1/W0(-1/R) loses
// digits, up to an overflow at the largest double.
double ytop_large(double R);

// W-1(x) for a subnormal x < 0, from w + ln(-w) = ln(-x): lambert_w's
// refinement divides x by w, which leaves few significant bits there
// (1.3e-4 relative error at -1e-320).
double lower_lambert_w_subnormal(double x);

// The bound R0 where ytop(R0) - ybot(R0) = 1, to the last bit: y = ybot(R0)
// solves 1 / (y (y + 1)) = ln(1 + 1/y), found by Newton's method in long
// double (64-bit significands on x86-64), and R0 = y e^(1/y) rounded once.
// The model's compute_R0 ends its bisection at a width of 1e-8 and is
// 1e-9 off.
double r0_accurate();

}  // namespace ratiolab
