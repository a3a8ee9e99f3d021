// Each hot routine beside its "limit": the same inputs run through only the
// libm calls the routine cannot avoid. The ratio routine / limit says how much
// of the routine is anything but those calls.
#include <benchmark/benchmark.h>

#include <array>
#include <boost/math/special_functions/lambert_w.hpp>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "ratiolab/lambert_w.hpp"
#include "lambert_w_arguments.hpp"
#include "ratiolab/sequence.hpp"

namespace {

using ratiolab::Interval;
using ratiolab::Sequence;

// ---- ratio evaluation on a warm sequence ----

// Ten bids at 0, 1, ..., 9: randomized of width 0.5 (gaps of 0.5), or points.
Sequence ten_bids(bool randomized) {
  Sequence s;
  for (int k = 0; k < 10; ++k) {
    s.add_interval(randomized ? Interval(k, k + 0.5) : Interval(k));
  }
  return s;
}

// Targets spread over the defined range [0, 9]. Every loop below steps its
// index with a compare, not %, which would put an integer division on the
// path from one iteration to the next.
std::vector<double> spread_targets() {
  std::vector<double> targets;
  for (int k = 0; k < 64; ++k) {
    targets.push_back(9.0 * k / 63);
  }
  return targets;
}

// The targets a ternary search for the maximum over [0, 9] evaluates, in its
// order: they close in on one bid, so the scan for the bid mostly repeats.
std::vector<double> search_targets(Sequence s) {
  std::vector<double> targets;
  double a = 0;
  double b = 9;
  while (2 * 1e-6 <= b - a) {
    const double m1 = ((a + a) + b) / 3;
    const double m2 = ((b + b) + a) / 3;
    targets.push_back(m1);
    targets.push_back(m2);
    if (s.compute_ratio(m1) > s.compute_ratio(m2)) {
      b = m2;
    } else {
      a = m1;
    }
  }
  return targets;
}

// Argument 0: randomized bids or point bids; argument 1: spread targets (every
// bid in turn, the worst case for the scan's branches) or a search's targets.
std::vector<double> ratio_targets(const benchmark::State& state, const Sequence& s) {
  return state.range(1) == 0 ? spread_targets() : search_targets(s);
}

void BM_RatioWarm(benchmark::State& state) {
  Sequence s = ten_bids(state.range(0) != 0);
  const std::vector<double> targets = ratio_targets(state, s);
  s.compute_ratio(0);  // warm caches, as in every search
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.compute_ratio(targets[next]));
    if (++next == targets.size()) {
      next = 0;
    }
  }
}
BENCHMARK(BM_RatioWarm)->ArgNames({"randomized", "search"})->ArgsProduct({{1, 0}, {0, 1}});

// What a warm evaluation must compute through libm at target x: e^x, and for a
// randomized next bid e^(s d), s the level of the current bid at x and d the
// width of the next one. e^lower of the next bid depends on the sequence only.
struct RatioExponents {
  double level_times_width;
  double x;
};

std::vector<RatioExponents> ratio_exponents(const Sequence& s, const std::vector<double>& targets) {
  std::vector<RatioExponents> result;
  for (const double x : targets) {
    std::size_t i = 1;
    while (x > s.intervals[i].lower) {
      ++i;
    }
    const Interval& next = s.intervals[i];
    const double level = s.intervals[i - 1].stochastic_limit(x);
    result.push_back({level * (next.upper - next.lower), x});
  }
  return result;
}

void BM_RatioWarmLimit(benchmark::State& state) {
  const bool randomized = state.range(0) != 0;
  const Sequence s = ten_bids(randomized);
  const std::vector<RatioExponents> inputs = ratio_exponents(s, ratio_targets(state, s));
  std::size_t next = 0;
  for (auto _ : state) {
    const RatioExponents& in = inputs[next];
    if (randomized) {
      benchmark::DoNotOptimize(std::exp(in.level_times_width));
    }
    benchmark::DoNotOptimize(std::exp(in.x));
    if (++next == inputs.size()) {
      next = 0;
    }
  }
}
BENCHMARK(BM_RatioWarmLimit)->ArgNames({"randomized", "search"})->ArgsProduct({{1, 0}, {0, 1}});

// Between the two: the evaluation's own arithmetic in its fixed order (the
// level, e^(s d) - 1, the product, the quotients), with the bid already found
// and its costs already loaded: what the checks and the scan add is the rest.
struct RatioOperands {
  double from_lower;  // x - lower of the current bid
  double width;       // its width
  double next_width;  // d of the next bid
  double exp_lower;   // e^lower of the next bid
  double cost;        // initial cost + running total
  double x;
};

