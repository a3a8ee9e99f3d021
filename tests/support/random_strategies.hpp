#pragma once

// Seeded random strategies for the property tests of the exact extremes:
// point bids, randomized bids and mixtures, with touching bids, bids sharing
// a position, narrow and wide gaps; and hostile ones, where compute_ratio
// cancels or overflows.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "ratiolab/sequence.hpp"

namespace ratiolab::testing {

enum class StrategyKind { points, randomized, mixed };

// Widths from 1e-17 to 50 and gaps from 1e-12 to 50, both log-uniform (a
// width at least a few ulps of its position), points among them, anywhere
// from -700 to 690: costs that cancel in e^w - 1, running costs beyond the
// doubles near 708, ratios up to e^50.
inline Sequence hostile_strategy(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> count(2, 10);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto log_uniform = [&](double lo, double hi) {
    return std::exp(std::log(lo) + (std::log(hi) - std::log(lo)) * unit(rng));
  };
  const int n = count(rng);
  Sequence s;
  double position = -700 + 1390 * unit(rng);
  for (int k = 0; k < n; ++k) {
    if (unit(rng) < 0.3) {
      s.add_interval(Interval(position));
    } else {
      const double ulp = std::nextafter(std::abs(position), INFINITY) - std::abs(position);
      const double width = std::max(log_uniform(1e-17, 50), 4 * ulp);
      s.add_interval(Interval(position, position + width));
      position = s.intervals.back().upper;
    }
    if (unit(rng) < 0.2 && !s.intervals.back().deterministic) {
      continue;  // touching
    }
    position += log_uniform(1e-12, 50);
  }
  return s;
}

inline Sequence random_strategy(std::mt19937_64& rng, StrategyKind kind) {
  std::uniform_int_distribution<int> count(2, 12);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int n = count(rng);
  Sequence s;
  double position = std::floor(unit(rng) * 8 - 4);
  for (int k = 0; k < n; ++k) {
    const bool point = kind == StrategyKind::points ||
                       (kind == StrategyKind::mixed && unit(rng) < 0.5);
    if (point) {
      s.add_interval(Interval(position));
    } else {
      const double width = 0.05 + 2 * unit(rng);
      s.add_interval(Interval(position, position + width));
      position += width;
    }
    // Gaps: often none (touching), sometimes none after a point (a shared
    // position, never between the first two), else 0.05 to 2.
    const double roll = unit(rng);
    const bool last_was_point = s.intervals.back().deterministic;
    if (roll < 0.25 && !last_was_point) {
      continue;
    }
    if (roll < 0.32 && last_was_point && k >= 1) {
      continue;
    }
    position += 0.05 + 1.95 * unit(rng);
  }
  return s;
}

// A range of targets within the bounds: the whole of them, or a random part.
inline std::pair<double, double> random_range(std::mt19937_64& rng, const Sequence& s) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double lo = s.lower_bound;
  const double hi = s.upper_bound;
  if (unit(rng) < 0.3) {
    return {lo, hi};
  }
  double a = lo + (hi - lo) * unit(rng);
  double b = lo + (hi - lo) * unit(rng);
  if (a > b) {
    std::swap(a, b);
  }
  return {a, b};
}

// Targets to sample on [a, b]: a grid, and every bid position and bid end in
// the range with its two neighbouring doubles.
inline std::vector<double> sample_targets(const Sequence& s, double a, double b, int grid) {
  std::vector<double> xs;
  for (int i = 0; i <= grid; ++i) {
    xs.push_back(std::min(b, a + (b - a) * i / grid));
  }
  for (const Interval& iv : s.intervals) {
    for (const double edge : {iv.lower, iv.upper}) {
      for (const double x : {std::nextafter(edge, -INFINITY), edge, std::nextafter(edge, INFINITY)}) {
        if (a <= x && x <= b) {
          xs.push_back(x);
        }
      }
    }
  }
  xs.push_back(b);
  return xs;
}

}  // namespace ratiolab::testing
