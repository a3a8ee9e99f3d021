/*
 * Offers the library's functions again under the same names in a nested namespace, each call
 * passing through ending_process_outside_domain. A wrapper packs its arguments into a lambda that
 * calls the ratiolab function, and returns whatever comes back, if anything. No wrapper checks its
 * arguments or keeps state between calls.
 */
#include "ratiolab/legacy/process_end.hpp"

#include "ratiolab/bidding_functions.hpp"
#include "ratiolab/pareto.hpp"
#include "ratiolab/property_check.hpp"
#include "ratiolab/smooth_sequence.hpp"

namespace ratiolab::legacy {

// The ratiolab:: qualifier is required here and in the wrappers below: an unqualified lambert_w
// would find this function first and call itself without end.
double lambert_w(double x, int branch, int shifted) {
  return ending_process_outside_domain([&] { return ratiolab::lambert_w(x, branch, shifted); });
}

double ybot(double x) {
  return ending_process_outside_domain([&] { return ratiolab::ybot(x); });
}

double ytop(double x) {
  return ending_process_outside_domain([&] { return ratiolab::ytop(x); });
}

double revert_exp_integral(double x) {
  return ending_process_outside_domain([&] { return ratiolab::revert_exp_integral(x); });
}

double contiguous_ratio(double x) {
  return ending_process_outside_domain([&] { return ratiolab::contiguous_ratio(x); });
}

Sequence smooth_sequence(double r, double b, double c) {
  return ending_process_outside_domain([&] { return ratiolab::smooth_sequence(r, b, c); });
}

Sequence best_smooth_sequence(double r, double eps) {
  return ending_process_outside_domain([&] { return ratiolab::best_smooth_sequence(r, eps); });
}

// The lambda holds U and V by reference, so nothing is copied at this level; this relies on it
// being run before the wrapper returns, as its result is the return value.
Sequence separated_sequence(double r, double a, double b, const std::vector<double>& U,
                            const std::vector<double>& V) {
  return ending_process_outside_domain(
      [&] { return ratiolab::separated_sequence(r, a, b, U, V); });
}

Sequence separated_sequence(double r, const std::vector<double>& P,
                            const std::vector<double>& V) {
  return ending_process_outside_domain([&] { return ratiolab::separated_sequence(r, P, V); });
}

Sequence tight_separated_sequence(double r, double a, double b, const std::vector<double>& U,
                                  double eps) {
  return ending_process_outside_domain(
      [&] { return ratiolab::tight_separated_sequence(r, a, b, U, eps); });
}

Sequence tight_separated_sequence(double r, const std::vector<double>& P, double eps) {
  return ending_process_outside_domain(
      [&] { return ratiolab::tight_separated_sequence(r, P, eps); });
}

// The objective is built once, outside ending_process_outside_domain, and the returned function
// owns it, so it can outlive this call. Each evaluation then goes through the wrapper on its own.
// P is that evaluation's own copy, which is why it can be moved into the objective.
std::function<double(std::vector<double>)> tight_separated_sequence_functional(double r,
                                                                               double eps) {
  return [objective = ratiolab::tight_separated_sequence_functional(r, eps)](
             std::vector<double> P) {
    return ending_process_outside_domain([&] { return objective(std::move(P)); });
  };
}

// The lambda returns nothing, so ending_process_outside_domain has to accept void callables as
// well as those giving a value. The output goes straight to the caller's stream.
void check_RC_expansion(double x, std::ostream& out) {
  ending_process_outside_domain([&] { ratiolab::check_RC_expansion(x, out); });
}

void write_separated_pareto(double start, double end, double step, int k, int sweeps,
                            double precision, double value_epsilon, double width_epsilon) {
  ending_process_outside_domain([&] {
    ratiolab::write_separated_pareto(start, end, step, k, sweeps, precision, value_epsilon,
                                     width_epsilon);
  });
}

void uniform_separated_parameters(double c, std::ostream& out) {
  ending_process_outside_domain([&] { ratiolab::uniform_separated_parameters(c, out); });
}

}  // namespace ratiolab::legacy
