#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "allocation_counter.hpp"
#include "ratiolab/smooth_sequence.hpp"

namespace {

// One evaluation of the separated-consistency objective: a tight separated
// sequence built and its consistency measured. The list is copied into the
// call, as the coordinate search's adapter does. Each evaluation is the first
// of a new callable: nothing of an earlier call is reused.
void BM_TightSeparatedObjective(benchmark::State& state, std::vector<double> P, double eps) {
  const double r = std::exp(1.2);
  const std::size_t before = ratiolab::bench::allocation_count();
  double value = ratiolab::tight_separated_sequence_functional(r, eps)(P);
  const std::size_t allocations = ratiolab::bench::allocation_count() - before;

  for (auto _ : state) {
    value = ratiolab::tight_separated_sequence_functional(r, eps)(P);
    benchmark::DoNotOptimize(value);
  }
  state.counters["allocs_per_eval"] = static_cast<double>(allocations);
  state.counters["consistency"] = value;
}

// The objective as the coordinate search calls it: one callable, the last
// parameter moved through the probes of a ternary search over [eps, 5] while
// the others stay; time per evaluation. Later calls reuse what earlier ones
// found for the unchanged leading parameters.
void BM_TightSeparatedObjectiveWalk(benchmark::State& state, std::vector<double> P, double eps) {
  const auto objective = ratiolab::tight_separated_sequence_functional(std::exp(1.2), eps);
  std::vector<std::vector<double>> probes;
  double lo = eps;
  double hi = 5;
  for (int i = 0; i < 16; ++i) {
    const double t = (hi - lo) / 3;
    for (const double u : {lo + t, hi - t}) {
      P.back() = u;
      probes.push_back(P);
    }
    hi = hi - t;  // a fixed path: the lower two thirds each time
  }
  for (auto _ : state) {
    for (const std::vector<double>& probe : probes) {
      benchmark::DoNotOptimize(objective(probe));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(probes.size()));
}

// k = 1, 3 and 5 separated intervals: lists of 3, 5 and 7 parameters, at the
// coordinate search's start point; eps 1e-3 is the front's default precision.
BENCHMARK_CAPTURE(BM_TightSeparatedObjective, P3_eps1e-3, {1.0, 0.001, 1.0}, 1e-3)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TightSeparatedObjective, P5_eps1e-3, {1.0, 0.001, 1.0, 1.0, 1.0}, 1e-3)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TightSeparatedObjective, P7_eps1e-3, {1.0, 0.001, 1.0, 1.0, 1.0, 1.0, 1.0},
                  1e-3)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TightSeparatedObjective, P3_eps1e-6, {1.0, 0.001, 1.0}, 1e-6)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TightSeparatedObjective, P5_eps1e-6, {1.0, 0.001, 1.0, 1.0, 1.0}, 1e-6)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TightSeparatedObjective, P7_eps1e-6, {1.0, 0.001, 1.0, 1.0, 1.0, 1.0, 1.0},
                  1e-6)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(BM_TightSeparatedObjectiveWalk, P3_eps1e-4, {1.0, 0.001, 1.0}, 1e-4)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TightSeparatedObjectiveWalk, P5_eps1e-4, {1.0, 0.001, 1.0, 1.0, 1.0}, 1e-4)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
