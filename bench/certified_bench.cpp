#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "ratiolab/certified.hpp"
#include "ratiolab/ratio_profile.hpp"
#include "ratiolab/sequence.hpp"
#include "ratiolab/tightening.hpp"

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

// The extreme printed as exact over every target, the profile built: the
// ball arithmetic's correctly rounded value wherever the double's bound is
// wider than 4 ulps (it always is on these). Argument: number of bids.
void BM_GuaranteedSupWhole(benchmark::State& state) {
  const Sequence s = randomized_strategy(static_cast<int>(state.range(0)));
  const RatioProfile profile(s);
  for (auto _ : state) {
    benchmark::DoNotOptimize(guaranteed_sup(profile, s.lower_bound, s.upper_bound));
  }
}
BENCHMARK(BM_GuaranteedSupWhole)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// The same on the last piece alone: the ball arithmetic still sums the
// costs of every bid before it.
void BM_GuaranteedSupLastPiece(benchmark::State& state) {
  const Sequence s = randomized_strategy(static_cast<int>(state.range(0)));
  const RatioProfile profile(s);
  const double a = s.intervals[s.intervals.size() - 2].lower;
  for (auto _ : state) {
    benchmark::DoNotOptimize(guaranteed_sup(profile, a, s.upper_bound));
  }
}
BENCHMARK(BM_GuaranteedSupLastPiece)->Arg(10)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The same with the profile's cost enclosures, filled by the first call:
// the pass starts at the checkpoint before the piece.
void BM_GuaranteedSupLastPieceWithCostEnclosures(benchmark::State& state) {
  const Sequence s = randomized_strategy(static_cast<int>(state.range(0)));
  const RatioProfile profile(s);
  const CostEnclosures costs(profile);
  const double a = s.intervals[s.intervals.size() - 2].lower;
  benchmark::DoNotOptimize(guaranteed_sup(profile, a, s.upper_bound, &costs));
  for (auto _ : state) {
    benchmark::DoNotOptimize(guaranteed_sup(profile, a, s.upper_bound, &costs));
  }
}
BENCHMARK(BM_GuaranteedSupLastPieceWithCostEnclosures)
    ->Arg(10)
    ->Arg(100)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

// The largest supremum over a list of ranges, one on each of the last
// pieces (as eval's --robustness given that many times, or the robustness
// ranges of a strategy): the ranges share the running costs' balls, summed
// once instead of once per range. Arguments: bids, ranges.
void BM_GuaranteedSupOverRanges(benchmark::State& state) {
  const Sequence s = randomized_strategy(static_cast<int>(state.range(0)));
  const RatioProfile profile(s);
  std::vector<RangeEntry> ranges;
  const std::size_t n = s.intervals.size();
  for (std::size_t i = static_cast<std::size_t>(state.range(1)); i > 0; --i) {
    ranges.emplace_back(Interval(s.intervals[n - 1 - i].lower, s.intervals[n - i].lower), false);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(guaranteed_sup(profile, ranges));
  }
}
BENCHMARK(BM_GuaranteedSupOverRanges)
    ->Args({100, 10})
    ->Args({100000, 1})
    ->Args({100000, 10})
    ->Unit(benchmark::kMillisecond);

// A tight strategy for 4 built with a gap above its bound, held to it: one
// gap bisected down to adjacent doubles, each step proven.
void BM_HoldToBound(benchmark::State& state) {
  const std::vector<double> P = {1, 0.1, 0.2, 0.2};
  const TightSeparatedResult built = tight_separated_construction(4, P, 1e-6);
  for (auto _ : state) {
    benchmark::DoNotOptimize(hold_to_bound(4, P, built));
  }
}
BENCHMARK(BM_HoldToBound)->Unit(benchmark::kMillisecond);

// The first value of the default separated front at k = 8 held to its
// bound: with no gap before its first two separated intervals, their widths
// are narrowed, then five gaps after them.
void BM_HoldToBoundThroughWidths(benchmark::State& state) {
  const double R = 2.731907272825927;
  const std::vector<double> P = {1.0978928917721746, 0.001,
                                 1.0996408534949738, 1.1002011637123301,
                                 1.1003861075073669, 1.1000633485708686,
                                 1.0974205012764995, 1.0855445776669983,
                                 1.0350873088518227, 0.8105960110327193};
  const TightSeparatedResult built = tight_separated_construction(R, P, 1e-4);
  for (auto _ : state) {
    benchmark::DoNotOptimize(hold_to_bound(R, P, built));
  }
}
BENCHMARK(BM_HoldToBoundThroughWidths)->Unit(benchmark::kMillisecond);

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
