/*
 * Gathers the certified routines behind one constant Prover, so that a caller holding a reference
 * to it reaches them without naming them. Small functions forward each call unchanged and give the
 * table's entries fixed signatures. Those taking a Sequence return an Enclosure, while the exact
 * ones take a RatioProfile and return Extremes. Nothing is computed or kept here.
 */
#include "ratiolab/certified_prover.hpp"

#include <vector>

#include "ratiolab/certified.hpp"
#include "ratiolab/tightening.hpp"

namespace ratiolab {

namespace {

// certified_sup takes either one interval or a list of ranges; a separate function for each form
// settles the overload here rather than in the table.
Enclosure sup_on(const Sequence& sequence, double a, double b) {
  return certified_sup(sequence, a, b);
}

Enclosure inf_on(const Sequence& sequence, double a, double b) {
  return certified_inf(sequence, a, b);
}

Enclosure sup_over(const Sequence& sequence, const std::vector<RangeEntry>& ranges) {
  return certified_sup(sequence, ranges);
}

Extreme exact_sup_on(const RatioProfile& profile, double a, double b) {
  return guaranteed_sup(profile, a, b);
}

Extreme exact_inf_on(const RatioProfile& profile, double a, double b) {
  return guaranteed_inf(profile, a, b);
}

Extreme exact_sup_over(const RatioProfile& profile, const std::vector<RangeEntry>& ranges) {
  return guaranteed_sup(profile, ranges);
}

Extreme exact_inf_over(const RatioProfile& profile, const std::vector<RangeEntry>& ranges) {
  return guaranteed_inf(profile, ranges);
}

std::vector<Extreme> exact_sup_each(const RatioProfile& profile,
                                    const std::vector<RangeEntry>& ranges) {
  return guaranteed_sup_each(profile, ranges);
}

std::vector<Extreme> exact_inf_each(const RatioProfile& profile,
                                    const std::vector<RangeEntry>& ranges) {
  return guaranteed_inf_each(profile, ranges);
}

Enclosure run_ratio(double width) { return certified_contiguous_run_ratio(width); }

// The designated initialisers must follow the order in which Prover declares its members.
// hold_to_bound needs no forwarding function and is entered directly.
constexpr Prover kCertified{.sup = sup_on,
                            .inf = inf_on,
                            .sup_over = sup_over,
                            .exact_sup = exact_sup_on,
                            .exact_inf = exact_inf_on,
                            .exact_sup_over = exact_sup_over,
                            .exact_inf_over = exact_inf_over,
                            .exact_sup_each = exact_sup_each,
                            .exact_inf_each = exact_inf_each,
                            .hold = hold_to_bound,
                            .run_ratio = run_ratio};

}  // namespace

// The table has static storage, so the reference stays valid for the whole run.
const Prover& certified_prover() { return kCertified; }

}  // namespace ratiolab
