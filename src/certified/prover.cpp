#include "ratiolab/certified_prover.hpp"

#include <vector>

#include "ratiolab/certified.hpp"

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

constexpr Prover kCertified{sup_on, inf_on, sup_over};

}  // namespace

const Prover& certified_prover() { return kCertified; }

}  // namespace ratiolab