void BM_RatioWarmArithmetic(benchmark::State& state) {
  Sequence s = ten_bids(true);
  s.compute_ratio(0);
  std::vector<RatioOperands> inputs;
  for (const double x : ratio_targets(state, s)) {
    std::size_t i = 1;
    while (x > s.intervals[i].lower) {
      ++i;
    }
    const Interval& current = s.intervals[i - 1];
    const Interval& next = s.intervals[i];
    inputs.push_back({x - current.lower, current.upper - current.lower, next.upper - next.lower,
                      std::exp(next.lower), s.initial_cost + s.cumulative_costs[i - 1], x});
  }
  std::size_t next = 0;
  for (auto _ : state) {
    const RatioOperands& in = inputs[next];
    const double level = in.from_lower / in.width;
    const double I = in.exp_lower * (std::exp(level * in.next_width) - 1.0) / in.next_width;
    benchmark::DoNotOptimize((in.cost + I) / std::exp(in.x));
    if (++next == inputs.size()) {
      next = 0;
    }
  }
}
BENCHMARK(BM_RatioWarmArithmetic)->ArgNames({"randomized", "search"})->ArgsProduct({{1}, {0, 1}});

// ---- Lambert W per case range ----

using namespace ratiolab::bench;


// The constants of the evaluator that lead to its libm arguments.
constexpr double kOneOverE = 0.36787944117144233;
constexpr double kTwoE = 5.43656365691809;
constexpr double kSqrt2 = 1.4142135623730951;

// The libm calls of one evaluation, in order, with their arguments.
enum class Call { kSqrt, kLog, kExp, kPow };
struct LibmCall {
  Call call;
  double argument;
  double exponent;  // pow only
};
using CallTrace = std::vector<LibmCall>;

// Arguments of the one refinement step's logarithm, and the refined value.
double traced_refine(CallTrace& trace, double x, double w) {
  trace.push_back({Call::kLog, x / w, 0});
  const double z = std::log(x / w) - w;
  const double v = w + 1;
  const double q = 2 * v * (v + 0.6666666666666666 * z);
  return w * ((z / v) * (q - z) / (q - 2 * z) + 1);
}

// The libm calls of lambert_w(x, branch, 0) for x within the ranges above,
// computed along the evaluator's own formulas.
CallTrace trace_lambert_w(double x, int branch) {
  CallTrace trace;
  const double q = kOneOverE + x;
  if (std::abs(x) <= 0.0012303916502879625 && branch == 0) {
    return trace;
  }
  if (x <= -0.36766871970031223) {
    trace.push_back({Call::kSqrt, kTwoE * q, 0});
    return trace;
  }
  if (branch == 0 && x > 20) {
    const double l = std::log(x);
    trace.push_back({Call::kLog, x, 0});
    const double h = std::exp(-1.124491989777808 / (l + 0.4225028202459761));
    trace.push_back({Call::kExp, -1.124491989777808 / (l + 0.4225028202459761), 0});
    trace.push_back({Call::kPow, l, h});
    const double inner = x / std::pow(l, h);
    trace.push_back({Call::kLog, inner, 0});
    trace.push_back({Call::kLog, x / std::log(inner), 0});
    traced_refine(trace, x, std::log(x / std::log(inner)));
    return trace;
  }
  if (branch == 0) {
    trace.push_back({Call::kSqrt, 1 - x / -kOneOverE, 0});
    const double p = std::sqrt(1 - x / -kOneOverE) * kSqrt2;
    trace.push_back({Call::kSqrt, 1.09556884765625 + p, 0});
    trace.push_back({Call::kSqrt, std::sqrt(1.09556884765625 + p), 0});
    const double h = 4.612634277343749 * std::sqrt(std::sqrt(1.09556884765625 + p));
    const double n = (-0.1715728752538097 * h - 0.24264068711928566) * p;
    const double d = (h + p) * -0.5857864376269049;
    traced_refine(trace, x, -1 + p / (1 + p / (3 + n / d)));
    return trace;
  }
  if (x <= -0.00012340980408667956) {
    const double l = std::log(-x);
    trace.push_back({Call::kLog, -x, 0});
    const double s = -1 - l;
    trace.push_back({Call::kSqrt, s, 0});
    const double g = std::sqrt(s);
    traced_refine(trace, x,
                  l - 2 * g / (kSqrt2 + g * (0.3333333333333333 - s / (127.0471381349219 * g + 270))));
    return trace;
  }
  const double l = std::log(-x);
  trace.push_back({Call::kLog, -x, 0});
  const double r = 2 - x * -kTwoE;
  trace.push_back({Call::kSqrt, r, 0});
  const double inner = -x / (1 + (std::sqrt(r) + r / 3) * (1 - 0.5043921323068457 * (l + 1)));
  trace.push_back({Call::kLog, inner, 0});
  const double m = std::log(inner);
  trace.push_back({Call::kLog, x / m, 0});
  traced_refine(trace, x, std::log(x / m));
  return trace;
}

