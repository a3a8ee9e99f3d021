#include "ratiolab/known_consistency.hpp"

#include <cmath>
#include <numbers>

#include "ratiolab/front_request.hpp"
#include "ratiolab/optimize_request.hpp"

namespace ratiolab {

namespace {

// The deterministic family's closed form starts at R = 4.
constexpr double kDeterministicFrom = 4;

FrontRequest at_bound(double R, std::vector<std::string> families) {
  FrontRequest request;
  request.families = std::move(families);
  request.R = std::vector<double>{R};
  request.jobs = 1;
  return request;
}

// The separated point at R with its check, or nothing when the search found
// no strategy within R (the front marks the value failed).
std::optional<FamilyConsistency> separated_at(double R, int k, const Prover* prover) {
  FrontRequest request = at_bound(R, {"separated"});
  request.k = k;
  request.prover = prover;
  request.verify = true;
  request.certify = prover != nullptr;
  const FrontCurve curve = run(request).fronts.at(0);
  const bool failed = !curve.failed.empty() && curve.failed.front();
  if (failed || curve.checks.empty() || !curve.checks.front()) return std::nullopt;
  const PointCheck& check = *curve.checks.front();
  return FamilyConsistency{"separated", check.exact_robustness, check.exact_consistency,
                           check.proven_robustness, check.proven_consistency};
}

// The optimizer's proven point at R, or nothing where it proves none.
std::optional<FamilyConsistency> optimized_at(double R, const Prover* prover) {
  FrontRequest request = at_bound(R, {"optimized"});
  request.prover = prover;
  const FrontCurve curve = run(request).fronts.at(0);
  if (curve.checks.empty() || !curve.checks.front()) return std::nullopt;
  const PointCheck& check = *curve.checks.front();
  return FamilyConsistency{"optimized", check.exact_robustness, check.exact_consistency,
                           check.proven_robustness, check.proven_consistency};
}

}  // namespace

bool FamilyConsistency::within(double R) const {
  return (proven_robustness ? proven_robustness->hi : robustness) <= R;
}

std::vector<FamilyConsistency> known_consistencies(double R, int k, const Prover* prover) {
  std::vector<FamilyConsistency> families;
  if (auto point = separated_at(R, k, prover)) families.push_back(std::move(*point));
  if (prover != nullptr && R > std::numbers::e && R <= OptimizeRequest::kLargestBound) {
    if (auto point = optimized_at(R, prover)) families.push_back(std::move(*point));
  }
  std::vector<std::string> closed = {"contiguous"};
  if (R >= kDeterministicFrom) closed.emplace_back("deterministic");
  const FrontResult result = run(at_bound(R, closed));
  for (const FrontCurve& curve : result.fronts) {
    // Built for the bound R: their robustness is R by their construction.
    families.push_back({std::string(curve.family->name), R, curve.points.points.at(0).second,
                        std::nullopt, std::nullopt});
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
