#include "ratiolab/certified_prover.hpp"

#include <vector>

#include "ratiolab/certified.hpp"
#include "ratiolab/tightening.hpp"

namespace ratiolab {

namespace {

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

Enclosure run_ratio(double width) { return certified_contiguous_run_ratio(width); }

constexpr Prover kCertified{sup_on,         inf_on,         sup_over,      exact_sup_on,
                            exact_inf_on,   exact_sup_over, exact_inf_over, hold_to_bound,
                            run_ratio};

}  // namespace

const Prover& certified_prover() { return kCertified; }

}  // namespace ratiolab
