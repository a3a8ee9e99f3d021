#pragma once

#include <functional>
#include <vector>

#include "ratiolab/sequence.hpp"

namespace ratiolab {

// The tight separated family: the separated sequence whose gaps are widened as
// far as the bound R allows, and the objective over its parameters.
//
// Threads: the constructions keep their state in their arguments and result.
// The callable of tight_separated_sequence_functional holds R, eps and a pool
// of workspaces shared by its copies, one lent to each call (what a call
// finds is kept there for the next call, with no effect on any value): one
// callable may be invoked from several threads at the same time.
// Errors: the constructions start from ytop(R) and raise its DomainError for a
// bound R below e.

// The separated sequence whose gaps are widened as far as bound R allows.
Sequence tight_separated_sequence(double R, double a, double b, const std::vector<double>& U,
                                  double eps);
// The same with P = (a, b, U...).
Sequence tight_separated_sequence(double R, const std::vector<double>& P, double eps);

// What the tight construction built: the sequence, with its range lists,
// and the gap it chose before each width u (gaps[i] before u_i).
struct TightSeparatedResult {
  Sequence sequence;
  std::vector<double> gaps;
};
// tight_separated_sequence(R, P, eps) with the gaps it chose.
TightSeparatedResult tight_separated_construction(double R, const std::vector<double>& P,
                                                  double eps);

// Objective over P = (a, b, U...): consistency of the tight separated
// sequence, or +inf when the parameters are refused or the construction fails.
// A bound R outside the domain of ytop makes every call with a list of at
// least two elements, none negative, raise ytop's DomainError.
std::function<double(std::vector<double>)> tight_separated_sequence_functional(double R,
                                                                               double eps);

}  // namespace ratiolab
