#pragma once

#include <optional>
#include <string>

#include "ratiolab/sequence.hpp"

namespace ratiolab {

// What the double arithmetic can evaluate of a strategy, as eval and build
// refuse it before computing.

// The positions x whose e^x is a finite, normal double: the ratio of a bid
// outside them cannot be evaluated in double arithmetic.
double highest_position();  // ln of the largest double, about 709.78
double lowest_position();   // ln of the smallest normal double, about -708.40

// Why the double arithmetic cannot evaluate the strategy's ratios, or
// nothing: fewer than two intervals, a bid outside the positions above, or
// costs and ratios that overflow (a ratio after bid i-1 is at most the cost
// up to bid i over e^(lower end of bid i-1); that bound must be finite).
std::optional<std::string> evaluability_problem(const Sequence& strategy);
// What the exact extremes need of that: two intervals, the bids within the
// positions above, and a gap between the first two. They keep every cost
// relative to e^x, so running costs that overflow a double are no obstacle
// (bids at 708, 708.5 and 709 have ratios of 2.5 to 4.2).
std::optional<std::string> extremes_evaluability_problem(const Sequence& strategy);

// The sampling step of a curve over [from, to] when none is given:
// 1/samples of the range, or the whole range when that step would not move
// the ends (the curve is then its two ends).
double default_curve_step(double from, double to, double samples);

}  // namespace ratiolab
