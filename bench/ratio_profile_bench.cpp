#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "ratiolab/ratio_profile.hpp"
#include "ratiolab/sequence.hpp"

namespace ratiolab {
namespace {

constexpr double kEps = 1e-6;  // the searches' tolerance in the constructions

// n bids: randomized ones of widths 0.5 to 0.7 and gaps 0.3 to 0.5 (kind
// 0), or point bids with irregular gaps of 0.05 to 2, a sawtooth (kind 1).
Sequence strategy(int n, int kind) {
  Sequence s;
  double position = 0;
  for (int k = 0; k < n; ++k) {
    if (kind == 0) {
      const double width = 0.5 + 0.05 * (k % 5);
      s.add_interval(Interval(position, position + width));
      position += width + 0.3 + 0.1 * (k % 3);
    } else {
      s.add_interval(Interval(position));
      const double golden = 0.6180339887498949 * (k + 1);
      position += 0.05 + 1.95 * (golden - std::floor(golden));
    }
  }
  return s;
}

// Arguments: number of bids, kind. Range: every target of the sequence.
void whole_range_arguments(benchmark::internal::Benchmark* b) {
  for (const int n : {10, 100}) {
    for (const int kind : {0, 1}) {
      b->Args({n, kind});
    }
  }
}

void BM_FindMaximumWhole(benchmark::State& state) {
  Sequence s = strategy(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.find_maximum(s.lower_bound, s.upper_bound, kEps, false));
  }
}
BENCHMARK(BM_FindMaximumWhole)->Apply(whole_range_arguments);

void BM_FindMinimumWhole(benchmark::State& state) {
  Sequence s = strategy(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.find_minimum(s.lower_bound, s.upper_bound, kEps, true));
  }
}
BENCHMARK(BM_FindMinimumWhole)->Apply(whole_range_arguments);

// The profile built once, as a caller evaluating several ranges keeps it.
void BM_ProfileSupWhole(benchmark::State& state) {
  Sequence s = strategy(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const RatioProfile profile(s);
  for (auto _ : state) {
    benchmark::DoNotOptimize(profile.sup(s.lower_bound, s.upper_bound));
  }
}
BENCHMARK(BM_ProfileSupWhole)->Apply(whole_range_arguments);

void BM_ProfileInfWhole(benchmark::State& state) {
  Sequence s = strategy(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const RatioProfile profile(s);
  for (auto _ : state) {
    benchmark::DoNotOptimize(profile.inf(s.lower_bound, s.upper_bound));
  }
}
BENCHMARK(BM_ProfileInfWhole)->Apply(whole_range_arguments);

// The one-shot cost: the profile built from the sequence, then one extreme.
void BM_ProfileBuildAndSupWhole(benchmark::State& state) {
  Sequence s = strategy(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  s.compute_ratio(s.lower_bound);  // warm caches, as the searches have them
  for (auto _ : state) {
    const RatioProfile profile(s);
    benchmark::DoNotOptimize(profile.sup(s.lower_bound, s.upper_bound));
  }
}
BENCHMARK(BM_ProfileBuildAndSupWhole)->Apply(whole_range_arguments);

// One range per bid and its gap, [l_k, l_(k+1)]: every tooth on its own, as
// the constructions lay out their robustness ranges.
void BM_FindMaximumPerGap(benchmark::State& state) {
  Sequence s = strategy(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    for (std::size_t k = 0; k + 1 < s.intervals.size(); ++k) {
      benchmark::DoNotOptimize(
          s.find_maximum(s.intervals[k].lower, s.intervals[k + 1].lower, kEps, false));
    }
  }
}
BENCHMARK(BM_FindMaximumPerGap)->Apply(whole_range_arguments);

void BM_ProfileSupPerGap(benchmark::State& state) {
  Sequence s = strategy(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    const RatioProfile profile(s);
    for (std::size_t k = 0; k + 1 < s.intervals.size(); ++k) {
      benchmark::DoNotOptimize(profile.sup(s.intervals[k].lower, s.intervals[k + 1].lower));
    }
  }
}
BENCHMARK(BM_ProfileSupPerGap)->Apply(whole_range_arguments);

}  // namespace
}  // namespace ratiolab
