#pragma once

#include <iostream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ratiolab/plot.hpp"
#include "ratiolab/separated_front.hpp"

namespace ratiolab {

// Threads: the routines keep no state between calls and may run on several
// threads at once, each with its own streams (a stream written from two
// threads mixes their lines). write_separated_pareto's first overload writes
// standard output and a file named after k only: not two at once for one k.

// Searches the uniform-separated parameter l for c and prints
// "l=... h=... R=..." on one line.
void uniform_separated_parameters(double c, std::ostream& out = std::cout);
// The same search; prints "l R" on one line and returns R.
double uniform_separated_ratio(double c, std::ostream& out = std::cout);

// Consistency of the best deterministic strategy for robustness R (NaN for 0 < R < 4).
double deterministic_ratio(double R);
// (4 e^s, deterministic_ratio) for s = 0, step, ... <= limit.
Plot deterministic_pareto(double limit, double step);
// (R, c) of the uniform-separated search for c = e^a, a = step, ... <=
// kUniformSeparatedLast, so that c runs up to e.
inline constexpr double kUniformSeparatedLast = 1;
Plot uniform_separated_pareto(double step, std::ostream& out = std::cout);
// The closed-form lower bound on the consistency for robustness R >= e:
// 1 + 1 / (R ln(R (ln ln R + ln R))).
double stochastic_lower_bound_ratio(double R);
// (R, stochastic_lower_bound_ratio(R)) for R = e, e + step, ... <= limit.
Plot stochastic_lower_bound(double limit, double step);
// (R, contiguous_ratio(R)) for R = e, e + step, ... <= limit.
Plot contiguous_pareto(double limit, double step);

// separated_consistency, the search of one value of the separated front, is
// declared with the front in separated_front.hpp.

// The model's separated Pareto files, kept for its callers (defined in the
// compatibility layer, src/legacy/separated_pareto_files.cpp); new code runs
// separated_front.
// Writes the separated front for r = start, start + step, ... < end to
// "../outputs/separated_pareto_<k>.txt", echoing "R c" lines on standard output.
void write_separated_pareto(double start, double end, double step, int k, int sweeps,
                            double precision, double value_epsilon, double width_epsilon);
// The same, into the data file `path`, echoing on `echo`; the search's
// progress lines go to `progress`.
void write_separated_pareto(const std::string& path, std::ostream& echo,
                            std::ostream& progress, double start, double end, double step,
                            int k, int sweeps, double precision, double value_epsilon,
                            double width_epsilon);

}  // namespace ratiolab
