#include <benchmark/benchmark.h>

#include <cmath>
#include <ostream>

#include "ratiolab/pareto.hpp"

namespace {

// One consistency optimisation at R = e^1.2 with k separated intervals.
void BM_SeparatedConsistency(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const double R = std::exp(1.2);
  std::ostream discard(nullptr);  // no buffer: the progress lines are dropped
  for (auto _ : state) {
    auto result = ratiolab::separated_consistency(R, k, 2, 0.01, 1e-4, 1e-3, discard);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_SeparatedConsistency)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// Ten uniform-separated searches, a = 0.1, ..., 1.
void BM_UniformSeparatedPareto(benchmark::State& state) {
  std::ostream discard(nullptr);
  for (auto _ : state) {
    auto plot = ratiolab::uniform_separated_pareto(0.1, discard);
    benchmark::DoNotOptimize(plot);
  }
}
BENCHMARK(BM_UniformSeparatedPareto)->Unit(benchmark::kMicrosecond);

// The contiguous front from e to 6: the dichotomy below R0, the closed form above.
void BM_ContiguousPareto(benchmark::State& state) {
  for (auto _ : state) {
    auto plot = ratiolab::contiguous_pareto(6, 0.01);
    benchmark::DoNotOptimize(plot);
  }
}
BENCHMARK(BM_ContiguousPareto)->Unit(benchmark::kMicrosecond);

}  // namespace
