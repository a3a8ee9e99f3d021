#pragma once

// Seeded random general strategies for the optimiser's tests: m bids, about
// three in ten point bids, widths from 0.05 to 2.55, gaps 0 one time in five,
// else up to 2.

#include <random>

#include "ratiolab/general_strategy.hpp"

namespace ratiolab::testing {

inline GeneralStrategy random_general_strategy(std::mt19937_64& rng, double R, int m) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  GeneralStrategy g;
  g.bound = R;
  for (int i = 0; i < m; ++i) {
    const bool point = unit(rng) < 0.3;
    g.bids.push_back({point ? 0 : 0.05 + 2.5 * unit(rng), unit(rng) < 0.2 ? 0 : 2 * unit(rng)});
  }
  // The copies of a first point bid with no gap would share its position.
  if (g.bids[0].width + g.bids[0].gap == 0) g.bids[0].gap = 0.5;
  return g;
}

}  // namespace ratiolab::testing
