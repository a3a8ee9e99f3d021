#include <benchmark/benchmark.h>

#include <vector>

#include "ratiolab/sequence.hpp"

namespace ratiolab {
namespace {

constexpr double kEps = 1e-6;  // the tolerance the constructions use

// Ten randomized bids of width 0.5 with gaps of 0.5: targets in [0, 9].
Sequence ten_intervals() {
  Sequence s;
  for (int k = 0; k < 10; ++k) {
    s.add_interval(Interval(k, k + 0.5));
  }
  return s;
}

void BM_ComputeRatio(benchmark::State& state) {
  Sequence s = ten_intervals();
  std::vector<double> targets;
  for (int k = 0; k < 64; ++k) {
    targets.push_back(9.0 * k / 63);
  }
  s.compute_ratio(0);  // warm caches, as in every search
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.compute_ratio(targets[next]));
    next = (next + 1) % targets.size();
  }
}
BENCHMARK(BM_ComputeRatio);

// The ratio at 10^6 targets spread over [0, 9], one after the other into an
// array: the loop the Python module's Sequence.ratio runs over a numpy array
// (python/bench/bench_python.py times the same one from Python).
void BM_RatioLoop(benchmark::State& state) {
  constexpr int kTargets = 1000000;
  Sequence s = ten_intervals();
  std::vector<double> targets(kTargets);
  for (int k = 0; k < kTargets; ++k) {
    targets[k] = 9.0 * k / (kTargets - 1);
  }
  std::vector<double> ratios(kTargets);
  for (auto _ : state) {
    for (int k = 0; k < kTargets; ++k) {
      ratios[k] = s.compute_ratio(targets[k]);
    }
    benchmark::DoNotOptimize(ratios.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTargets);
}
BENCHMARK(BM_RatioLoop)->Unit(benchmark::kMillisecond);

void BM_FindMaximum(benchmark::State& state) {
  Sequence s = ten_intervals();
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.find_maximum(0, 9, kEps, false));
  }
}
BENCHMARK(BM_FindMaximum);

// One consistency range per bid and its gap, refilled before each call since
// the call consumes them. Argument: the ranges' try_upper_end flag (1, as the
// constructions set it, mostly ends at the upper-end test; 0 runs every halving).
void BM_GetConsistency(benchmark::State& state) {
  Sequence s = ten_intervals();
  const bool try_upper_end = state.range(0) != 0;
  std::vector<RangeEntry> ranges;
  for (int k = 0; k < 9; ++k) {
    ranges.push_back({Interval(k, k + 1), try_upper_end});
  }
  s.consistency_ranges.reserve(ranges.size());
  for (auto _ : state) {
    s.consistency_ranges.assign(ranges.begin(), ranges.end());
    benchmark::DoNotOptimize(s.get_consistency(kEps));
  }
}
BENCHMARK(BM_GetConsistency)->Arg(1)->Arg(0);

}  // namespace
}  // namespace ratiolab
