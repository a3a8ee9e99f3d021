#pragma once

#include <functional>
#include <iostream>
#include <ostream>
#include <utility>
#include <vector>

namespace ratiolab {

// Threads: the closed forms and the searches keep no state between calls and
// may run on several threads at once, each search with its own objective,
// point lists and progress stream.

// Objective of a real list, read by constant reference.
using ListObjective = std::function<double(const std::vector<double>&)>;
// A search box: one (lower end, upper end) range per coordinate.
using Box = std::vector<std::pair<double, double>>;

// Minimises objective along coordinate `index` of `point` inside [a, b];
// ties are steered toward reference[index]. Returns the final bracket's middle.
double ternary_search(const ListObjective& objective, std::vector<double>& point,
                      std::vector<double>& reference, int index, double a, double b,
                      int max_iterations, double epsilon);

// Cyclic coordinate descent over the box; progress lines go to `progress`.
std::vector<double> multidimensional_ternary_search(const ListObjective& objective, Box box,
                                                    int sweeps, double value_epsilon,
                                                    double width_epsilon,
                                                    std::ostream& progress = std::cout);

// Bisection for f(t) = c on [a, b], f monotone in the stated direction.
double dichotomy(const std::function<double(double)>& f, double c, double epsilon, double a,
                 double b, bool increasing);

// The small solution y in (0, 1] of y * e^(1/y) = x, for x >= e.
double ybot(double x);
// The large solution y >= 1 of y * e^(1/y) = x, for x >= e.
double ytop(double x);
// a + (e^b - 1) / b: cost paid once an interval of log-width b is bid.
double local_ratio(double a, double b);
// local_ratio(a, b) / e^b: the same total in units of the next start.
double next_cost(double a, double b);
// The root y >= 0 of (e^y - 1) / y = x.
double revert_exp_integral(double x);

// The bound R0 where ytop - ybot reaches 1 (about 3.0253440).
double compute_R0();
// The objective compute_R0 minimises over point[0] = a: -a while
// ytop(a) - ybot(a) <= 1 (or is not a number), 1000 beyond.
double r0_objective(const std::vector<double>& point);
// compute_R0's search run on the given objective (r0_objective, or a wrapper of it).
double compute_R0(const ListObjective& objective);
// The contiguous strategy's ratio for a robustness bound x >= e.
double contiguous_ratio(double x);

}  // namespace ratiolab
