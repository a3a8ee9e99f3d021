#include "ratiolab/bound_proof.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace ratiolab {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The proof and a long double evaluation of the same sums differ by their
// rounding: far below this, relative to the sums' size.
constexpr double kRounding = 1e-12;

BoundCertificate zero_certificate(std::vector<double> grid) {
  const std::size_t n = grid.size() - 1;
  BoundCertificate c;
  c.R = 4;
  c.grid = std::move(grid);
  c.atoms.assign(n + 1, 0);
  c.densities.assign(n, 0);
  c.offsets.assign(n, 0);
  c.slopes.assign(n, 0);
  return c;
}

// A random grid around 0: cells 0.05 to 1 wide, 2 to 12 of them on each side.
std::vector<double> random_grid(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> count(2, 12);
  std::uniform_real_distribution<double> width(0.05, 1.0);
  std::vector<double> grid{0};
  for (int side = -1; side <= 1; side += 2) {
    double x = 0;
    for (int k = count(rng); k > 0; --k) {
      x += side * width(rng);
      grid.push_back(x);
    }
  }
  std::sort(grid.begin(), grid.end());
  return grid;
}

// The weight A(s) of the targets above a bid at s, [s < 0] + λ((s, g_n]),
// and the Lagrangian of a bid sequence in the window, the first bid past it
// priced e^(g_n): sum_b e^b A(bid before b) - R ∫ e^x dλ, in long double.
struct Lagrangian {
  const BoundCertificate& c;

  long double above(double s) const {
    long double w = s < 0 ? 1 : 0;
    const std::size_t n = c.grid.size() - 1;
    for (std::size_t k = 0; k <= n; ++k) {
      if (c.grid[k] > s) w += std::max(c.atoms[k], 0.0);
    }
    for (std::size_t k = 0; k < n; ++k) {
      const long double from = std::max<long double>(s, c.grid[k]);
      if (from < c.grid[k + 1]) {
        w +=
            std::max(c.densities[k], 0.0) * (std::exp((long double)c.grid[k + 1]) - std::exp(from));
      }
    }
    return w;
  }

  // ∫ e^x dλ.
  long double integral() const {
    long double total = 0;
    const std::size_t n = c.grid.size() - 1;
    for (std::size_t k = 0; k <= n; ++k) {
      total += std::max(c.atoms[k], 0.0) * std::exp((long double)c.grid[k]);
    }
    for (std::size_t k = 0; k < n; ++k) {
      total += std::max(c.densities[k], 0.0) *
               (std::exp(2 * (long double)c.grid[k + 1]) - std::exp(2 * (long double)c.grid[k])) /
               2;
    }
    return total;
  }

  long double of(const std::vector<double>& bids) const {
    long double total = 0;
    double before = -std::numeric_limits<double>::infinity();
    for (const double b : bids) {
      total += std::exp((long double)b) * above(before);
      before = b;
    }
    total += std::exp((long double)c.grid.back()) * above(before);
    return total - c.R * integral();
  }
};

TEST(BoundProof, WithoutWeightsItProvesTheReachingBid) {
  // Every strategy pays at least e^0 for the bid that reaches the target 0.
  const BoundProof proof = prove_consistency_bound(zero_certificate({-2, -1, 0, 1, 2}));
  EXPECT_EQ(proof.bound, 1);
  EXPECT_TRUE(proof.short_steps.empty());
}

TEST(BoundProof, NegativeWeightsCountAsNone) {
  BoundCertificate c = zero_certificate({-1.5, -0.5, 0, 0.25, 3});
  c.atoms = {-1, -2, -0.5, -3, -1e-300};
  c.densities = {-1, -1, -1, -1};
  EXPECT_EQ(prove_consistency_bound(c).bound, 1);
}

// Potentials telescope along every bid sequence: whatever they are, without
// target weights no certificate proves more than the reaching bid's e^0.
TEST(BoundProof, PotentialsAloneNeverProveMoreThanTheReachingBid) {
  std::mt19937_64 rng(20240501);
  std::normal_distribution<double> normal(0, 1);
  for (int trial = 0; trial < 300; ++trial) {
    BoundCertificate c = zero_certificate(random_grid(rng));
    for (double& a : c.offsets) a = normal(rng);
    for (double& b : c.slopes) b = 3 * normal(rng);
    c.top = 2 * normal(rng);
    EXPECT_LE(prove_consistency_bound(c).bound, 1) << "trial " << trial;
  }
}

