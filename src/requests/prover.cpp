/*
 * Routes each extreme of a ratio profile to the prover when it supplies the matching function, and
 * to the profile's own computation otherwise. The prover pointer may be null, and its functions
 * are tested one by one, so a partly filled prover works with a mix of both sources.
 */
#include "ratiolab/prover.hpp"

#include <vector>

namespace ratiolab {

// A missing prover is a problem only when certification was asked for; without it the null pointer
// is accepted.
std::optional<Refusal> prover_problem(bool certify, const Prover* prover) {
  if (!certify || prover != nullptr) return std::nullopt;
  return Refusal{"certify", std::nullopt,
                 "needs the Arb library, and this ratiolab was built without it "
                 "(scripts/install-deps.sh installs it; then configure and build again)"};
}

Extreme exact_sup(const RatioProfile& profile, double a, double b, const Prover* prover) {
  return prover != nullptr && prover->exact_sup != nullptr ? prover->exact_sup(profile, a, b)
                                                          : profile.sup(a, b);
}

Extreme exact_inf(const RatioProfile& profile, double a, double b, const Prover* prover) {
  return prover != nullptr && prover->exact_inf != nullptr ? prover->exact_inf(profile, a, b)
                                                          : profile.inf(a, b);
}

// Gives one extreme over all the ranges together. Without exact_sup_over it goes straight to the
// profile, even if the prover has a single-range exact_sup.
Extreme exact_sup(const RatioProfile& profile, const std::vector<RangeEntry>& ranges,
                  const Prover* prover) {
  return prover != nullptr && prover->exact_sup_over != nullptr
             ? prover->exact_sup_over(profile, ranges)
             : profile.sup(ranges);
}

Extreme exact_inf(const RatioProfile& profile, const std::vector<RangeEntry>& ranges,
                  const Prover* prover) {
  return prover != nullptr && prover->exact_inf_over != nullptr
             ? prover->exact_inf_over(profile, ranges)
             : profile.inf(ranges);
}

std::vector<Extreme> exact_sup_each(const RatioProfile& profile,
                                    const std::vector<RangeEntry>& ranges, const Prover* prover) {
  // Without a batch function, the ranges go one at a time through exact_sup, which may still use
  // the prover. The result has one entry per range, in the same order, and is empty for no ranges;
  // the flag in each entry is not read.
  if (prover != nullptr && prover->exact_sup_each != nullptr) {
    return prover->exact_sup_each(profile, ranges);
  }
  std::vector<Extreme> extremes;
  for (const RangeEntry& r : ranges) {
    extremes.push_back(exact_sup(profile, r.first.lower, r.first.upper, prover));
  }
  return extremes;
}

std::vector<Extreme> exact_inf_each(const RatioProfile& profile,
                                    const std::vector<RangeEntry>& ranges, const Prover* prover) {
  if (prover != nullptr && prover->exact_inf_each != nullptr) {
    return prover->exact_inf_each(profile, ranges);
  }
  std::vector<Extreme> extremes;
  for (const RangeEntry& r : ranges) {
    extremes.push_back(exact_inf(profile, r.first.lower, r.first.upper, prover));
  }
  return extremes;
}

}  // namespace ratiolab
