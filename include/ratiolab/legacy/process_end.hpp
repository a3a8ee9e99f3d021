#pragma once

#include <cstdlib>
#include <functional>
#include <iostream>
#include <ostream>
#include <utility>
#include <vector>

#include "ratiolab/lambert_w.hpp"
#include "ratiolab/sequence.hpp"

// The model's second failure style, kept for the program's entry and for
// callers written against it: a closed form called outside its domain ends
// the whole process with exit status 1, printing nothing, where the library
// raises DomainError. Every other error propagates as the library raises it.
// New code calls the library's routines and catches DomainError.
namespace ratiolab::legacy {

// Runs f(); a DomainError raised by it ends the process with status 1.
template <class F>
decltype(auto) ending_process_outside_domain(F&& f) {
  try {
    return std::forward<F>(f)();
  } catch (const DomainError&) {
    std::exit(1);
  }
}

// The library's routines of the same names, ending the process outside
// their domains.
double lambert_w(double x, int branch, int shifted);
double ybot(double x);
double ytop(double x);
double revert_exp_integral(double x);
double contiguous_ratio(double x);

Sequence smooth_sequence(double r, double b, double c);
Sequence best_smooth_sequence(double r, double eps);
Sequence separated_sequence(double r, double a, double b, const std::vector<double>& U,
                            const std::vector<double>& V);
Sequence separated_sequence(double r, const std::vector<double>& P, const std::vector<double>& V);
Sequence tight_separated_sequence(double r, double a, double b, const std::vector<double>& U,
                                  double eps);
Sequence tight_separated_sequence(double r, const std::vector<double>& P, double eps);
// Its calls end the process where the library's raise DomainError.
std::function<double(std::vector<double>)> tight_separated_sequence_functional(double r,
                                                                               double eps);

void check_RC_expansion(double x, std::ostream& out = std::cout);
void write_separated_pareto(double start, double end, double step, int k, int sweeps,
                            double precision, double value_epsilon, double width_epsilon);
// The program's entry: the uniform-separated search for c and its line.
void uniform_separated_parameters(double c, std::ostream& out = std::cout);

}  // namespace ratiolab::legacy
