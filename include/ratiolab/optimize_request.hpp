#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "ratiolab/enclosure.hpp"
#include "ratiolab/general_strategy.hpp"
#include "ratiolab/prover.hpp"
#include "ratiolab/request.hpp"
#include "ratiolab/separated_front.hpp"
#include "ratiolab/strategy_search.hpp"

namespace ratiolab {

// The best general strategy found for a robustness bound, proven: what
// `ratiolab optimize` prints, `front optimized` traces and ratiolab.optimize
// returns (ratiolab/request.hpp describes the pattern). A strategy is only
// reported once proven with the request's prover (Arb): its robustness over
// every target at most R. The figures reported are the exact double values
// (RatioProfile) and their enclosures.

// Proven enclosures of a strategy's ratio over every target
// (ratiolab/every_target.hpp): over its range, of the tail's e^w / w, and
// the supremum and infimum over every target they give.
struct EveryTargetEnclosures {
  Enclosure range_supremum;
  Enclosure tail;
  Enclosure supremum;
  Enclosure infimum;
};

// std::invalid_argument with every_target_refusal's reason, or when the
// prover has no run_ratio; what the prover's sup and inf raise.
EveryTargetEnclosures proven_over_every_target(const Sequence& s, const Prover& prover);

struct OptimizedPoint {
  double bound;              // R
  GeneralStrategy strategy;  // on the position grid: its sequence() is the strategy to the bit
  double consistency;        // exact infimum over every target
  double robustness;         // exact supremum over every target (the tail's ratio included)
  EveryTargetEnclosures proof;
  // The tight separated point the search started from at its number of
  // bids, when there was one.
  std::optional<SeparatedPoint> family;
  std::size_t starts;    // optimised
  std::size_t unproven;  // better candidates whose proof failed
};

// The best proven strategy for R: the search's candidates, best first, are
// proven until one holds. Nothing when none does (or none was found); a
// cancelled search gives its best proven so far, or nothing. The options
// and R are the caller's to check (OptimizeRequest does).
std::optional<OptimizedPoint> optimized_point(double R, const StrategySearchOptions& options,
                                              const Prover& prover,
                                              const SearchCallbacks& callbacks = {});

struct OptimizeRequest {
  double R = 0;
  int bids = 12;
  int starts = 24;  // seeded random starts at each number of bids searched
  std::uint64_t seed = 1;
  bool family_start = true;
  // Every point is proven: a request without a prover refuses.
  const Prover* prover = nullptr;

  // Bounds up to this one: the search's widths and gaps (at most 8) hold the
  // strategies it needs, whose widest bids are about 1 / ybot(R) (6.5 at 100).
  static constexpr double kLargestBound = 100;

  StrategySearchOptions search() const;
  // Fields: "R", "bids", "starts", "prover".
  std::optional<Refusal> problem() const;
  bool is_valid(std::string* reason = nullptr) const { return valid_unless(problem(), reason); }
};

// No strategy found could be proven to keep its robustness at most R.
class NoProvenStrategy : public std::runtime_error {
 public:
  explicit NoProvenStrategy(double R);
};

// should_stop ended the search before it was done.
class OptimizationCancelled : public std::runtime_error {
 public:
  OptimizationCancelled();
};

// RequestRefused for a request that is not valid.
OptimizedPoint run(const OptimizeRequest& request, const SearchCallbacks& callbacks = {});

}  // namespace ratiolab
