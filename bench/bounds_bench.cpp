#include <benchmark/benchmark.h>

#include "ratiolab/bound_proof.hpp"
#include "ratiolab/consistency_bound.hpp"

namespace ratiolab {
namespace {

// The cells' width of each case: 0.2 (coarse), 0.1, 0.05 (the default).
constexpr double kCells[] = {0.2, 0.1, 0.05};

BoundOptions with_cell(benchmark::State& state) {
  BoundOptions o;
  o.cell = kCells[state.range(0)];
  return o;
}

// The whole bound at R = 4: the LP built and solved, its dual proven.
// Argument: the case of kCells.
void BM_ConsistencyBound(benchmark::State& state) {
  const BoundOptions o = with_cell(state);
  std::size_t columns = 0;
  for (auto _ : state) {
    const ConsistencyBound b = consistency_lower_bound(4, o);
    columns = b.size.columns;
    benchmark::DoNotOptimize(b.bound);
  }
  state.counters["columns"] = static_cast<double>(columns);
}
BENCHMARK(BM_ConsistencyBound)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The proof alone, of the certificate the LP gives at R = 4.
void BM_BoundProof(benchmark::State& state) {
  const BoundCertificate certificate = consistency_lower_bound(4, with_cell(state)).certificate;
  for (auto _ : state) {
    benchmark::DoNotOptimize(prove_consistency_bound(certificate).bound);
  }
  state.counters["cells"] = certificate.cells();
}
BENCHMARK(BM_BoundProof)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ratiolab
