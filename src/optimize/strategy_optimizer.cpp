#include "ratiolab/strategy_optimizer.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "numerics/dense_qp.hpp"
#include "numerics/number_text.hpp"
#include "optimize/strategy_gradient.hpp"
#include "optimize/settings_check.hpp"

namespace ratiolab {

namespace {

using detail::evaluate_strategy;
using detail::StrategyEvaluation;
using detail::StrategyParameters;

constexpr const char* kOptionsRefused = "optimizer: ";
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Most corrections back onto the constraint after one trial step.
constexpr int kCorrectionsPerStep = 8;
// A correction aims this far (relative to R) inside the constraint, so that
// the rounding of its step and of the grid does not leave it just outside.
constexpr double kCorrectionDepth = 1e-14;
// The trust region grows and shrinks by these factors, up to this radius.
constexpr double kGrowth = 2;
constexpr double kShrink = 0.25;
constexpr double kLargestRadius = 1;
// The small curvature that makes the restoration's program strictly convex.
constexpr double kRestorationCurvature = 1e-6;
// A correction holds at their bounds the parameters that would leave the
// box, in at most this many passes, and regularizes its Gram matrix by this
// fraction of its largest diagonal entry.
constexpr int kHoldingPasses = 3;
constexpr double kGramRegularization = 1e-13;
// Powell's damping of the BFGS update keeps the estimate positive definite.
constexpr double kDamping = 0.2;

std::string positive_problem(const char* name, double value) {
  return std::string(name) + ": must be positive, got " + shortest_text(value);
}

double grid_down(double x) { return std::floor(x / kPositionGrid) * kPositionGrid; }
double grid_up(double x) { return std::ceil(x / kPositionGrid) * kPositionGrid; }

// A strategy of the search with its exact evaluation.
struct Point {
  std::vector<double> theta;
  std::optional<StrategyEvaluation> evaluation;  // nothing: the ratio cannot be evaluated
  double consistency = kInfinity;
  double excess = kInfinity;  // largest amount by which a piece exceeds its limit
  bool feasible() const { return excess <= 0; }
};

class Search {
 public:
  Search(const StrategyParameters& parameters, const OptimizerOptions& options)
      : parameters_(parameters), options_(options), n_(parameters.size()) {
    lower_.resize(n_);
    upper_.resize(n_);
    for (std::size_t i = 0; i < n_; ++i) {
      lower_[i] = grid_up(parameters.lower()[i]);
      upper_[i] = grid_down(parameters.upper()[i]);
    }
  }

  // theta moved into the box and onto the grid.
  std::vector<double> placed(std::vector<double> theta) const {
    for (std::size_t i = 0; i < n_; ++i) {
      const double on_grid = std::nearbyint(theta[i] / kPositionGrid) * kPositionGrid;
      theta[i] = std::clamp(on_grid, lower_[i], upper_[i]) + 0.0;  // no -0
    }
    return theta;
  }

  Point evaluate(std::vector<double> theta) const {
    Point point;
    point.theta = std::move(theta);
    try {
      point.evaluation = evaluate_strategy(parameters_, point.theta, true);
    } catch (const std::invalid_argument&) {
      return point;  // costs beyond doubles, or a strategy the model refuses
    } catch (const std::out_of_range&) {
      return point;
    }
    const StrategyEvaluation& e = *point.evaluation;
    if (!std::isfinite(e.robustness.value) || !std::isfinite(e.consistency.value)) {
      point.evaluation.reset();
      return point;
    }
    point.consistency = e.consistency.value;
    // The supremum itself decides; its local maxima are the constraint's
    // smooth parts.
    double excess = e.robustness.value - (parameters_.bound() * (1 - options_.margin) -
                                         e.robustness.error);
    for (std::size_t k = 0; k < e.local_maxima.size(); ++k) {
      excess = std::max(excess, e.local_maxima[k].value - limit(e, k));
    }
    point.excess = excess;
    return point;
  }

  // What piece k's supremum may reach: R (1 - margin), less its rounding bound.
  double limit(const StrategyEvaluation& e, std::size_t k) const {
    return parameters_.bound() * (1 - options_.margin) - e.local_maxima[k].error;
  }

  // How far below its limit piece k aims, so that putting the parameters on
  // the grid (each moves by up to half a step) keeps it there, to first order.
  double depth(const StrategyEvaluation& e, std::size_t k) const {
    double moved = 0;
    for (const double g : e.local_maxima[k].gradient) moved += std::abs(g);
    return moved * kPositionGrid + kCorrectionDepth * parameters_.bound();
  }

