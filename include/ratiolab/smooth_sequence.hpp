#pragma once

#include <functional>
#include <vector>

#include "ratiolab/sequence.hpp"

namespace ratiolab {

// Threads: every routine here keeps its state in its arguments and result, so
// they may run on several threads at once. The callable of
// tight_separated_sequence_functional holds r, eps and a pool of workspaces
// shared by its copies, one lent to each call (what a call finds is kept there
// for the next call, with no effect on any value): one callable may be invoked
// from several threads at the same time.
//
// Errors: every construction starts from ybot(r) or ytop(r) and raises their
// DomainError for a bound r outside their domain (below e).

// Five contiguous intervals around the origin, shaped by b and c.
Sequence smooth_sequence(double r, double b, double c);
// The smooth sequence for bound r, with its closed-form robustness and consistency.
Sequence best_smooth_sequence(double r, double eps);

// Prefix of width a and gap b, separated intervals of widths U after gaps V,
// and two final intervals of width 1/ytop(r); with its range lists.
Sequence separated_sequence(double r, double a, double b, const std::vector<double>& U,
                            const std::vector<double>& V);
// The same with P = (a, b, U...).
Sequence separated_sequence(double r, const std::vector<double>& P, const std::vector<double>& V);

// The separated sequence whose gaps are widened as far as bound r allows.
Sequence tight_separated_sequence(double r, double a, double b, const std::vector<double>& U,
                                  double eps);
// The same with P = (a, b, U...).
Sequence tight_separated_sequence(double r, const std::vector<double>& P, double eps);

// What the tight construction built: the sequence, with its range lists,
// and the gap it chose before each width u (gaps[i] before u_i).
struct TightSeparatedResult {
  Sequence sequence;
  std::vector<double> gaps;
};
// tight_separated_sequence(r, P, eps) with the gaps it chose.
TightSeparatedResult tight_separated_construction(double r, const std::vector<double>& P,
                                                  double eps);

// Objective over P = (a, b, U...): consistency of the tight separated
// sequence, or +inf when the parameters are refused or the construction fails.
// A bound r outside the domain of ytop makes every call with a list of at
// least two elements, none negative, raise ytop's DomainError.
std::function<double(std::vector<double>)> tight_separated_sequence_functional(double r,
                                                                               double eps);

}  // namespace ratiolab
