#include "ratiolab/strategy_search.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "numerics/number_text.hpp"
#include "optimize/settings_check.hpp"
#include "ratiolab/bidding_functions.hpp"
#include "ratiolab/lambert_w.hpp"
#include "ratiolab/tight_construction.hpp"

namespace ratiolab {

namespace {

constexpr const char* kOptionsRefused = "strategy search: ";
constexpr const char* kBoundRefused = "strategy search: R must be finite and above e, got ";
// The family's search takes up to this many separated intervals.
constexpr int kLargestFamily = 12;
// The ladder of bid numbers starts here.
constexpr int kFirstLevel = 3;
// The shapes: how much narrower than the wide contiguous width the last
// randomized bid starts, and the gap after it; each earlier bid halves both.
struct Shape {
  double narrowing;
  double last_gap;
  bool point_last;
};
constexpr Shape kShapes[] = {
    {0.4, 1.0, true}, {0.2, 0.5, true}, {0.6, 1.5, true}, {0.4, 0.5, false}, {0.2, 0.2, false},
};
// Random variations: a bid changes kind with this probability, and widths
// and gaps move by a factor e^(sigma N(0, 1)), log10 sigma uniform in
// [-2, -0.5]; a gap of 0 opens by |sigma N| / 10 with probability 0.3.
constexpr double kFlip = 0.15;
constexpr double kOpenGap = 0.3;
constexpr double kNewRandomizedWidth = 0.2;

// The wide contiguous width 1 / ybot(R): the widest w with e^w / w = R.
double wide_width(double R) { return 1 / ybot(R); }

GeneralStrategy shape_start(double R, int m, const Shape& shape) {
  GeneralStrategy g;
  g.bound = R;
  const double W = wide_width(R);
  const int randomized = shape.point_last ? m - 1 : m;
  for (int i = 0; i < m; ++i) {
    if (i >= randomized) {
      g.bids.push_back({0, 0});
      continue;
    }
    const double t = std::ldexp(1.0, i - (randomized - 1));  // 1 for the last randomized bid
    g.bids.push_back({W * (1 - shape.narrowing * t), shape.last_gap * t});
  }
  if (!(g.bids[0].width + g.bids[0].gap > 0)) g.bids[0].gap = W;
  return g;
}

GeneralStrategy varied(GeneralStrategy g, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> normal;
  const double sigma = std::pow(10.0, -2 + 1.5 * unit(rng));
  for (std::size_t i = 0; i < g.bids.size(); ++i) {
    StrategyBid& bid = g.bids[i];
    if (i > 0 && unit(rng) < kFlip) {
      if (bid.randomized()) {
        bid.gap += bid.width;
        bid.width = 0;
      } else {
        bid.width = kNewRandomizedWidth;
        bid.gap = std::max(0.0, bid.gap - kNewRandomizedWidth);
      }
    }
    if (bid.randomized()) bid.width *= std::exp(sigma * normal(rng));
    bid.gap *= std::exp(sigma * normal(rng));
    if (bid.gap == 0 && unit(rng) < kOpenGap) bid.gap = std::abs(sigma * normal(rng)) / 10;
  }
  if (!(g.bids[0].width + g.bids[0].gap > 0)) g.bids[0].gap = kNewRandomizedWidth;
  return g;
}

}  // namespace

std::string StrategySearchOptions::problem() const {
  if (bids < 1 || bids > kMaxSearchBids) {
    return "bids: must lie in [1, " + std::to_string(kMaxSearchBids) + "], got " +
           std::to_string(bids);
  }
  if (random_starts < 0 || random_starts > kMaxRandomStarts) {
    return "random_starts: must lie in [0, " + std::to_string(kMaxRandomStarts) + "], got " +
           std::to_string(random_starts);
  }
  if (const auto refused = family.problem()) {
    return "family." + refused->field + ": " + refused->reason;
  }
  std::string reason;
  if (!optimizer.is_valid(&reason)) return "optimizer." + reason;
  return {};
}

bool StrategySearchOptions::is_valid(std::string* reason) const {
  return detail::valid_by_problem(problem(), reason);
}

void StrategySearchOptions::validate() const {
  detail::validate_by_problem(problem(), kOptionsRefused);
}

GeneralStrategy family_start(double R, const Sequence& tight, double min_width, int bids) {
  GeneralStrategy g = general_strategy_of_tight(R, tight, min_width);
  while (static_cast<int>(g.bids.size()) < bids) {
    g.bids.insert(g.bids.begin(), g.bids.front());
  }
  return g;
}

GeneralStrategy family_start(const SeparatedPoint& point, double precision, double min_width,
                             int bids) {
  return family_start(point.robustness,
                      tight_separated_construction(point.robustness, point.parameters, precision)
                          .sequence,
                      min_width, bids);
}

// The numbers of bids searched on the way to m: 3, then about half as many
// again each time, then m. The best strategy of each, with copies of its
// first bid in front, starts the next.
std::vector<int> bid_ladder(int m) {
  std::vector<int> ladder;
  for (int level = std::min(m, kFirstLevel); level < m;
       level = std::max(level + 1, level * 3 / 2)) {
    ladder.push_back(level);
  }
  ladder.push_back(m);
  return ladder;
}

std::size_t search_start_count(const StrategySearchOptions& options) {
  const std::vector<int> ladder = bid_ladder(options.bids);
  std::size_t count = 0;
  for (std::size_t i = 0; i < ladder.size(); ++i) {
    count += (i > 0 ? 1 : 0) + (options.family_start && ladder[i] >= 3 ? 1 : 0) +
             std::size(kShapes) + static_cast<std::size_t>(options.random_starts);
  }
  return count;
}

double search_cost_seconds(const StrategySearchOptions& options) {
  constexpr double kSecondsAtTwelveBids = 1.0;
  constexpr double kSecondsPerRandomStart = 0.03;
  return (kSecondsAtTwelveBids + kSecondsPerRandomStart * options.random_starts) *
         std::pow(options.bids / 12.0, 2.5);
}

SearchResult search_strategies(double R, const StrategySearchOptions& options,
                               const SearchCallbacks& callbacks) {
  options.validate();
  if (!(std::isfinite(R) && R > std::numbers::e)) {
    throw DomainError(kBoundRefused + shortest_text(R));
  }
  SearchResult result;
  const int m = options.bids;
  const auto stopped = [&] { return callbacks.should_stop && callbacks.should_stop(); };
  OptimizerCallbacks optimizer_callbacks;
  optimizer_callbacks.should_stop = callbacks.should_stop;
  std::vector<OptimizedStrategy> level_found;
  const auto run = [&](const GeneralStrategy& start, StartKind kind) {
    if (result.cancelled || stopped()) {
      result.cancelled = true;
      return;
    }
    std::optional<OptimizedStrategy> found =
        optimize_strategy(start, options.optimizer, optimizer_callbacks);
    if (found && found->stop == OptimizerStop::kCancelled) result.cancelled = true;
    if (callbacks.on_start) callbacks.on_start(result.starts, kind, found);
    ++result.starts;
    if (found) level_found.push_back(std::move(*found));
  };
  const auto best_of = [](const std::vector<OptimizedStrategy>& found) {
    return std::min_element(found.begin(), found.end(), [](const auto& a, const auto& b) {
      return a.consistency < b.consistency;
    });
  };

  std::mt19937_64 rng(options.seed);
  std::optional<GeneralStrategy> previous;  // the best of the level before, padded
  // A start with nothing to optimise still counts.
  const auto skip = [&](StartKind kind) {
    if (result.cancelled) return;
    if (callbacks.on_start) callbacks.on_start(result.starts, kind, std::nullopt);
    ++result.starts;
  };
  const std::vector<int> ladder = bid_ladder(m);
  for (std::size_t step = 0; step < ladder.size(); ++step) {
    const int level = ladder[step];
    level_found.clear();
    if (previous) {
      while (static_cast<int>(previous->bids.size()) < level) {
        previous->bids.insert(previous->bids.begin(), previous->bids.front());
      }
      run(*previous, StartKind::kLadder);
    } else if (step > 0) {
      skip(StartKind::kLadder);
    }
    if (options.family_start && level >= 3) {
      SeparatedOptions family = options.family;
      family.k = std::min(level - 2, kLargestFamily);
      std::ostream silent(nullptr);
      std::optional<SeparatedPoint> point;
      try {
        point = separated_point(std::log(R), family, silent);
      } catch (const std::invalid_argument&) {
        // No tight separated strategy at this bound (near e the construction
        // refuses its own start): the other starts remain.
      }
      if (point && std::isfinite(point->consistency)) {
        // Held to R where the hold moves it: the start keeps the bound, and
        // the point is the separated front's (none where it cannot be held).
        Sequence tight;
        bool held = true;
        if (options.hold != nullptr) {
          BoundedTightStrategy bounded = hold_separated_point(*point, family.precision, options.hold);
          held = bounded.held();
          tight = std::move(bounded.sequence);
        } else {
          tight = tight_separated_construction(point->robustness, point->parameters,
                                               family.precision)
                      .sequence;
        }
        run(family_start(point->robustness, tight, options.optimizer.min_width, level),
            StartKind::kFamily);
        if (level == m && held) result.family = std::move(point);
      } else {
        skip(StartKind::kFamily);
      }
    }
    for (const Shape& shape : kShapes) {
      run(shape_start(R, level, shape), StartKind::kShape);
    }
    for (int i = 0; i < options.random_starts && !result.cancelled; ++i) {
      const auto best = best_of(level_found);
      // Half the variations move the best so far, half one of the shapes.
      GeneralStrategy base =
          best != level_found.end() && i % 2 == 0
              ? best->strategy
              : shape_start(R, level, kShapes[static_cast<std::size_t>(i / 2) % std::size(kShapes)]);
      run(varied(std::move(base), rng), StartKind::kRandom);
    }
    const auto best = best_of(level_found);
    if (best != level_found.end()) previous = best->strategy;
    if (level == m) result.candidates = std::move(level_found);
    if (result.cancelled) break;
  }
  std::stable_sort(result.candidates.begin(), result.candidates.end(),
                   [](const auto& a, const auto& b) { return a.consistency < b.consistency; });
  return result;
}

}  // namespace ratiolab
