/*
 * Runs the gap search for callers who want a finished sequence or an exception. The entry points
 * differ in whether the prefix and widths come separately or packed in one vector; all end in one
 * local helper, which turns a refusal code into std::invalid_argument.
 */
#include "ratiolab/tight_construction.hpp"

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "constructions/separated/separated_builder.hpp"
#include "constructions/tight/gap_search.hpp"

namespace ratiolab {

namespace {

using detail::Refusal;
using detail::Workspace;

constexpr char kInitialRobustnessMessage[] = "Initial sequence has out of bounds robustness";
constexpr char kNonPositiveEpsilonMessage[] =
    "tight_separated_sequence: eps must be strictly positive";
constexpr char kUnboundedGapMessage[] =
    "tight_separated_sequence: the gap grows without bound, its test range never exceeds the "
    "robustness bound";

[[noreturn]] void raise(Refusal refusal) {
  switch (refusal) {
    case Refusal::kNonPositiveEpsilon:
      throw std::invalid_argument(kNonPositiveEpsilonMessage);
    case Refusal::kInitialRobustness:
      throw std::invalid_argument(kInitialRobustnessMessage);
    case Refusal::kUnboundedGap:
    // Listed so that every path throws, as [[noreturn]] demands; a caller must rule kNone out
    // first, or success would be reported as an unbounded gap.
    case Refusal::kNone:
      break;
  }
  throw std::invalid_argument(kUnboundedGapMessage);
}

// The public constructions: a workspace of their own, every refusal raised.
TightSeparatedResult tight_separated(double r, double a, double b,
                                     const std::vector<double>& widths, std::size_t first,
                                     double eps) {
  auto work = std::make_unique<Workspace>();
  // With a null reuse nothing is recorded, and the initial check covers every range before
  // refusing.
  const Refusal refusal = detail::tight_separated(r, a, b, widths, first, eps, *work, nullptr);
  if (refusal != Refusal::kNone) {
    raise(refusal);
  }
  return {std::move(work->sequence), std::move(work->gaps)};
}

}  // namespace

Sequence tight_separated_sequence(double R, double a, double b, const std::vector<double>& U,
                                  double eps) {
  return tight_separated(R, a, b, U, 0, eps).sequence;
}

Sequence tight_separated_sequence(double R, const std::vector<double>& P, double eps) {
  return tight_separated_construction(R, P, eps).sequence;
}

TightSeparatedResult tight_separated_construction(double R, const std::vector<double>& P,
                                                  double eps) {
  // Must precede the reads of P[0] and P[1]; the search's unsigned P.size() - 2 would also wrap on
  // a shorter list.
  detail::require_prefix(P);
  // Widths start at index 2: five parameters give three gaps.
  return tight_separated(R, P[0], P[1], P, 2, eps);
}

}  // namespace ratiolab