void run_lambert_w(benchmark::State& state, const Arguments& arguments, int branch) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ratiolab::lambert_w(arguments[i], branch, 0));
    if (++i == kArgumentCount) {
      i = 0;
    }
  }
}

template <Call kCall>
void call_libm(const LibmCall& c) {
  if constexpr (kCall == Call::kSqrt) {
    benchmark::DoNotOptimize(std::sqrt(c.argument));
  } else if constexpr (kCall == Call::kLog) {
    benchmark::DoNotOptimize(std::log(c.argument));
  } else if constexpr (kCall == Call::kExp) {
    benchmark::DoNotOptimize(std::exp(c.argument));
  } else {
    benchmark::DoNotOptimize(std::pow(c.argument, c.exponent));
  }
}

// Only the traced calls, each on its recorded argument, as straight-line code:
// every argument of a range makes the same calls, given here as kCalls.
template <Call... kCalls>
void run_lambert_w_limit(benchmark::State& state, const Arguments& arguments, int branch) {
  constexpr std::size_t kCount = sizeof...(kCalls);
  constexpr std::array<Call, kCount> kExpected = {kCalls...};
  std::array<std::array<LibmCall, kCount>, 8> traces{};
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    const CallTrace trace = trace_lambert_w(arguments[k], branch);
    if (trace.size() != kCount) {
      state.SkipWithError("the range's calls differ from the trace");
      return;
    }
    for (std::size_t j = 0; j < kCount; ++j) {
      if (trace[j].call != kExpected[j]) {
        state.SkipWithError("the range's calls differ from the trace");
        return;
      }
      traces[k][j] = trace[j];
    }
  }
  std::size_t i = 0;
  for (auto _ : state) {
    [[maybe_unused]] const std::array<LibmCall, kCount>& trace = traces[i];
    std::size_t j = 0;
    (call_libm<kCalls>(trace[j++]), ...);
    if (++i == kArgumentCount) {
      i = 0;
    }
  }
}

void run_boost(benchmark::State& state, const Arguments& arguments, int branch) {
  std::size_t i = 0;
  for (auto _ : state) {
    if (branch == 0) {
      benchmark::DoNotOptimize(boost::math::lambert_w0(arguments[i]));
    } else {
      benchmark::DoNotOptimize(boost::math::lambert_wm1(arguments[i]));
    }
    if (++i == kArgumentCount) {
      i = 0;
    }
  }
}

// Registered as <range>/routine, <range>/limit and <range>/boost, side by side.
template <Call... kCalls>
void register_lambert_w(const char* range, const Arguments& arguments, int branch) {
  const std::string name = std::string("BM_LambertW/") + range;
  benchmark::RegisterBenchmark((name + "/routine").c_str(), [&arguments, branch](benchmark::State& s) {
    run_lambert_w(s, arguments, branch);
  });
  benchmark::RegisterBenchmark((name + "/limit").c_str(), [&arguments, branch](benchmark::State& s) {
    run_lambert_w_limit<kCalls...>(s, arguments, branch);
  });
  benchmark::RegisterBenchmark((name + "/boost").c_str(), [&arguments, branch](benchmark::State& s) {
    run_boost(s, arguments, branch);
  });
}

using enum Call;

const bool kLambertWRegistered = [] {
  register_lambert_w<>("W0Small", kW0Small, 0);
  register_lambert_w<kSqrt>("W0BranchPoint", kBranchPoint, 0);
  register_lambert_w<kSqrt, kSqrt, kSqrt, kLog>("W0Middle", kW0Middle, 0);
  register_lambert_w<kLog, kExp, kPow, kLog, kLog, kLog>("W0Large", kW0Large, 0);
  register_lambert_w<kSqrt>("Wm1BranchPoint", kBranchPoint, 1);
  register_lambert_w<kLog, kSqrt, kLog>("Wm1Middle", kWm1Middle, 1);
  register_lambert_w<kLog, kSqrt, kLog, kLog, kLog>("Wm1Small", kWm1Small, 1);
  return true;
}();

}  // namespace
