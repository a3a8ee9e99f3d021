/*
 * Turns an optimization request into one strategy whose ratio is proven to stay within the bound
 * R. run refuses a bad request first, since later steps dereference its prover, then has
 * optimized_point search for candidates and prove them in the order the search returned them. The
 * first one whose proven supremum is at most R wins. Failure after that point leaves as an
 * exception: cancellation if the caller asked to stop, otherwise NoProvenStrategy.
 */
#include "ratiolab/optimize_request.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "numerics/number_text.hpp"
#include "ratiolab/every_target.hpp"

namespace ratiolab {

namespace {

constexpr const char* kCancelled = "the optimization was cancelled";
constexpr const char* kNoRunRatio = "ratio over every target: the prover gives no run ratio";

std::optional<Refusal> refusal(std::string field, std::string reason) {
  return Refusal{std::move(field), std::nullopt, std::move(reason)};
}

}  // namespace

// Encloses the ratio over the sequence's own range with sup and inf, and beyond it with run_ratio,
// which needs only the width of the last interval. The supremum starts as a {0, 0} placeholder,
// and infimum first holds the range's value alone.
EveryTargetEnclosures proven_over_every_target(const Sequence& s, const Prover& prover) {
  if (const auto refused = every_target_refusal(s)) {
    throw std::invalid_argument("ratio over every target: " + *refused);
  }
  if (prover.run_ratio == nullptr) throw std::invalid_argument(kNoRunRatio);
  const Interval& last = s.intervals.back();
  EveryTargetEnclosures e{prover.sup(s, s.lower_bound, s.upper_bound),
                          prover.run_ratio(last.upper - last.lower),
                          {0, 0},
                          prover.inf(s, s.lower_bound, s.upper_bound)};
  // The ends are combined separately, which still encloses the larger of the two values: a range
  // in [3.1, 3.2] and a tail in [2.9, 3.3] give [3.1, 3.3].
  e.supremum = {std::max(e.range_supremum.lo, e.tail.lo),
                std::max(e.range_supremum.hi, e.tail.hi)};
  e.infimum = {std::min(e.infimum.lo, e.tail.lo), std::min(e.infimum.hi, e.tail.hi)};
  return e;
}

std::optional<OptimizedPoint> optimized_point(double R, const StrategySearchOptions& options,
                                              const Prover& prover,
                                              const SearchCallbacks& callbacks) {
  SearchResult found = search_strategies(R, options, callbacks);
  std::size_t unproven = 0;
  for (OptimizedStrategy& candidate : found.candidates) {
    EveryTargetEnclosures proof = proven_over_every_target(candidate.strategy.sequence(), prover);
    // Tests the upper end of the enclosure, so the whole enclosure must fit under R. The negated
    // form also rejects a NaN.
    if (!(proof.supremum.hi <= R)) {
      ++unproven;
      continue;
    }
    // Must be computed before the strategy is moved into the result below.
    const StrategyExtremes exact = strategy_extremes(candidate.strategy);
    return OptimizedPoint{R,
                          std::move(candidate.strategy),
                          exact.consistency.value,
                          exact.robustness.value,
                          proof,
                          std::move(found.family),
                          found.starts,
                          unproven};
  }
  return std::nullopt;
}

StrategySearchOptions OptimizeRequest::search() const {
  StrategySearchOptions options;
  options.bids = bids;
  options.random_starts = starts;
  options.seed = seed;
  options.family_start = family_start;
  if (prover != nullptr) options.hold = prover->hold;
  return options;
}

std::optional<Refusal> OptimizeRequest::problem() const {
  // The comparison with e is strict because the double nearest e lies just below it; the next
  // double up is the smallest R accepted.
  if (!(std::isfinite(R) && R > std::numbers::e && R <= kLargestBound)) {
    return refusal("R",
                   "must lie above e (2.718281828459045: no strategy keeps its ratio below e, "
                   "and that double lies below e) and at most 100, got " +
                       shortest_text(R));
  }
  if (bids < 1 || bids > kMaxSearchBids) {
    return refusal("bids", "must lie in [1, " + std::to_string(kMaxSearchBids) + "], got " +
                               std::to_string(bids));
  }
  if (starts < 0 || starts > kMaxRandomStarts) {
    return refusal("starts", "must lie in [0, " + std::to_string(kMaxRandomStarts) + "], got " +
                                 std::to_string(starts));
  }
  if (prover == nullptr || prover->run_ratio == nullptr) {
    return refusal("prover",
                   "every optimized strategy is proven, with the Arb library, and this ratiolab "
                   "was built without it (scripts/install-deps.sh installs it; then configure "
                   "and build again)");
  }
  return std::nullopt;
}

NoProvenStrategy::NoProvenStrategy(double R)
    : std::runtime_error("no strategy found for R = " + shortest_text(R) +
                         " could be proven to keep its robustness at most R") {}

OptimizationCancelled::OptimizationCancelled() : std::runtime_error(kCancelled) {}

OptimizedPoint run(const OptimizeRequest& request, const SearchCallbacks& callbacks) {
  refuse_if(request.problem());
  bool stopped = false;
  SearchCallbacks watched = callbacks;
  if (callbacks.should_stop) {
    // Remembers the first true answer, so the caller's callback is not asked again after it and
    // run can still see the stop once optimized_point has returned.
    watched.should_stop = [&] { return stopped = stopped || callbacks.should_stop(); };
  }
  std::optional<OptimizedPoint> point =
      optimized_point(request.R, request.search(), *request.prover, watched);
  // Tested before the empty result, so a stopped search is not reported as having no provable
  // strategy; a point found despite the stop is dropped.
  if (stopped) throw OptimizationCancelled();
  if (!point) throw NoProvenStrategy(request.R);
  return std::move(*point);
}

}  // namespace ratiolab
