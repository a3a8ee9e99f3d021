#include <benchmark/benchmark.h>

#include "ratiolab/certified.hpp"
#include "ratiolab/sequence.hpp"

namespace ratiolab {
namespace {

// n randomized bids of widths 0.5 to 0.7 and gaps 0.3 to 0.5, as in the
// profile's benchmarks.
Sequence randomized_strategy(int n) {
  Sequence s;
  double position = 0;
  for (int k = 0; k < n; ++k) {
    const double width = 0.5 + 0.05 * (k % 5);
    s.add_interval(Interval(position, position + width));
    position += width + 0.3 + 0.1 * (k % 3);
  }
  return s;
}

// A proven enclosure of the supremum over every target. Argument: number of bids.
void BM_CertifiedSupWhole(benchmark::State& state) {
  const Sequence s = randomized_strategy(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(certified_sup(s, s.lower_bound, s.upper_bound));
  }
}
BENCHMARK(BM_CertifiedSupWhole)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_CertifiedLambertW(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(certified_lambert_w(-0.1, 1));
  }
}
BENCHMARK(BM_CertifiedLambertW)->Unit(benchmark::kMicrosecond);

void BM_CertifiedContiguousRatio(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(certified_contiguous_ratio(3));
  }
}
BENCHMARK(BM_CertifiedContiguousRatio)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ratiolab
