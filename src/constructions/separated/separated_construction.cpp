/*
 * Builds a separated sequence in one SeparatedBuilder pass, taking the prefix and widths either
 * separately or packed into one list.
 */
#include "ratiolab/separated_construction.hpp"

#include <vector>

#include "constructions/separated/separated_builder.hpp"
#include "ratiolab/bidding_functions.hpp"

namespace ratiolab {

using detail::require_prefix;
using detail::SeparatedBuilder;

Sequence separated_sequence(double R, double a, double b, const std::vector<double>& U,
                            const std::vector<double>& V) {
  Sequence s;
  SeparatedBuilder(ytop(R), a, b, U, 0, V).build(s);
  return s;
}

Sequence separated_sequence(double R, const std::vector<double>& P,
                            const std::vector<double>& V) {
  require_prefix(P);
  Sequence s;
  // Widths start at P[2]: five entries in P need three gaps in V, and fewer throw
  // std::out_of_range.
  SeparatedBuilder(ytop(R), P[0], P[1], P, 2, V).build(s);
  return s;
}

}  // namespace ratiolab
