/*
 * Turns a bound and a list of bids, each a width and the gap after it, into a sequence of
 * intervals, and finds the extremes of its ratio. A sequence is built only after the strategy
 * passes its own check, so the evaluation throws on an invalid one. The reverse path reads bids
 * off a tight construction and rounds them to the position grid. Both directions drop or rebuild
 * the copy in front and the tail, which the bids do not store.
 */
#include "ratiolab/general_strategy.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "numerics/number_text.hpp"
#include "optimize/settings_check.hpp"
#include "ratiolab/bidding_functions.hpp"
#include "ratiolab/tight_construction.hpp"

namespace ratiolab {

namespace {

constexpr const char* kNoBid = "a strategy needs at least one bid";
constexpr const char* kNoRoomBeforeFirst =
    "the first bid's width plus gap must be positive: the copies before it would share its "
    "position";
constexpr const char* kTooWide = "the strategy spans more than 700 from its first copy to its tail";

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// ytop is within about 1e-14 of its value away from e (and e^w / w is flat
// in w near e): the tail width is taken this much wider before it is put on
// the grid, so that it lies at or above the true 1 / ytop(R).
constexpr double kTailWidening = 1e-13;

// Under the default rounding mode ties go to the even multiple: 2.5 grid steps become 2.
double to_grid(double x) { return std::nearbyint(x / kPositionGrid) * kPositionGrid; }

}  // namespace

std::string GeneralStrategy::problem() const {
  if (!(std::isfinite(bound) && bound > std::numbers::e)) {
    return "bound: R must be finite and above e, got " + shortest_text(bound);
  }
  if (bids.empty()) {
    return kNoBid;
  }
  for (std::size_t i = 0; i < bids.size(); ++i) {
    const StrategyBid& bid = bids[i];
    if (!(std::isfinite(bid.width) && bid.width >= 0)) {
      return "bid " + std::to_string(i) + ": the width must be finite and at least 0, got " +
             shortest_text(bid.width);
    }
    if (!(std::isfinite(bid.gap) && bid.gap >= 0)) {
      return "bid " + std::to_string(i) + ": the gap must be finite and at least 0, got " +
             shortest_text(bid.gap);
    }
  }
  if (!(bids[0].width + bids[0].gap > 0)) {
    return kNoRoomBeforeFirst;
  }
  // Needs the checks above, since the tail width depends on a valid bound. The span counts the
  // period before 0, the bids and two tail widths; the negated test also refuses a sum that
  // overflowed.
  const double first_gap = position(1);
  const double span = first_gap + position(bids.size()) + 2 * tail_width(bound);
  if (!(span <= kMaxStrategySpan)) {
    return kTooWide;
  }
  return {};
}

bool GeneralStrategy::is_valid(std::string* reason) const {
  return detail::valid_by_problem(problem(), reason);
}

// Adds in the same order as sequence(), so both round to the same positions. Bids (width 0.5, gap
// 0.25) and (0, 1) give position(1) = 0.75 and position(2) = 1.75, the start of the tail; a larger
// i gives 1.75 too.
double GeneralStrategy::position(std::size_t i) const {
  double x = 0;
  for (std::size_t j = 0; j < i && j < bids.size(); ++j) {
    x = (x + bids[j].width) + bids[j].gap;
  }
  return x;
}

Sequence GeneralStrategy::sequence() const {
  std::string reason;
  if (!is_valid(&reason)) {
    throw std::invalid_argument("general strategy: " + reason);
  }
  const auto interval = [](double lower, double width) {
    return width == 0 ? Interval(lower) : Interval(lower, lower + width);
  };
  Sequence s;
  // The copy of bid 0 that the model's initial cost puts one period before it.
  const double period = position(1);
  // With a first bid of width 0.5 and gap 0.25 the copy is [-0.75, -0.25].
  s.add_interval(interval(0 - period, bids[0].width));
  double x = 0;
  for (const StrategyBid& bid : bids) {
    s.add_interval(interval(x, bid.width));
    x = (x + bid.width) + bid.gap;
  }
  const double w = tail_width(bound);
  s.add_interval(Interval(x, x + w));
  s.extend_right();
  const Interval whole(s.lower_bound, s.upper_bound);
  s.robustness_ranges.emplace_back(whole, true);
  s.consistency_ranges.emplace_back(whole, true);
  return s;
}

GeneralStrategy GeneralStrategy::snapped() const {
  GeneralStrategy result = *this;
  for (StrategyBid& bid : result.bids) {
    if (bid.randomized()) {
      // Without the floor a width of 0.3 grid steps would round to 0, which sequence() turns into
      // a point. Gaps have no floor and may become 0.
      bid.width = std::max(to_grid(bid.width), kPositionGrid);
    }
    bid.gap = to_grid(bid.gap);
  }
  return result;
}

double tail_width(double R) {
  const double w = (1 / ytop(R)) * (1 + kTailWidening);
  // Rounded up, not to the nearest, so that the grid never narrows the tail: 1.2 steps become 2.
  return std::ceil(w / kPositionGrid) * kPositionGrid;
}

// Smallest at width 1, where it is e, and larger on both sides: width 0.5 gives about 3.297.
double tail_ratio(double width) { return std::exp(width) / width; }

StrategyExtremes strategy_extremes(const GeneralStrategy& strategy) {
  const Sequence s = strategy.sequence();
  const RatioProfile profile(s);
  StrategyExtremes extremes{profile.sup(s.lower_bound, s.upper_bound),
                            profile.inf(s.lower_bound, s.upper_bound)};
  // The profile stops at the sequence's upper bound, so the ratio of the endless tail is compared
  // separately. Only the robustness can change here.
  const double tail = tail_ratio(tail_width(strategy.bound));
  if (tail > extremes.robustness.value) {
    // Approached as the target grows without end.
    extremes.robustness = {tail, kInfinity, false, extremes.robustness.error};
  }
  return extremes;
}

GeneralStrategy general_strategy_of_tight(double R, const Sequence& tight, double min_width) {
  // The copy in front, then the prefix bids and the separated ones, then the
  // two final bids, which the tail replaces.
  const std::vector<Interval>& iv = tight.intervals;
  GeneralStrategy strategy;
  strategy.bound = R;
  // Written as j + 2 so that a short list cannot wrap below 0. Six intervals give bids from j = 1,
  // 2 and 3.
  for (std::size_t j = 1; j + 2 < iv.size(); ++j) {
    const double width = iv[j].upper - iv[j].lower;
    const bool point = width < min_width;
    // A bid made a point stays at its lower end and its gap takes over the lost width, so the next
    // bid keeps its place until snapping: [2, 2.001] before 3 becomes width 0, gap 1.
    const double end = point ? iv[j].lower : iv[j].upper;
    strategy.bids.push_back({point ? 0 : width, iv[j + 1].lower - end});
  }
  return strategy.snapped();
}

GeneralStrategy general_strategy_of_tight(double R, const std::vector<double>& parameters,
                                          double precision, double min_width) {
  return general_strategy_of_tight(
      R, tight_separated_construction(R, parameters, precision).sequence, min_width);
}

}  // namespace ratiolab
