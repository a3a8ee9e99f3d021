#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ratiolab/general_strategy.hpp"
#include "ratiolab/separated_front.hpp"
#include "ratiolab/strategy_optimizer.hpp"

namespace ratiolab {

// The best general strategy of m bids for a bound R, from many starts, up a
// ladder of bid numbers 3, 4, 6, 9, ... (about half as many again each
// time), m. At each: the best strategy of the level before, with copies of
// its first bid in front (the same ratio); the tight separated point of the
// separated front's search with k = level - 2 separated intervals (at most
// 12); five shapes that the optimised strategies take (wide contiguous bids
// on the left, narrowing towards a last point bid or not, gaps that halve
// leftwards); and seeded random variations of the best found so far and of
// the shapes (widths and gaps moved, some bids turned from randomized into
// points and back). Each start is optimised with optimize_strategy; the
// kinds of the bids change only from start to start.
//
// Threads: keeps no state; callbacks are called from the calling thread.

struct StrategySearchOptions {
  int bids = 12;             // m, at least 1
  int random_starts = 24;    // seeded variations tried after the fixed starts
  std::uint64_t seed = 1;
  bool family_start = true;  // start from the tight separated point too
  SeparatedOptions family;   // its search (k is set from bids)
  // The hold of tight strategies to their bound (the prover's): the family
  // start is the point's strategy held to R, as the separated front reports
  // it (hold_separated_point); null: the strategy as built.
  TightHold hold = nullptr;
  OptimizerOptions optimizer;

  // The first setting refused, "name: reason", or an empty text.
  std::string problem() const;
  bool is_valid(std::string* reason = nullptr) const;
  void validate() const;  // std::invalid_argument "strategy search: ..."
};

// Most bids a search accepts: its work grows about as m^3.
inline constexpr int kMaxSearchBids = 64;
inline constexpr int kMaxRandomStarts = 100000;

// Where a candidate came from.
enum class StartKind { kLadder, kFamily, kShape, kRandom };

struct SearchCallbacks {
  // After each start, with its result (none when it could not be brought
  // within the constraint).
  std::function<void(std::size_t start, StartKind kind, const std::optional<OptimizedStrategy>&)>
      on_start;
  // Consulted before each start and by the optimiser; true ends the search
  // with what it has.
  std::function<bool()> should_stop;
};

struct SearchResult {
  // Every start that ended within the constraint, best (lowest
  // consistency) first.
  std::vector<OptimizedStrategy> candidates;
  // The tight separated point used as a start at m bids, when there was
  // one: its parameters and its consistency as the separated front reports
  // it (held to R with the options' hold; none when that strategy cannot be
  // held, where the front has no point either).
  std::optional<SeparatedPoint> family;
  std::size_t starts = 0;  // tried
  bool cancelled = false;
};

// The number of starts a search with these options tries (on_start is
// called once for each, a family start that the construction refuses
// included).
std::size_t search_start_count(const StrategySearchOptions& options);

// About how many seconds of one core one search takes, for the notice of a
// long run: measured from R = 2.8 (the slowest) to 50, about 1.3 s at 12 bids
// and 12 random starts, growing by 30 ms per random start and about as m^2.5
// (m = 6 to 48); an upper estimate at R = 4 and above.
double search_cost_seconds(const StrategySearchOptions& options);

// std::invalid_argument for invalid options, DomainError for R not above e.
SearchResult search_strategies(double R, const StrategySearchOptions& options,
                               const SearchCallbacks& callbacks = {});

// The general strategy that a tight separated strategy becomes
// (general_strategy_of_tight), with copies of its first bid added in front
// until it holds at least m bids: the run that the model's initial cost
// continues, so that its ratio does not change.
GeneralStrategy family_start(double R, const Sequence& tight, double min_width, int bids);
// The same for the strategy a tight separated point describes as built.
GeneralStrategy family_start(const SeparatedPoint& point, double precision, double min_width,
                             int bids);

}  // namespace ratiolab
