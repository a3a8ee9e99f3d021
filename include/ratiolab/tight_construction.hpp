#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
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

// The tolerance of the model's searches with which the tight objective
// evaluates a strategy's consistency, and with which a built strategy's
// robustness and consistency are recorded (get_robustness, get_consistency).
inline constexpr double kTightEvaluationEps = 1e-6;

// A tight strategy held to its bound R (hold_to_bound, ratiolab/tightening.hpp,
// in the certified library): the construction's strategy with its gaps, and
// where they cannot do it its widths, narrowed where its exact ratio
// exceeded R.

// One parameter narrowed: a gap or a width made smaller, or the prefix gap b
// of a narrow prefix (a + b < ln 2, where its ratio falls as b widens) made
// wider.
struct Narrowing {
  enum class Parameter {
    gap,   // index 0: the prefix gap b (P[1]); i >= 1: the gap v_i before u_i (gaps[i - 1])
    width  // index i >= 1: the width u_i (P[i + 1])
  };
  Parameter parameter = Parameter::gap;
  std::size_t index = 0;
  double from = 0;    // as the construction chose it, or as given
  double to = 0;      // as kept: below from, or above it for a widened b
  double excess = 0;  // how far the proven supremum on the range it lowers exceeded R before
};

struct BoundedTightStrategy {
  // The strategy, with the range lists of the separated family: the one
  // separated_sequence(R, parameters, gaps) builds. When it could not be
  // held (failure), the construction's strategy as built.
  Sequence sequence;
  std::vector<double> parameters;   // (a, b, u...), b and the u narrowed if need be
  std::vector<double> gaps;         // the gap before each width u
  std::vector<Narrowing> narrowed;  // in the order narrowed; empty when nothing exceeded R
  // The proven enclosure of the supremum of the ratio over every target of
  // the strategy (its robustness ranges and the prefix bid [-a, 0]): hi <= R
  // when held.
  Enclosure robustness;
  // Empty when held; otherwise why no strategy within R was found: the
  // range, R, the proven supremum there and what could not lower it.
  std::optional<std::string> failure;

  bool held() const { return !failure.has_value(); }
};

// The hold of a tight strategy to its bound, as hold_to_bound gives it: the
// construction's strategy `built` for bound R and parameters P, held to R.
using TightHold = BoundedTightStrategy (*)(double R, const std::vector<double>& P,
                                           const TightSeparatedResult& built);

// Objective over P = (a, b, U...): consistency of the tight separated
// sequence, or +inf when the parameters are refused or the construction fails.
// A bound R outside the domain of ytop makes every call with a list of at
// least two elements, none negative, raise ytop's DomainError.
std::function<double(std::vector<double>)> tight_separated_sequence_functional(double R,
                                                                               double eps);

}  // namespace ratiolab
