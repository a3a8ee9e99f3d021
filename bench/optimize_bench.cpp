// The optimiser of general strategies: the cost of its constraint, of one
// optimisation and of one proven point, and NLopt's SLSQP, MMA and COBYLA on
// the same constraint and objective, from the same start.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <ostream>
#include <vector>

#include "optimize/strategy_gradient.hpp"
#include "ratiolab/general_strategy.hpp"
#include "ratiolab/certified_prover.hpp"
#include "ratiolab/optimize_request.hpp"
#include "ratiolab/separated_front.hpp"
#include "ratiolab/strategy_optimizer.hpp"
#include "ratiolab/strategy_search.hpp"

#ifdef RATIOLAB_BENCH_NLOPT
#include <nlopt.hpp>
#endif

namespace ratiolab {
namespace {

using detail::evaluate_strategy;
using detail::ExtremeKind;
using detail::StrategyEvaluation;
using detail::StrategyParameters;

constexpr double kR = 4;
constexpr int kBids = 12;
// The bounds of the comparison with NLopt, by index.
constexpr double kBounds[] = {2.8, 3, 4, 6, 10};

// The tight separated point of k = 10 at R as a general strategy of 12 bids,
// the search's family start.
GeneralStrategy family_start_at(double R) {
  SeparatedOptions family;
  family.k = kBids - 2;
  std::ostream silent(nullptr);
  const SeparatedPoint point = separated_point(std::log(R), family, silent);
  return family_start(point, family.precision, OptimizerOptions{}.min_width, kBids);
}

const GeneralStrategy& family_start_at_4() {
  static const GeneralStrategy start = family_start_at(kR);
  return start;
}

// The comparison's start for bound index i: the family start at that bound.
const GeneralStrategy& comparison_start(std::size_t i) {
  static std::vector<GeneralStrategy> starts = [] {
    std::vector<GeneralStrategy> all;
    for (const double R : kBounds) all.push_back(family_start_at(R));
    return all;
  }();
  return starts.at(i);
}

// The exact local maxima and infimum of a 12-bid strategy, with gradients
// (Arg 1) or without (Arg 0): the evaluations per second of the constraint.
void BM_StrategyConstraint(benchmark::State& state) {
  const GeneralStrategy& g = family_start_at_4();
  const StrategyParameters parameters(g, 1e-3, 8);
  const std::vector<double> theta = parameters.values(g);
  const bool gradients = state.range(0) != 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(evaluate_strategy(parameters, theta, gradients));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StrategyConstraint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// What an optimisation reached: its exact consistency, and by how much its
// exact supremum over every target exceeds R (negative: within the bound).
void report(benchmark::State& state, const GeneralStrategy& found) {
  const StrategyExtremes e = strategy_extremes(found);
  state.counters["consistency"] = e.consistency.value;
  state.counters["excess"] = e.robustness.value - found.bound;
}

// One optimisation from the family start (Arg: the bound's index in
// kBounds): the SQP written for the pieces.
void BM_OptimizeFromFamily(benchmark::State& state) {
  const GeneralStrategy& start = comparison_start(static_cast<std::size_t>(state.range(0)));
  std::optional<OptimizedStrategy> found;
  for (auto _ : state) {
    found = optimize_strategy(start, {});
    benchmark::DoNotOptimize(found);
  }
  report(state, found->strategy);
  state.counters["iterations"] = found->iterations;
}
BENCHMARK(BM_OptimizeFromFamily)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// One proven point of the optimized front at R = 4 with 12 bids: the whole
// search (family, shapes, 24 random starts at each of 3, 4, 6, 9 and 12 bids)
// and the proof.
void BM_OptimizedPoint(benchmark::State& state) {
  StrategySearchOptions options;
  options.bids = kBids;
  std::optional<OptimizedPoint> point;
  for (auto _ : state) {
    point = optimized_point(kR, options, certified_prover());
    benchmark::DoNotOptimize(point);
  }
  state.counters["consistency"] = point->consistency;
  state.counters["proven_hi_minus_R"] = point->proof.supremum.hi - kR;
}
BENCHMARK(BM_OptimizedPoint)->Unit(benchmark::kSecond)->Iterations(3);

#ifdef RATIOLAB_BENCH_NLOPT

// The same problem for NLopt: the objective is the exact infimum with its
// gradient, the constraint a vector of fixed length, three slots per
// interval of the sequence (its position, the limit above it or the
// stationary maximum inside it, its end), an absent local maximum held
// inactive.
class NloptProblem {
 public:
  explicit NloptProblem(const GeneralStrategy& start)
      : parameters_(start, OptimizerOptions{}.min_width, OptimizerOptions{}.max_parameter),
        slots_(3 * (start.bids.size() + 3)),
        bound_(start.bound) {}

  const StrategyParameters& parameters() const { return parameters_; }
  std::size_t slots() const { return slots_; }

  double objective(const std::vector<double>& x, std::vector<double>& grad) {
    ++evaluations_;
    const std::optional<StrategyEvaluation> e = evaluated(x);
    if (!e) {
      std::fill(grad.begin(), grad.end(), 0.0);
      return HUGE_VAL;
    }
    if (!grad.empty()) grad = e->consistency.gradient;
    return e->consistency.value;
  }

  void constraints(unsigned m, double* result, unsigned n, const double* x, double* grad) {
    const std::optional<StrategyEvaluation> e = evaluated(std::vector<double>(x, x + n));
    std::fill(result, result + m, e ? -1.0 : 1.0);
    if (grad != nullptr) std::fill(grad, grad + m * n, 0.0);
    if (!e) return;
    for (const auto& local : e->local_maxima) {
      const std::size_t slot = 3 * local.bid + (local.kind == ExtremeKind::kBidPosition ? 0
                                                : local.kind == ExtremeKind::kBidEnd    ? 2
                                                                                        : 1);
      if (slot >= m) continue;
      result[slot] = local.value + local.error - bound_ * (1 - OptimizerOptions{}.margin);
      if (grad != nullptr) std::copy(local.gradient.begin(), local.gradient.end(), grad + slot * n);
    }
  }

  int evaluations() const { return evaluations_; }

 private:
  // Nothing outside what the model evaluates.
  std::optional<StrategyEvaluation> evaluated(const std::vector<double>& x) {
    try {
      return evaluate_strategy(parameters_, x, true);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  StrategyParameters parameters_;
  std::size_t slots_;
  double bound_;
  int evaluations_ = 0;
};

// NLopt from the same start (Args: the algorithm, the bound's index).
void BM_Nlopt(benchmark::State& state) {
  const nlopt::algorithm algorithm = static_cast<nlopt::algorithm>(state.range(0));
  const GeneralStrategy& start = comparison_start(static_cast<std::size_t>(state.range(1)));
  GeneralStrategy found = start;
  int evaluations = 0;
  for (auto _ : state) {
    NloptProblem problem(start);
    const StrategyParameters& p = problem.parameters();
    nlopt::opt opt(algorithm, static_cast<unsigned>(p.size()));
    opt.set_lower_bounds(p.lower());
    opt.set_upper_bounds(p.upper());
    opt.set_min_objective(
        [](unsigned n, const double* x, double* grad, void* data) {
          std::vector<double> g;
          if (grad != nullptr) g.resize(n);
          const double v =
              static_cast<NloptProblem*>(data)->objective(std::vector<double>(x, x + n), g);
          if (grad != nullptr) std::copy(g.begin(), g.end(), grad);
          return v;
        },
        &problem);
    opt.add_inequality_mconstraint(
        [](unsigned m, double* result, unsigned n, const double* x, double* grad, void* data) {
          static_cast<NloptProblem*>(data)->constraints(m, result, n, x, grad);
        },
        &problem, std::vector<double>(problem.slots(), 1e-13));
    opt.set_xtol_rel(1e-12);
    opt.set_ftol_rel(1e-15);
    opt.set_maxeval(algorithm == nlopt::LN_COBYLA ? 20000 : 3000);
    std::vector<double> x = p.values(start);
    double value = 0;
    try {
      opt.optimize(x, value);
    } catch (const std::exception&) {
      // NLopt's roundoff or forced stop: what it reached counts.
    }
    found = p.strategy(x);
    evaluations = problem.evaluations();
  }
  report(state, found);
  state.counters["evaluations"] = evaluations;
}
BENCHMARK(BM_Nlopt)
    ->ArgNames({"algorithm", "bound"})
    ->ArgsProduct({{nlopt::LD_SLSQP, nlopt::LD_MMA, nlopt::LN_COBYLA}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

#endif

}  // namespace
}  // namespace ratiolab