  // Moves an evaluated point back within the constraint (a second-order
  // correction): the shortest step that takes every local maximum above
  // `depth` below its limit to that depth, to first order, c = A' y with
  // (A A' + mu I) y = aim (mu keeps nearly dependent rows solvable), the
  // parameters that would leave the box held at their bounds. Nothing when
  // the exact excess does not fall.
  std::optional<Point> corrected(const Point& point) const {
    const StrategyEvaluation& e = *point.evaluation;
    std::vector<std::size_t> moved;
    std::vector<double> aim;
    for (std::size_t k = 0; k < e.local_maxima.size(); ++k) {
      const double room = limit(e, k) - depth(e, k) - e.local_maxima[k].value;
      if (room < 0) {
        moved.push_back(k);
        aim.push_back(room);
      }
    }
    if (moved.empty()) return point;
    std::vector<bool> held(n_, false);
    std::vector<double> theta;
    for (int pass = 0; pass < kHoldingPasses; ++pass) {
      const std::size_t v = moved.size();
      std::vector<double> gram(v * v, 0.0);
      double largest = 0;
      for (std::size_t a = 0; a < v; ++a) {
        const auto& ga = e.local_maxima[moved[a]].gradient;
        for (std::size_t b = 0; b < v; ++b) {
          const auto& gb = e.local_maxima[moved[b]].gradient;
          double sum = 0;
          for (std::size_t i = 0; i < n_; ++i) {
            if (!held[i]) sum += ga[i] * gb[i];
          }
          gram[a * v + b] = sum;
        }
        largest = std::max(largest, gram[a * v + a]);
      }
      for (std::size_t a = 0; a < v; ++a) gram[a * v + a] += kGramRegularization * largest;
      std::vector<double> y = aim;
      if (!solve_linear_system(std::move(gram), y)) return std::nullopt;
      theta = point.theta;
      bool held_more = false;
      for (std::size_t i = 0; i < n_; ++i) {
        if (held[i]) continue;
        double step = 0;
        for (std::size_t a = 0; a < v; ++a) step += e.local_maxima[moved[a]].gradient[i] * y[a];
        theta[i] += step;
        if (theta[i] < lower_[i] || theta[i] > upper_[i]) {
          held[i] = true;
          held_more = true;
        }
      }
      if (!held_more) break;
    }
    Point after = evaluate(placed(std::move(theta)));
    if (!after.evaluation || !(after.excess < point.excess)) return std::nullopt;
    return after;
  }

  // Brings a point within the constraint by lowering its largest excess t:
  // each step solves min t + mu/2 (|d|^2 + t^2) under the pieces linearised
  // with t added to their limits, in a trust region, and is kept when the
  // exact excess falls. Nothing when max_steps steps do not get there.
  std::optional<Point> restored(Point point, int max_steps) const {
    double radius = options_.initial_radius;
    for (int step = 0; step < max_steps && point.evaluation && !point.feasible(); ++step) {
      const StrategyEvaluation& e = *point.evaluation;
      const std::size_t pieces = e.local_maxima.size();
      // The excess to remove, aiming at depth below each limit.
      std::vector<double> aim(pieces);
      double excess = 0;
      for (std::size_t k = 0; k < pieces; ++k) {
        aim[k] = limit(e, k) - depth(e, k) - e.local_maxima[k].value;
        excess = std::max(excess, -aim[k]);
      }
      QuadraticProgram qp;
      qp.n = n_ + 1;
      qp.hessian.assign(qp.n * qp.n, 0.0);
      for (std::size_t i = 0; i < qp.n; ++i) qp.hessian[i * qp.n + i] = kRestorationCurvature;
      qp.linear.assign(qp.n, 0.0);
      qp.linear[n_] = 1;  // the excess, as t = excess + tau
      for (std::size_t k = 0; k < pieces; ++k) {
        const auto& g = e.local_maxima[k].gradient;
        qp.rows.insert(qp.rows.end(), g.begin(), g.end());
        qp.rows.push_back(-1);
        qp.limits.push_back(std::max(0.0, aim[k] + excess));
      }
      qp.lower.resize(qp.n);
      qp.upper.resize(qp.n);
      for (std::size_t i = 0; i < n_; ++i) {
        qp.lower[i] = std::min(0.0, std::max(lower_[i] - point.theta[i], -radius));
        qp.upper[i] = std::max(0.0, std::min(upper_[i] - point.theta[i], radius));
      }
      qp.lower[n_] = -excess;
      qp.upper[n_] = 0;
      const QpResult solved = solve_qp(qp, options_.max_qp_iterations);
      std::vector<double> theta = point.theta;
      double longest = 0;
      for (std::size_t i = 0; i < n_; ++i) {
        theta[i] += solved.x[i];
        longest = std::max(longest, std::abs(solved.x[i]));
      }
      Point trial = evaluate(placed(std::move(theta)));
      if (trial.evaluation && trial.excess < point.excess) {
        point = std::move(trial);
        radius = std::min(kGrowth * radius, kLargestRadius);
      } else {
        radius = kShrink * std::max(longest, options_.step_tolerance);
        if (radius < options_.step_tolerance) break;
      }
    }
    if (!point.evaluation || !point.feasible()) return std::nullopt;
    return point;
  }

