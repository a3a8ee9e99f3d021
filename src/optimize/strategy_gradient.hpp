#pragma once

// The exact extremes of a general strategy's ratio as functions of its free
// parameters, with their gradients: what the optimiser's constraint and
// objective are made of.

#include <cstddef>
#include <vector>

#include "ratiolab/general_strategy.hpp"
#include "ratiolab/sequence.hpp"

namespace ratiolab::detail {

// The free parameters of the strategies whose bids have the kinds of a given
// one: for each bid its width when it is randomized, then its gap. Point
// bids stay points and randomized bids randomized.
class StrategyParameters {
 public:
  // The kinds and the bound of `shape`; widths of randomized bids at least
  // min_width, every width and gap at most max_parameter.
  StrategyParameters(const GeneralStrategy& shape, double min_width, double max_parameter);

  std::size_t size() const { return lower_.size(); }
  const std::vector<double>& lower() const { return lower_; }
  const std::vector<double>& upper() const { return upper_; }
  double bound() const { return bound_; }
  std::size_t bid_count() const { return randomized_.size(); }
  bool randomized(std::size_t bid) const { return randomized_[bid]; }
  // Index of bid i's width (randomized bids) and of its gap in the vector.
  std::size_t width_index(std::size_t bid) const { return first_[bid]; }
  std::size_t gap_index(std::size_t bid) const { return first_[bid] + (randomized_[bid] ? 1 : 0); }

  std::vector<double> values(const GeneralStrategy& strategy) const;
  GeneralStrategy strategy(const std::vector<double>& theta) const;

 private:
  double bound_;
  std::vector<bool> randomized_;
  std::vector<std::size_t> first_;
  std::vector<double> lower_;
  std::vector<double> upper_;
};

// Where an extreme of a piece lies, as the optimiser differentiates it.
enum class ExtremeKind {
  kBidPosition,  // at a bid's position l_j (the value there; the range's start for j = 0)
  kJump,         // the limit just above a point bid's position
  kBidEnd,       // at the end of a randomized bid, beyond which the ratio falls
  kStationary,   // inside a randomized bid, where the ratio's slope is 0
};

// An extreme of the ratio with its gradient in the parameters.
struct SensitiveExtreme {
  double value;   // RatioProfile's exact value
  double error;   // its rounding bound (Extreme::error)
  double target;
  ExtremeKind kind;
  std::size_t bid;  // index in the finite sequence: the bid at the position, or the one played
  std::vector<double> gradient;
};

// The finite sequence of a strategy, every local maximum of its ratio (the
// value at each bid position, the limit above each point bid, the end of
// each randomized bid and the stationary maxima inside them), and its
// smallest ratio over the whole range. The largest local maximum is the
// supremum over the range; with the tail's e^w / w, over every target.
struct StrategyEvaluation {
  Sequence sequence;
  std::vector<SensitiveExtreme> local_maxima;
  SensitiveExtreme consistency;
  Extreme robustness;  // the exact supremum over the whole range
};

// Evaluates the strategy of the parameters theta; gradients only when asked
// (empty otherwise). Raises what GeneralStrategy::sequence and RatioProfile
// raise.
StrategyEvaluation evaluate_strategy(const StrategyParameters& parameters,
                                     const std::vector<double>& theta, bool with_gradients);

}  // namespace ratiolab::detail
