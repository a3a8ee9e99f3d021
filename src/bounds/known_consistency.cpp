#include "ratiolab/known_consistency.hpp"

#include <cmath>
#include <numbers>
#include <ostream>

#include "ratiolab/bidding_functions.hpp"
#include "ratiolab/pareto.hpp"
#include "ratiolab/ratio_profile.hpp"
#include "ratiolab/tight_construction.hpp"

namespace ratiolab {

namespace {

// The deterministic family's closed form starts at R = 4.
constexpr double kDeterministicFrom = 4;

// Nothing when no parameters the search tried gave a strategy within R (at
// R = e, for one): the objective is +inf at all of them.
std::optional<FamilyConsistency> separated_at(double R, const SeparatedOptions& o) {
  std::ostream silent(nullptr);
  const auto [parameters, searched] = separated_consistency(
      R, o.k, o.sweeps, o.precision, o.value_epsilon, o.width_epsilon, silent);
  if (!std::isfinite(searched)) return std::nullopt;
  // The strategy the search found, as --verify rebuilds it.
  const Sequence strategy = tight_separated_construction(R, parameters, o.precision).sequence;
  const RatioProfile profile(strategy);
  return FamilyConsistency{"separated", profile.sup(strategy.robustness_ranges).value,
                           profile.inf(strategy.consistency_ranges).value,
                           certified_sup(strategy, strategy.robustness_ranges),
                           certified_inf(strategy, strategy.consistency_ranges)};
}

}  // namespace

bool FamilyConsistency::within(double R) const {
  return (proven_robustness ? proven_robustness->hi : robustness) <= R;
}

std::vector<FamilyConsistency> known_consistencies(double R, const SeparatedOptions& separated) {
  separated.validate();
  std::vector<FamilyConsistency> families;
  if (auto point = separated_at(R, separated)) families.push_back(std::move(*point));
  // The contiguous strategy keeps its robustness at R by its construction.
  // Its proof needs R above e, and the double nearest e lies below it.
  families.push_back(
      {"contiguous", R, contiguous_ratio(R), std::nullopt,
       R > std::numbers::e ? std::optional(certified_contiguous_ratio(R)) : std::nullopt});
  if (R >= kDeterministicFrom) {
    families.push_back({"deterministic", R, deterministic_ratio(R), std::nullopt, std::nullopt});
  }
  return families;
}

std::optional<FamilyConsistency> best_known(const std::vector<FamilyConsistency>& families,
                                            double R) {
  std::optional<FamilyConsistency> best;
  for (const FamilyConsistency& f : families) {
    if (f.within(R) && (!best || f.consistency < best->consistency)) best = f;
  }
  return best;
}

}  // namespace ratiolab
