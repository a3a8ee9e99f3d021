#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "ratiolab/enclosure.hpp"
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

// A tight strategy held to its bound R (hold_to_bound, ratiolab/tightening.hpp,
// in the certified library): the construction's strategy with the gaps
// narrowed where its exact robustness exceeded R.

// One gap narrowed.
struct Narrowing {
  // The gap: 0 is the prefix gap b (parameter P[1]), which controls the
  // ratio on the prefix; i >= 1 is gap i - 1 of the construction, before
  // the width u_i, which controls the ratio on the separated interval
  // before it.
  std::size_t gap;
  double from;    // as the construction chose it
  double to;      // as kept, to <= from
  double excess;  // how far the proven supremum on the range it controls exceeded R
};

struct BoundedTightStrategy {
  // The strategy, with the range lists of the separated family: the one
  // separated_sequence(R, parameters, gaps) builds.
  Sequence sequence;
  std::vector<double> parameters;   // (a, b, u...), b narrowed if need be
  std::vector<double> gaps;         // the gap before each width u
  std::vector<Narrowing> narrowed;  // in the order narrowed; empty when nothing exceeded R
  // The proven enclosure of the robustness over the robustness ranges,
  // hi <= R.
  Enclosure robustness;
};

// Objective over P = (a, b, U...): consistency of the tight separated
// sequence, or +inf when the parameters are refused or the construction fails.
// A bound R outside the domain of ytop makes every call with a list of at
// least two elements, none negative, raise ytop's DomainError.
std::function<double(std::vector<double>)> tight_separated_sequence_functional(double R,
                                                                               double eps);

}  // namespace ratiolab
