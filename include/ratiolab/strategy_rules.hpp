#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ratiolab/sequence.hpp"

namespace ratiolab {

// What the double arithmetic can evaluate of a strategy, as eval and build
// refuse it before computing.

// How every refusal of a ratio the doubles cannot hold ends.
inline constexpr std::string_view kNotEvaluableInDoubles =
    "the ratio cannot be evaluated in double arithmetic";

// The positions x whose e^x is a finite, normal double: the ratio of a bid
// outside them cannot be evaluated in double arithmetic.
double highest_position();  // ln of the largest double, about 709.78
double lowest_position();   // ln of the smallest normal double, about -708.40

// Why the double arithmetic cannot evaluate the strategy's ratios, or
// nothing: fewer than two intervals, a bid end that is not a number, a bid
// that ends before it starts or starts before the one before it ends (a
// strategy laid out by hand or by a construction, which no reader lets
// through), a bid outside the positions above, or costs and ratios that
// overflow (a ratio after bid i-1 is at most the cost up to bid i over
// e^(lower end of bid i-1); that bound must be finite).
std::optional<std::string> evaluability_problem(const Sequence& strategy);
// What the exact extremes need of that: two intervals, the bids in order
// and within the positions above, and a gap between the first two. They keep every cost
// relative to e^x, so running costs that overflow a double are no obstacle
// (bids at 708, 708.5 and 709 have ratios of 2.5 to 4.2).
std::optional<std::string> extremes_evaluability_problem(const Sequence& strategy);

// A computed ratio the doubles could not hold, as a failure's text: "the
// ratio at 0.5 is inf: the ratio cannot be evaluated in double arithmetic".
std::string unfinite_ratio_text(double target, double ratio);

// The sampling step of a curve over [from, to] when none is given:
// 1/samples of the range, or the whole range when that step would not move
// the ends (the curve is then its two ends).
double default_curve_step(double from, double to, double samples);

}  // namespace ratiolab