  // The gradient of the Lagrangian: the objective's and the multipliers'
  // pieces'.
  std::vector<double> lagrangian_gradient(const Point& point,
                                          const std::vector<double>& multipliers) const {
    const StrategyEvaluation& e = *point.evaluation;
    std::vector<double> g = e.consistency.gradient;
    for (std::size_t k = 0; k < multipliers.size() && k < e.local_maxima.size(); ++k) {
      if (multipliers[k] == 0) continue;
      for (std::size_t i = 0; i < n_; ++i) g[i] += multipliers[k] * e.local_maxima[k].gradient[i];
    }
    return g;
  }

  // The step's quadratic program at point: the objective's gradient and the
  // curvature estimate, the pieces linearised, the box and the trust region.
  QuadraticProgram subproblem(const Point& point, const std::vector<double>& curvature,
                              double radius) const {
    const StrategyEvaluation& e = *point.evaluation;
    QuadraticProgram qp;
    qp.n = n_;
    qp.hessian = curvature;
    qp.linear = e.consistency.gradient;
    for (std::size_t k = 0; k < e.local_maxima.size(); ++k) {
      const auto& g = e.local_maxima[k].gradient;
      qp.rows.insert(qp.rows.end(), g.begin(), g.end());
      qp.limits.push_back(std::max(0.0, limit(e, k) - depth(e, k) - e.local_maxima[k].value));
    }
    qp.lower.resize(n_);
    qp.upper.resize(n_);
    for (std::size_t i = 0; i < n_; ++i) {
      qp.lower[i] = std::min(0.0, std::max(lower_[i] - point.theta[i], -radius));
      qp.upper[i] = std::max(0.0, std::min(upper_[i] - point.theta[i], radius));
    }
    return qp;
  }

  std::size_t size() const { return n_; }

 private:
  const StrategyParameters& parameters_;
  const OptimizerOptions& options_;
  std::size_t n_;
  std::vector<double> lower_;
  std::vector<double> upper_;
};

// Powell's damped BFGS update of B with the step s and the gradient change y.
void update_curvature(std::vector<double>& B, const std::vector<double>& s,
                      std::vector<double> y) {
  const std::size_t n = s.size();
  std::vector<double> Bs(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) Bs[i] += B[i * n + j] * s[j];
  }
  double sBs = 0;
  double sy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sBs += s[i] * Bs[i];
    sy += s[i] * y[i];
  }
  if (!(sBs > 0)) return;
  if (sy < kDamping * sBs) {
    const double theta = (1 - kDamping) * sBs / (sBs - sy);
    for (std::size_t i = 0; i < n; ++i) y[i] = theta * y[i] + (1 - theta) * Bs[i];
    sy = kDamping * sBs;
  }
  if (!(sy > 0) || !std::isfinite(sy)) return;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      B[i * n + j] += y[i] * y[j] / sy - Bs[i] * Bs[j] / sBs;
    }
  }
}

OptimizedStrategy result_of(const StrategyParameters& parameters, const Point& point,
                            int iterations, OptimizerStop stop) {
  return {parameters.strategy(point.theta), point.consistency, point.evaluation->robustness.value,
          iterations, stop};
}

}  // namespace

