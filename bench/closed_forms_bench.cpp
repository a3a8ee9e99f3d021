/*
 * Times the closed-form routines one call per iteration: Lambert W on both real branches, the
 * functions of a robustness bound, and the threshold R0. Each benchmark but the last steps through
 * a fixed table of eight inputs, so its figure is a mean over that table. The tables are split by
 * the evaluator's case ranges and by the two sides of R0, so that a slow case shows up under its
 * own name.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>

#include "ratiolab/bidding_functions.hpp"
#include "lambert_w_arguments.hpp"
#include "ratiolab/lambert_w.hpp"

namespace {

using ratiolab::lambert_w;

using namespace ratiolab::bench;

// Branch 0 is W0 and branch 1 is W-1. DoNotOptimize keeps the otherwise unused result from being
// dropped.
void run_lambert_w(benchmark::State& state, const Arguments& arguments, int branch, int shifted) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lambert_w(arguments[i], branch, shifted));
    // Wraps from 7 back to 0; the size is a constant power of two, so the remainder needs no
    // division.
    i = (i + 1) % arguments.size();
  }
}

// For shifted = 1 only: as plain arguments these positive values would lie outside the real domain
// of W-1. Added to -1/e in double, 1e-30 would be rounded away entirely.
constexpr Arguments kShiftedNearBranchPoint = {1e-300, 1e-100, 1e-30, 1e-16, 1e-10, 1e-6, 1e-5, 1e-4};

void BM_LambertW0Small(benchmark::State& state) { run_lambert_w(state, kW0Small, 0, 0); }
void BM_LambertW0BranchPoint(benchmark::State& state) { run_lambert_w(state, kBranchPoint, 0, 0); }
void BM_LambertW0Middle(benchmark::State& state) { run_lambert_w(state, kW0Middle, 0, 0); }
void BM_LambertW0Large(benchmark::State& state) { run_lambert_w(state, kW0Large, 0, 0); }
// Both branches are real between -1/e and 0, so W-1 can share W0's table here.
void BM_LambertWm1BranchPoint(benchmark::State& state) { run_lambert_w(state, kBranchPoint, 1, 0); }
void BM_LambertWm1Middle(benchmark::State& state) { run_lambert_w(state, kWm1Middle, 1, 0); }
void BM_LambertWm1Small(benchmark::State& state) { run_lambert_w(state, kWm1Small, 1, 0); }
void BM_LambertW0Shifted(benchmark::State& state) { run_lambert_w(state, kShiftedNearBranchPoint, 0, 1); }
void BM_LambertWm1Shifted(benchmark::State& state) { run_lambert_w(state, kShiftedNearBranchPoint, 1, 1); }

BENCHMARK(BM_LambertW0Small);
BENCHMARK(BM_LambertW0BranchPoint);
BENCHMARK(BM_LambertW0Middle);
BENCHMARK(BM_LambertW0Large);
BENCHMARK(BM_LambertWm1BranchPoint);
BENCHMARK(BM_LambertWm1Middle);
BENCHMARK(BM_LambertWm1Small);
BENCHMARK(BM_LambertW0Shifted);
BENCHMARK(BM_LambertWm1Shifted);

// Robustness bounds from e to far above R0.
constexpr Arguments kBounds = {2.718281828459045, 2.8, 3, 3.02, 3.1, 4, 10, 1000};

void BM_Ybot(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ratiolab::ybot(kBounds[i]));
    i = (i + 1) % kBounds.size();
  }
}
BENCHMARK(BM_Ybot);

void BM_Ytop(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ratiolab::ytop(kBounds[i]));
    i = (i + 1) % kBounds.size();
  }
}
BENCHMARK(BM_Ytop);

// Below R0 the ratio runs a bisection; above it is ybot + 1.
void BM_ContiguousRatioBelowR0(benchmark::State& state) {
  // Every entry must stay between e and R0, or the mean would mix in the other case.
  constexpr Arguments kBelow = {2.72, 2.75, 2.8, 2.85, 2.9, 2.95, 3, 3.02};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ratiolab::contiguous_ratio(kBelow[i]));
    i = (i + 1) % kBelow.size();
  }
}
BENCHMARK(BM_ContiguousRatioBelowR0);

void BM_ContiguousRatioAboveR0(benchmark::State& state) {
  // Starts just past R0, which lies between 3.02 and 3.03.
  constexpr Arguments kAbove = {3.03, 3.1, 3.5, 4, 10, 100, 1e4, 1e8};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ratiolab::contiguous_ratio(kAbove[i]));
    i = (i + 1) % kAbove.size();
  }
}
BENCHMARK(BM_ContiguousRatioAboveR0);

void BM_ComputeR0(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(ratiolab::compute_R0());
  }
}
BENCHMARK(BM_ComputeR0);

}  // namespace