// Weak duality: the proof is at most the Lagrangian of every bid sequence.
// Here the least Lagrangian over the sequences on a lattice, by a shortest
// path over its points: several in each cell, and the point just below each
// cell's upper end (where a bid may be cheapest), for random certificates.
TEST(BoundProof, NeverAboveTheLagrangianOfAnyBidSequence) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(0, 1);
  std::normal_distribution<double> normal(0, 1);
  constexpr int kPointsPerCell = 4;
  for (int trial = 0; trial < 200; ++trial) {
    BoundCertificate c = zero_certificate(random_grid(rng));
    c.R = 2.8 + 8 * unit(rng);
    for (double& a : c.atoms) a = unit(rng) < 0.5 ? 0 : 0.3 * unit(rng);
    for (double& d : c.densities) d = unit(rng) < 0.5 ? 0 : 0.3 * unit(rng);
    for (double& a : c.offsets) a = normal(rng);
    for (double& b : c.slopes) b = 2 * normal(rng);
    c.top = normal(rng);
    const double proven = prove_consistency_bound(c).bound;
    const Lagrangian lagrangian{c};
    std::vector<double> lattice;
    for (int k = 0; k < c.cells(); ++k) {
      const double from = c.grid[static_cast<std::size_t>(k)];
      const double to = c.grid[static_cast<std::size_t>(k) + 1];
      for (int q = 0; q < kPointsPerCell; ++q)
        lattice.push_back(from + (to - from) * q / kPointsPerCell);
      lattice.push_back(std::nextafter(to, from));
    }
    // cheapest[p]: the least sum_b e^b A(bid before b) over the sequences
    // ending at lattice point p.
    const double below = -std::numeric_limits<double>::infinity();
    std::vector<long double> above(lattice.size());
    for (std::size_t p = 0; p < lattice.size(); ++p) above[p] = lagrangian.above(lattice[p]);
    std::vector<long double> cheapest(lattice.size());
    long double least = std::exp((long double)c.grid.back()) * lagrangian.above(below);
    for (std::size_t p = 0; p < lattice.size(); ++p) {
      const long double price = std::exp((long double)lattice[p]);
      cheapest[p] = price * lagrangian.above(below);
      for (std::size_t q = 0; q < p; ++q)
        cheapest[p] = std::min(cheapest[p], cheapest[q] + price * above[q]);
      least = std::min(least, cheapest[p] + std::exp((long double)c.grid.back()) * above[p]);
    }
    const long double value = least - c.R * lagrangian.integral();
    EXPECT_LE(proven, value + kRounding * (1 + std::abs(value))) << "trial " << trial;
  }
}

// Bids inside one cell: entering the cell at its lower end, leaving it at
// its upper end and the step between them negative. The proof must count
// that step to stay below the Lagrangian of those bids.
TEST(BoundProof, CountsTheStepsInsideACell) {
  BoundCertificate c = zero_certificate({-1, 0, 1, 2});
  c.R = 3;
  c.densities = {0, 0.1, 0};
  c.slopes = {0, 0.5, 0};
  const BoundProof proof = prove_consistency_bound(c);
  const long double across = Lagrangian{c}.of({0, std::nextafter(1.0, 0.0)});
  EXPECT_LE(proof.bound, across + kRounding);
  EXPECT_NE(std::find(proof.short_steps.begin(), proof.short_steps.end(), BoundStep{1, 1}),
            proof.short_steps.end());
}

TEST(BoundProof, ReportsTheStepsWhereTheCertificateFails) {
  // A top potential of 2 makes every step from a bid at or past 0 to past
  // the window cost 0 + 0 - 2.
  BoundCertificate c = zero_certificate({-1, 0, 1, 2});
  c.top = 2;
  const BoundProof proof = prove_consistency_bound(c);
  EXPECT_LE(proof.bound, 1);
  const std::vector<BoundStep> expected = {{1, 3}, {2, 3}};
  EXPECT_EQ(proof.short_steps, expected);
}

TEST(BoundProof, RefusesMalformedCertificates) {
  const std::vector<std::pair<const char*, std::function<void(BoundCertificate&)>>> cases = {
      {"an atom missing", [](BoundCertificate& c) { c.atoms.pop_back(); }},
      {"a slope too many", [](BoundCertificate& c) { c.slopes.push_back(0); }},
      {"one cell",
       [](BoundCertificate& c) {
         c = zero_certificate({-1, 0});
       }},
      {"a grid that falls",
       [](BoundCertificate& c) {
         c.grid = {-1, 0, 2, 1};
       }},
      {"a repeated point",
       [](BoundCertificate& c) {
         c.grid = {-1, 0, 0, 1};
       }},
      {"no 0",
       [](BoundCertificate& c) {
         c.grid = {-1, -0.5, 0.5, 1};
       }},
      {"0 at the lower end",
       [](BoundCertificate& c) {
         c.grid = {0, 1, 2, 3};
       }},
      {"0 at the upper end",
       [](BoundCertificate& c) {
         c.grid = {-3, -2, -1, 0};
       }},
      {"a NaN offset", [](BoundCertificate& c) { c.offsets[1] = kNaN; }},
      {"an infinite atom", [](BoundCertificate& c) { c.atoms[0] = INFINITY; }},
      {"a NaN top", [](BoundCertificate& c) { c.top = kNaN; }},
      {"an infinite R", [](BoundCertificate& c) { c.R = INFINITY; }},
  };
  for (const auto& [name, spoil] : cases) {
    BoundCertificate c = zero_certificate({-1, 0, 1, 2});
    spoil(c);
    EXPECT_THROW(prove_consistency_bound(c), std::invalid_argument) << name;
  }
}

}  // namespace
}  // namespace ratiolab