std::string OptimizerOptions::problem() const {
  if (max_iterations < 0) return "max_iterations: must be at least 0";
  if (max_qp_iterations < 1) return "max_qp_iterations: must be at least 1";
  if (max_restorations < 0) return "max_restorations: must be at least 0";
  if (!(min_width >= kPositionGrid && min_width < 1)) {
    return "min_width: must lie in [2^-40, 1), got " + shortest_text(min_width);
  }
  if (!(max_parameter > min_width && max_parameter <= 64)) {
    return "max_parameter: must lie above min_width and at most 64, got " +
           shortest_text(max_parameter);
  }
  if (!(margin >= 0 && margin < 1e-3)) {
    return "margin: must lie in [0, 0.001), got " + shortest_text(margin);
  }
  if (!(step_tolerance > 0)) return positive_problem("step_tolerance", step_tolerance);
  if (!(value_tolerance > 0)) return positive_problem("value_tolerance", value_tolerance);
  if (!(initial_radius > 0 && initial_radius <= kLargestRadius)) {
    return "initial_radius: must lie in (0, 1], got " + shortest_text(initial_radius);
  }
  return {};
}

bool OptimizerOptions::is_valid(std::string* reason) const {
  return detail::valid_by_problem(problem(), reason);
}

void OptimizerOptions::validate() const { detail::validate_by_problem(problem(), kOptionsRefused); }

std::optional<OptimizedStrategy> optimize_strategy(const GeneralStrategy& start,
                                                   const OptimizerOptions& options,
                                                   const OptimizerCallbacks& callbacks) {
  options.validate();
  std::string reason;
  if (!start.is_valid(&reason)) throw std::invalid_argument("optimizer: start: " + reason);
  const GeneralStrategy shape = start.snapped();
  const StrategyParameters parameters(shape, options.min_width, options.max_parameter);
  const Search search(parameters, options);
  const std::size_t n = search.size();

  std::optional<Point> restored = search.restored(
      search.evaluate(search.placed(parameters.values(shape))), options.max_restorations);
  if (!restored) return std::nullopt;
  Point x = std::move(*restored);

  std::vector<double> curvature(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) curvature[i * n + i] = 1;
  double radius = options.initial_radius;
  int iteration = 0;
  OptimizerStop stop = OptimizerStop::kIterationLimit;
  for (; iteration < options.max_iterations; ++iteration) {
    if (callbacks.should_stop && callbacks.should_stop()) {
      stop = OptimizerStop::kCancelled;
      break;
    }
    const QuadraticProgram qp = search.subproblem(x, curvature, radius);
    const QpResult step = solve_qp(qp, options.max_qp_iterations);
    double longest = 0;
    double predicted = 0;
    for (std::size_t i = 0; i < n; ++i) {
      longest = std::max(longest, std::abs(step.x[i]));
      double Bd = 0;
      for (std::size_t j = 0; j < n; ++j) Bd += curvature[i * n + j] * step.x[j];
      predicted -= qp.linear[i] * step.x[i] + 0.5 * step.x[i] * Bd;
    }
    if (longest < options.step_tolerance ||
        !(predicted > options.value_tolerance * std::abs(x.consistency))) {
      stop = OptimizerStop::kConverged;
      break;
    }
    std::vector<double> trial_theta = x.theta;
    for (std::size_t i = 0; i < n; ++i) trial_theta[i] += step.x[i];
    Point trial = search.evaluate(search.placed(std::move(trial_theta)));
    for (int c = 0; c < kCorrectionsPerStep && trial.evaluation && !trial.feasible(); ++c) {
      std::optional<Point> moved = search.corrected(trial);
      if (!moved) break;
      trial = std::move(*moved);
    }
    if (!trial.evaluation || !trial.feasible() || !(trial.consistency < x.consistency)) {
      radius = kShrink * std::min(longest, radius);
      if (radius < options.step_tolerance) {
        stop = OptimizerStop::kConverged;
        break;
      }
      continue;
    }
    const double ratio = (x.consistency - trial.consistency) / predicted;
    if (trial.evaluation->local_maxima.size() == x.evaluation->local_maxima.size()) {
      std::vector<double> s(n);
      std::vector<double> y = search.lagrangian_gradient(trial, step.multipliers);
      const std::vector<double> before = search.lagrangian_gradient(x, step.multipliers);
      for (std::size_t i = 0; i < n; ++i) {
        s[i] = trial.theta[i] - x.theta[i];
        y[i] -= before[i];
      }
      update_curvature(curvature, s, std::move(y));
    }
    if (ratio > 0.75 && longest > 0.9 * radius) {
      radius = std::min(kGrowth * radius, kLargestRadius);
    } else if (ratio < 0.1) {
      radius = std::max(0.5 * longest, options.step_tolerance);
    }
    x = std::move(trial);
    if (callbacks.on_iteration) {
      callbacks.on_iteration({iteration, x.consistency, x.evaluation->robustness.value, radius});
    }
  }
  return result_of(parameters, x, iteration, stop);
}

}  // namespace ratiolab
