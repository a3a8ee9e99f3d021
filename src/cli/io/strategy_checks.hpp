#pragma once

#include <string_view>

#include "ratiolab/sequence.hpp"

namespace ratiolab::cli {

// The positions x whose e^x is a finite, normal double: the ratio of a bid
// outside them cannot be evaluated in double arithmetic.
double highest_position();  // ln of the largest double, about 709.78
double lowest_position();   // ln of the smallest normal double, about -708.40

// Refuses, naming `where` (the file), a strategy whose ratios the double
// arithmetic cannot evaluate: a bid outside the positions above, or costs and
// ratios that overflow. A ratio after bid i-1 is at most the cost up to bid i
// over e^(lower end of bid i-1); that bound must be finite.
void require_evaluable(const Sequence& strategy, std::string_view where);

// The sampling step of a curve when none is given: 1/samples of the range,
// or the whole range when that step would not move the ends (the curve is
// then its two ends). Never refused as if a --step had been given.
double default_curve_step(double from, double to, double samples);

// A computed ratio that is not finite is a failure, never a result.
void require_finite_ratio(double target, double ratio);

}  // namespace ratiolab::cli
