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

BENCHMARK_CAPTURE(BM_TightSeparatedObjective, P3_eps1e-3, {1.0, 0.001, 1.0}, 1e-3)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TightSeparatedObjective, P5_eps1e-3, {1.0, 0.001, 1.0, 1.0, 1.0}, 1e-3)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TightSeparatedObjective, P3_eps1e-6, {1.0, 0.001, 1.0}, 1e-6)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TightSeparatedObjective, P5_eps1e-6, {1.0, 0.001, 1.0, 1.0, 1.0}, 1e-6)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
