#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "allocation_counter.hpp"
#include "smooth_sequence.hpp"

namespace {

// One evaluation of the separated-consistency objective: a tight separated
// sequence built and its consistency measured. The list is copied into the
// call, as the coordinate search's adapter does.
void BM_TightSeparatedObjective(benchmark::State& state, std::vector<double> P, double eps) {
  const auto objective = ratiolab::tight_separated_sequence_functional(std::exp(1.2), eps);

  const std::size_t before = ratiolab::bench::allocation_count();
  double value = objective(P);
  const std::size_t allocations = ratiolab::bench::allocation_count() - before;

  for (auto _ : state) {
    value = objective(P);
    benchmark::DoNotOptimize(value);
  }
  state.counters["allocs_per_eval"] = static_cast<double>(allocations);
  state.counters["consistency"] = value;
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

}  // namespace
