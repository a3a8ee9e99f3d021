/*
 * Bounds a strategy's value at target 0 from below for a given R, by alternating an LP solver with
 * a proof in ball arithmetic. The options become a grid around 0, and R, the options and the LP's
 * size are checked before the LP is built. Each round solves the LP, proves a bound from its
 * duals, and hands the steps on which the proof fell short back to the LP as new columns. The
 * bound returned comes from the proof, so solver error can weaken it but not falsify it. The
 * refusal functions return their reason as text, so a caller can ask before starting a long run.
 */
#include "ratiolab/consistency_bound.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "bounds/bound_lp.hpp"
#include "numerics/number_text.hpp"
#include "ratiolab/bidding_functions.hpp"
#include "ratiolab/lambert_w.hpp"

namespace ratiolab {

namespace {

constexpr const char* kOptionsRefused = "consistency bound: ";
constexpr const char* kCancelled = "consistency bound: cancelled";
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// BoundOptions::problem writes this limit and the next as literal text in its messages, so change
// both places together.
constexpr double kMostGrowth = 4;
constexpr int kMostRounds = 1000;
// A proof this close to the solver's value needs no further round.
constexpr double kProofTolerance = 1e-9;
// Bytes per column of the LP at its largest, with room above the measured 800.
constexpr std::size_t kBytesPerColumn = 1000;

bool positive_length(double x) { return std::isfinite(x) && x > 0; }

// The distances from 0 of the grid points on one side, increasing, the last
// exactly `end`: `cell` apart up to `fine`, then each step `growth` times the
// one before up to `widest`; a last step shorter than half its width is
// merged into the one before. Nothing (an empty list) past `most` points.
std::vector<double> side(const BoundOptions& o, double fine, double end, std::size_t most) {
  std::vector<double> distances;
  double x = 0;
  double width = o.cell;
  for (int k = 1;; ++k) {
    // Multiplying by k instead of adding cell repeatedly keeps rounding from building up. The
    // slack of 1e-12 below keeps the point at `fine` itself: 3 * 0.1 comes out just above 0.3 in
    // doubles and would otherwise count as past it.
    double next = k * o.cell;
    if (!(next <= fine * (1 + 1e-12))) {
      // The first step past `fine` is already widened. With cell 0.1, fine 0, growth 2, widest 1
      // and end 1 the distances are 0.2, 0.6, 1.
      width = std::min(width * o.growth, o.widest);
      next = x + width;
    }
    // Stops when `next` would overshoot the end or leave less than half a step before it; the end
    // then takes the place of `next`, so the last step is at most 1.5 times the planned width.
    // With the numbers above but end 0.7, the point 0.6 is dropped and the distances are 0.2, 0.7.
    if (next >= end - 0.5 * (next - x)) break;
    // An empty list can only mean too many points, since a normal exit appends the end.
    if (distances.size() == most) return {};
    distances.push_back(next);
    x = next;
  }
  distances.push_back(end);
  return distances;
}

// The grid, or nothing when it would have more than kMostBoundCells cells.
std::optional<std::vector<double>> grid_within_limit(const BoundOptions& o) {
  const std::vector<double> left = side(o, o.fine_below, o.below, kMostBoundCells);
  const std::vector<double> right = side(o, o.fine_above, o.above, kMostBoundCells);
  // Each distance closes one cell, so the two sizes add up to the number of cells; the point 0 is
  // shared and adds none.
  if (left.empty() || right.empty() || left.size() + right.size() > kMostBoundCells) {
    return std::nullopt;
  }
  std::vector<double> grid;
  grid.reserve(left.size() + right.size() + 1);
  // The left side is mirrored and reversed so that the grid increases from -below to above. The 0
  // pushed next must be exact, because the proof looks it up by equality.
  for (auto d = left.rbegin(); d != left.rend(); ++d) grid.push_back(-*d);
  grid.push_back(0);
  grid.insert(grid.end(), right.begin(), right.end());
  return grid;
}

void check_bound(double R) {
  if (const auto refusal = bound_refusal(R)) {
    throw DomainError("consistency_lower_bound: " + *refusal);
  }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

std::optional<std::string> bound_refusal(double R) {
  if (!std::isfinite(R)) return "R = " + shortest_text(R) + " is not finite";
  if (!is_robustness_bound(R)) {
    return "R = " + shortest_text(R) +
           " lies below e (2.718281828459045): no strategy keeps its ratio below e at every "
           "target";
  }
  if (R > kMostBoundR) {
    return "R = " + shortest_text(R) + " lies above " + shortest_text(kMostBoundR) +
           ": beyond, the bound lies within the solver's precision of 1, which every strategy "
           "meets";
  }
  return std::nullopt;
}

std::optional<std::string> bound_first_step_refusal(double R, const BoundOptions& options) {
  const double longest = first_gap_length(R, options.gap);
  if (longest <= kMostBoundFirstStep) return std::nullopt;
  return "the LP's first steps for R = " + shortest_text(R) + ", ln R + gap = " +
         shortest_text(longest) + " long, must be at most " + shortest_text(kMostBoundFirstStep) +
         ": a longer step weighs its bids by e^" + shortest_text(longest) +
         " and the solver loses its precision; use a shorter gap (longer steps join where the "
         "proof asks for them)";
}

// Reports the first field that fails. The ranges are tested in negated form so that a NaN, which
// fails every comparison, is refused too.
std::optional<BoundOptions::Problem> BoundOptions::problem() const {
  const auto length = [](const char* field, double v) -> std::optional<Problem> {
    if (!positive_length(v))
      return Problem{field, "must be positive and finite, got " + shortest_text(v)};
    return std::nullopt;
  };
  const auto extent = [](const char* field, double v) -> std::optional<Problem> {
    if (!(std::isfinite(v) && v >= 0)) {
      return Problem{field, "must be at least 0 and finite, got " + shortest_text(v)};
    }
    return std::nullopt;
  };
  const auto window = [](const char* field, double v) -> std::optional<Problem> {
    if (!(positive_length(v) && v <= kMostBoundWindow)) {
      return Problem{field, "must lie in (0, " + shortest_text(kMostBoundWindow) +
                                "] (e^x of the window's ends stays a double), got " +
                                shortest_text(v)};
    }
    return std::nullopt;
  };
  if (auto p = length("cell", cell)) return p;
  if (auto p = extent("fine_below", fine_below)) return p;
  if (auto p = extent("fine_above", fine_above)) return p;
  // A growth below 1 would shrink the steps until they stop advancing: 0.5 from a cell of 0.1 adds
  // less than 0.1 in total past the fine part.
  if (!(growth >= 1 && growth <= kMostGrowth)) {
    return Problem{"growth", "must lie in [1, 4], got " + shortest_text(growth)};
  }
  if (!(std::isfinite(widest) && widest >= cell)) {
    return Problem{"widest", "must be finite and at least cell (" + shortest_text(cell) +
                                 "), got " + shortest_text(widest)};
  }
  if (auto p = window("below", below)) return p;
  if (auto p = window("above", above)) return p;
  if (auto p = length("gap", gap)) return p;
  if (!(rounds >= 1 && rounds <= kMostRounds)) {
    return Problem{"rounds", "must lie in [1, 1000], got " + std::to_string(rounds)};
  }
  return std::nullopt;
}

bool BoundOptions::is_valid(std::string* error) const {
  const auto found = problem();
  // `error` is written only on failure; with valid options it keeps its old content.
  if (found && error != nullptr) *error = found->field + ": " + found->reason;
  return !found;
}

void BoundOptions::validate() const {
  std::string error;
  if (!is_valid(&error)) throw std::invalid_argument(kOptionsRefused + error);
}

std::vector<double> bound_grid(const BoundOptions& options) {
  options.validate();
  auto grid = grid_within_limit(options);
  if (!grid) {
    throw std::invalid_argument(std::string(kOptionsRefused) + "the grid has more than " +
                                std::to_string(kMostBoundCells) + " cells");
  }
  return std::move(*grid);
}

LpSize bound_lp_size(double R, const BoundOptions& options) {
  return bound_lp_size(bound_grid(options), first_gap_length(R, options.gap));
}

std::size_t bound_memory_estimate(double R, const BoundOptions& options) {
  // Counts the first LP's columns; steps added in later rounds are not included.
  return bound_lp_size(R, options).columns * kBytesPerColumn;
}

std::optional<std::string> bound_workers_refusal(std::size_t workers, std::size_t bytes,
                                                 std::size_t memory) {
  // Dividing the memory, not multiplying the bytes, avoids overflow, and the test for 0 workers
  // must come before the division. With 16 GiB and 4 workers, each may take up to 2 GiB. A memory
  // of 0 refuses nothing.
  if (memory == 0 || workers == 0 || bytes <= memory / 2 / workers) return std::nullopt;
  return std::to_string(workers) + " workers with an LP of about " + std::to_string(bytes >> 20) +
         " MiB each need more than half of this machine's memory (" +
         std::to_string(memory >> 20) + " MiB): use fewer";
}

std::optional<std::string> bound_size_refusal(double R, const BoundOptions& options) {
  options.validate();
  // Uses the optional form of the grid so that too many cells come back as a reason, where
  // bound_grid would throw. Invalid options still throw.
  const auto grid = grid_within_limit(options);
  const std::string lp = "the LP for R = " + shortest_text(R) + " would have ";
  const std::string coarser = ": use wider cells or a narrower window";
  if (!grid) {
    return lp + "more than " + std::to_string(kMostBoundCells) + " cells (at most " +
           std::to_string(kMostBoundCells) + ")" + coarser;
  }
  const LpSize size = bound_lp_size(*grid, first_gap_length(R, options.gap));
  if (size.columns > kMostBoundColumns) {
    return lp + std::to_string(size.columns) + " columns and " + std::to_string(size.rows) +
           " rows over " + std::to_string(size.cells) + " cells (at most " +
           std::to_string(kMostBoundColumns) + " columns)" + coarser + ", or a shorter gap";
  }
  return std::nullopt;
}

// The probability that no bid falls in [g_k, g_m), for k <= m: the summed mass of consecutive bids
// that jump over that interval. A pair from g_2 to g_6 counts for k = 3, m = 6, but not for k = 2,
// because a bid at g_2 lies inside the interval.
double BoundStrategy::no_bid(std::size_t k, std::size_t m) const {
  const int n = static_cast<int>(grid.size()) - 1;
  double mass = 0;
  for (const BidPair& p : pairs) {
    // Where the pair's bids sit: below the window, a corner, or past it.
    const double s =
        p.from == kBelowWindow ? -kInfinity : grid[static_cast<std::size_t>(p.from) + p.from_end];
    const double t = p.to == n ? kInfinity : grid[static_cast<std::size_t>(p.to) + p.to_end];
    if (s < grid[k] && t >= grid[m]) mass += p.mass;
  }
  return mass;
}

BoundCancelled::BoundCancelled() : std::runtime_error(kCancelled) {}

ConsistencyBound consistency_lower_bound(double R, const BoundOptions& options,
                                         const BoundShouldStop& should_stop) {
  options.validate();
  // R is checked before the size and first-step tests, which both derive a step length from it. A
  // bad R throws DomainError, bad options std::invalid_argument.
  check_bound(R);
  if (const auto refusal = bound_size_refusal(R, options)) throw std::invalid_argument(*refusal);
  if (const auto refusal = bound_first_step_refusal(R, options)) {
    throw std::invalid_argument(*refusal);
  }
  const auto stopped = [&] { return should_stop && should_stop(); };
  if (stopped()) throw BoundCancelled();

  BoundLp lp(R, bound_grid(options), first_gap_length(R, options.gap));
  ConsistencyBound result;
  result.R = R;
  // Starting at minus infinity lets the first finite proven bound replace it, even a negative one.
  result.bound = -kInfinity;
  for (int round = 1; round <= options.rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    const double value = lp.solve(should_stop);
    result.solve_seconds += seconds_since(start);
    if (stopped()) throw BoundCancelled();
    start = std::chrono::steady_clock::now();
    BoundCertificate certificate = lp.certificate();
    const BoundProof proof = prove_consistency_bound(certificate);
    result.proof_seconds += seconds_since(start);
    result.rounds = round;
    result.solver_value = value;
    result.size = lp.size();
    // A later round may prove less than an earlier one, so the best is kept. The certificate and
    // strategy are taken together from the same solve, while solver_value, size and rounds
    // describe the latest round.
    if (proof.bound > result.bound) {
      result.bound = proof.bound;
      result.certificate = std::move(certificate);
      result.strategy = lp.strategy();
    }
    // The tolerance is relative for values above 1 and absolute below: 1.5e-9 at 1.5, but 1e-9 at
    // 0.2.
    if (proof.bound >= value - kProofTolerance * std::max(1.0, std::abs(value))) break;
    // The certificate fails on steps the LP lacks: take them in and solve on.
    bool added = false;
    // add_step must stand left of ||; the other way round, the first success would short-circuit
    // the rest and leave their columns out.
    for (const BoundStep& step : proof.short_steps) added = lp.add_step(step) || added;
    // Without a new column the next solve would face the same LP. A stop seen here returns the
    // best bound so far, whereas one seen during or right after a solve throws BoundCancelled.
    if (!added || stopped()) break;
  }
  return result;
}

}  // namespace ratiolab
