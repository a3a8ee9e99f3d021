#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ratiolab/bound_proof.hpp"

namespace ratiolab {

// Proven lower bounds on the consistency of every randomized strategy (any
// distribution over increasing bid sequences, not only the model's
// intervals) whose ratio is at most R at every target of a window around the
// target where its consistency is measured. A linear program over the cells
// of a grid finds a dual certificate (CLP); prove_consistency_bound proves
// it in ball arithmetic, and the proven value is the bound. docs/bounds.md
// gives the mathematics, the choice of the defaults and what they cost.
//
// Threads: every function is pure and may run on any number of threads at
// once (BoundRequest runs a list of bounds on workers).

// The grid, the window and the LP's starting steps. The cells are `cell` wide
// on [-fine_below, fine_above] around the target 0, then each `growth` times
// wider than the one before, up to `widest`, to the window's ends -below and
// above. The LP starts with the steps between bids at most ln R + gap apart
// (longer ones join in the rounds where the proof asks for them).
//
// Limits, so that a run the machine cannot hold or finish is refused before
// it starts: every length finite and positive (fine_below and fine_above may
// be 0), the window within kMostBoundWindow of 0, growth in [1, 4], widest at
// least cell, rounds from 1 to 1000; the LP's size is checked per R
// (bound_lp_size, kMostBoundCells, kMostBoundColumns).
struct BoundOptions {
  double cell = 0.05;
  double fine_below = 16;
  double fine_above = 2;
  double growth = 1.1;
  double widest = 0.25;
  double below = 40;
  double above = 16;
  double gap = 3;
  int rounds = 20;  // most solves of one R: the first, then one per batch of steps taken in

  // The first setting refused: the member's name ("cell", "below", ...) and
  // the reason, or nothing.
  struct Problem {
    std::string field;
    std::string reason;
  };
  std::optional<Problem> problem() const;
  // True when every setting is accepted; otherwise "field: reason" in *error
  // (when error is not null).
  bool is_valid(std::string* error = nullptr) const;
  // std::invalid_argument with "consistency bound: field: reason" unless valid.
  void validate() const;
};

inline constexpr double kMostBoundWindow = 300;
// The largest R: beyond, the bound proven lies within the solver's precision
// of 1, which every strategy meets (at R = 1e8 it fell below 1), and the
// solver's own value goes astray (16.7 at R = 1e15; from 1e20 it stops on
// errors).
inline constexpr double kMostBoundR = 1e6;
// The longest first steps, ln R + gap: a step of length L weighs its bids by
// e^L in the LP, and past about 20 the solver loses its precision (its value
// fell below the proven bound, and from about 45 it stopped on errors).
inline constexpr double kMostBoundFirstStep = 20;
inline constexpr std::size_t kMostBoundCells = 4000;
inline constexpr std::size_t kMostBoundColumns = 2'000'000;

// The grid points g_0 = -below < ... < g_n = above of the options, 0 among
// them (validated first).
std::vector<double> bound_grid(const BoundOptions& options);

// The size of the first LP for R (its rows and columns; nonzeros about six
// per column).
struct LpSize {
  std::size_t cells = 0;
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::size_t nonzeros = 0;
};
LpSize bound_lp_size(double R, const BoundOptions& options);

// Bytes one computation for R holds at its largest (the solver's copies of
// the LP, measured at about 800 per column), for the first LP's size.
std::size_t bound_memory_estimate(double R, const BoundOptions& options);

// Why `workers` LPs of `bytes` each are refused on a machine of `memory`
// bytes (0: unknown, nothing refused): more than half of it ("4 workers with
// an LP of about 900 MiB each need more than half of this machine's memory
// (8000 MiB): use fewer"), or nothing.
std::optional<std::string> bound_workers_refusal(std::size_t workers, std::size_t bytes,
                                                 std::size_t memory);

// Why the LP for R is refused for its size ("the LP for R = 4 would have
// 2400000 columns, more than 2000000: ..."), or nothing.
std::optional<std::string> bound_size_refusal(double R, const BoundOptions& options);

// The strategy side of the LP: probability masses of consecutive bids placed
// at the ends of cells, as the relaxation sees a strategy, and the ratio it
// allows at each grid target.
struct BidPair {
  int from;       // the earlier bid's cell, or kBelowWindow
  int to;         // the later bid's cell, or cells() for the first bid past the window
  bool from_end;  // the earlier bid at its cell's upper end (else the lower)
  bool to_end;
  double mass;
};
struct BoundStrategy {
  std::vector<double> grid;
  std::vector<double> ratios;  // at g_0 ... g_n: the LP's cost so far over e^g
  std::vector<BidPair> pairs;  // the masses above zero

  // The LP's P(no bid in [g_k, g_m)) for k < m: the mass of the pairs around it.
  double no_bid(std::size_t k, std::size_t m) const;
};

struct ConsistencyBound {
  double R = 0;
  double bound = 0;         // proven
  double solver_value = 0;  // the LP's optimum as the solver gives it (last solve)
  LpSize size;              // of the last LP
  int rounds = 0;           // solves
  double solve_seconds = 0;
  double proof_seconds = 0;
  BoundCertificate certificate;  // the one proven, the LP's dual
  BoundStrategy strategy;        // the LP's primal at that solve

  // solver_value - bound: what the proof gives away (rounding, steps the LP
  // lacked, the solver's tolerance).
  double proof_gap() const { return solver_value - bound; }
};

// Consulted before each solve, at every simplex iteration and before each
// proof; true ends the computation with BoundCancelled.
using BoundShouldStop = std::function<bool()>;

class BoundCancelled : public std::runtime_error {
 public:
  BoundCancelled();
};

// The LP solver did not reach the optimum (its status in the message), or
// found no strategy side at all.
class BoundFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Why R has no bound: "R = 2 lies below e (...)", "R = inf is not finite"
// or R above kMostBoundR; nothing for a finite R in [e, kMostBoundR] (the
// double nearest e, as for the constructions; the true e lies just above it,
// where the bound is vacuous).
std::optional<std::string> bound_refusal(double R);

// Why the LP's first steps, ln R + gap, are too long for the solver (above
// kMostBoundFirstStep), or nothing.
std::optional<std::string> bound_first_step_refusal(double R, const BoundOptions& options);

// The proven bound for R. The options are validated first; R below e (no
// strategy has a robustness below e), above kMostBoundR or not finite raises
// DomainError, an LP refused for its size or its first steps
// std::invalid_argument.
ConsistencyBound consistency_lower_bound(double R, const BoundOptions& options = {},
                                         const BoundShouldStop& should_stop = {});

}  // namespace ratiolab
