#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "ratiolab/general_strategy.hpp"

namespace ratiolab {

// The smallest consistency of a general strategy whose bids keep their kinds,
// under the constraint that its ratio stays at most R over every target:
// a sequential quadratic programming method on the ratio's analytic pieces.
//
// The constraint is one inequality per piece of the finite sequence (the
// targets between two bid positions): its exact supremum (RatioProfile),
// plus that supremum's rounding bound, at most R (1 - margin). Where the
// supremum lies (a bid's position, the limit above a point bid, the end of a
// randomized bid, a stationary point inside one) fixes its closed form and
// so its gradient in the widths and gaps. The objective is the exact
// infimum over the whole range, with the gradient of its own closed form.
// Each iteration solves the quadratic program of the objective's gradient
// and a damped BFGS estimate of the Lagrangian's curvature under the
// linearised pieces and a trust region, then moves only to strategies whose
// exact supremum keeps the constraint and whose infimum is lower, after at
// most a few corrections back onto the constraint. Every iterate is put on
// the position grid (kPositionGrid), so that what was evaluated is what is
// returned, to the bit.
//
// Threads: the functions keep no state; callbacks are called from the
// calling thread.

// The optimiser's settings (after Ceres' Solver::Options: every default and
// rule here, is_valid says which rule fails).
struct OptimizerOptions {
  int max_iterations = 300;      // quadratic programs solved per start
  int max_qp_iterations = 1000;  // active-set iterations per quadratic program
  int max_restorations = 40;     // correction steps that bring a start onto the constraint
  double min_width = 1e-3;       // narrowest randomized bid
  double max_parameter = 8;      // widest width or gap
  double margin = 4e-15;         // relative distance kept below R, beyond the rounding bound
  double step_tolerance = 1e-10;   // a trust region narrower than this ends the search
  double value_tolerance = 1e-14;  // a predicted relative decrease below this ends it
  double initial_radius = 0.1;     // the trust region's first radius, in the parameters

  // The first setting refused, "name: reason", or an empty text.
  std::string problem() const;
  bool is_valid(std::string* reason = nullptr) const;
  // std::invalid_argument "optimizer: name: reason" unless valid.
  void validate() const;
};

// Why an optimisation ended.
enum class OptimizerStop {
  kConverged,       // the step, or the decrease it promises, fell below its tolerance
  kIterationLimit,  // max_iterations quadratic programs were solved
  kCancelled,       // should_stop asked for it; the best strategy so far is returned
};

// One accepted iterate, for a progress display.
struct OptimizerProgress {
  int iteration;
  double consistency;
  double robustness;
  double radius;
};

struct OptimizerCallbacks {
  std::function<void(const OptimizerProgress&)> on_iteration;
  // Consulted before each iteration; true ends the optimisation.
  std::function<bool()> should_stop;
};

struct OptimizedStrategy {
  GeneralStrategy strategy;  // its widths and gaps on the position grid
  double consistency;        // the exact infimum over every target
  double robustness;         // the exact supremum over the finite range (the tail's ratio apart)
  int iterations;
  OptimizerStop stop;
};

// From `start` (on the grid after snapped(); moved onto the constraint first
// when it lies above it), the kinds of its bids kept. Nothing when no
// correction brings the start within the constraint. std::invalid_argument
// for invalid options or an invalid start.
std::optional<OptimizedStrategy> optimize_strategy(const GeneralStrategy& start,
                                                   const OptimizerOptions& options,
                                                   const OptimizerCallbacks& callbacks = {});

}  // namespace ratiolab
