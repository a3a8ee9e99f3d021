#include "ratiolab/consistency_bound.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "ratiolab/bidding_functions.hpp"
#include "ratiolab/bound_request.hpp"
#include "ratiolab/certified_prover.hpp"
#include "ratiolab/front_request.hpp"
#include "ratiolab/known_consistency.hpp"
#include "ratiolab/lambert_w.hpp"
#include "ratiolab/pareto.hpp"
#include "support/coarse_bounds.hpp"

namespace ratiolab {
namespace {

constexpr double kE = std::numbers::e;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The solver's tolerance shows in the proof at about this relative size.
constexpr double kSolverTolerance = 1e-8;

BoundOptions coarse() { return testing::coarse_bound_options(); }

// ---- The grid ----

TEST(BoundGrid, HoldsZeroAndTheWindowsEndsAndGrowsFromTheFineCells) {
  const std::vector<BoundOptions> cases = [] {
    std::vector<BoundOptions> all{BoundOptions{}, coarse()};
    BoundOptions odd = coarse();
    odd.cell = 0.3;
    odd.fine_below = 0;   // growth from the first cell on
    odd.fine_above = 10;  // past the window's end
    odd.below = 2.05;
    odd.above = 1.1;
    all.push_back(odd);
    BoundOptions uniform = coarse();
    uniform.growth = 1;
    all.push_back(uniform);
    return all;
  }();
  for (const BoundOptions& o : cases) {
    const std::vector<double> g = bound_grid(o);
    SCOPED_TRACE("cell " + std::to_string(o.cell) + " below " + std::to_string(o.below));
    EXPECT_EQ(g.front(), -o.below);
    EXPECT_EQ(g.back(), o.above);
    ASSERT_NE(std::find(g.begin(), g.end(), 0.0), g.end());
    for (std::size_t k = 1; k < g.size(); ++k) {
      const double width = g[k] - g[k - 1];
      ASSERT_GT(width, 0);
      const double distance = std::min(std::abs(g[k]), std::abs(g[k - 1]));
      if (distance < std::min(o.fine_below, o.fine_above) - 1e-9) {
        EXPECT_NEAR(width, o.cell, 1e-12) << "at " << g[k];
      }
      // The last cell of a side takes in a remainder below half a width.
      EXPECT_LE(width, 1.5 * o.widest + 1e-12) << "at " << g[k];
    }
  }
}

// ---- The bound against strategies ----

// A deterministic strategy's bids in the window, the first bid past it at
// the window's upper end, and its weight in a mixture.
struct Component {
  double weight;
  std::vector<double> bids;  // increasing
};

// The cost of the bids paid for target x: those below x and the first at or
// above it; `after` pays the bids at x too (the limit just above x).
double cost(const std::vector<double>& bids, double past, double x, bool after) {
  double paid = 0;
  for (const double b : bids) {
    paid += std::exp(b);
    if (after ? b > x : b >= x) return paid;
  }
  return paid + std::exp(past);
}

// The mixture's supremum of the ratio over the window [lo, past] and its
// ratio at 0. The cost is constant between bids, the ratio falls: the
// supremum is at lo or just above a bid.
std::pair<double, double> robustness_and_consistency(const std::vector<Component>& mix, double lo,
                                                     double past) {
  const auto ratio = [&](double x, bool after) {
    double total = 0;
    for (const Component& c : mix) total += c.weight * cost(c.bids, past, x, after);
    return total / std::exp(x);
  };
  double sup = ratio(lo, false);
  for (const Component& c : mix) {
    for (const double b : c.bids) {
      if (b >= lo && b < past) sup = std::max(sup, ratio(b, true));
    }
  }
  return {sup, ratio(0, false)};
}

// Every LP optimum lies below every strategy: here the best mixture of at
// most two deterministic strategies with bids on a lattice of the window
// (every subset of it), at several bounds.
TEST(ConsistencyBound, BelowEveryStrategyOfASmallSet) {
  const BoundOptions o{
      .cell = 0.5, .fine_below = 2, .fine_above = 1, .growth = 1, .widest = 0.5, .below = 2,
      .above = 1};
  const double lo = -o.below;
  const double past = o.above;
  std::vector<double> lattice;
  for (double x = lo; x < past - 1e-9; x += 0.25) lattice.push_back(x);
  std::vector<std::vector<double>> subsets;
  for (unsigned mask = 0; mask < (1u << lattice.size()); ++mask) {
    std::vector<double> bids;
    for (std::size_t k = 0; k < lattice.size(); ++k) {
      if (mask & (1u << k)) bids.push_back(lattice[k]);
    }
    subsets.push_back(std::move(bids));
  }
  for (const double R : {3.5, 4.0, 6.0, 10.0}) {
    double best = std::numeric_limits<double>::infinity();
    const auto consider = [&](const std::vector<Component>& mix) {
      const auto [robustness, consistency] = robustness_and_consistency(mix, lo, past);
      if (robustness <= R) best = std::min(best, consistency);
    };
    for (const auto& bids : subsets) consider({{1, bids}});
    // Mixtures on the half-cell points, every pair and weights of quarters.
    std::vector<const std::vector<double>*> coarse_subsets;
    for (const auto& bids : subsets) {
      if (std::all_of(bids.begin(), bids.end(),
                      [](double b) { return std::fmod(b + 8, 0.5) == 0; })) {
        coarse_subsets.push_back(&bids);
      }
    }
    for (std::size_t i = 0; i < coarse_subsets.size(); ++i) {
      for (std::size_t j = i + 1; j < coarse_subsets.size(); ++j) {
        for (const double w : {0.25, 0.5, 0.75}) {
          consider({{w, *coarse_subsets[i]}, {1 - w, *coarse_subsets[j]}});
        }
      }
    }
    ASSERT_LT(best, 10) << "no strategy of the set keeps " << R;
    const ConsistencyBound b = consistency_lower_bound(R, o);
    EXPECT_LE(b.bound, best) << "R = " << R;
    EXPECT_GE(b.bound, 1) << "R = " << R;  // at least the reaching bid
  }
}

TEST(ConsistencyBound, TheProofHoldsTheSolversValue) {
  for (const double R : {kE, 2.8, 3.0, 4.0, 6.0, 10.0, 40.0}) {
    const ConsistencyBound b = consistency_lower_bound(R, coarse());
    EXPECT_NEAR(b.bound, b.solver_value, kSolverTolerance * b.bound) << "R = " << R;
    EXPECT_EQ(b.certificate.R, R);
    EXPECT_GE(b.rounds, 1);
    EXPECT_GT(b.size.columns, b.size.rows);
  }
}

// What the LP's strategy side holds: the ratio at most R at every grid
// target, the consistency its ratio at 0, every probability in [0, 1].
TEST(ConsistencyBound, TheStrategySideKeepsItsConstraints) {
  const double R = 4;
  const ConsistencyBound b = consistency_lower_bound(R, coarse());
  const BoundStrategy& s = b.strategy;
  ASSERT_EQ(s.ratios.size(), s.grid.size());
  for (const double r : s.ratios) EXPECT_LE(r, R * (1 + kSolverTolerance));
  const auto zero = std::find(s.grid.begin(), s.grid.end(), 0.0) - s.grid.begin();
  EXPECT_NEAR(s.ratios[static_cast<std::size_t>(zero)], b.solver_value, 1e-12);
  for (std::size_t k = 0; k + 1 < s.grid.size(); k += 7) {
    for (std::size_t m = k + 1; m < s.grid.size(); m += 5) {
      const double p = s.no_bid(k, m);
      EXPECT_GE(p, -kSolverTolerance);
      EXPECT_LE(p, 1 + kSolverTolerance);
      if (m + 1 < s.grid.size()) {
        EXPECT_GE(p + kSolverTolerance, s.no_bid(k, m + 1));
      }
    }
  }
}

TEST(ConsistencyBound, FallsAsTheRobustnessBoundRises) {
  double before = std::numeric_limits<double>::infinity();
  for (const double R : {2.8, 3.0, 3.5, 4.0, 5.0, 6.0, 8.0, 10.0}) {
    const double bound = consistency_lower_bound(R, coarse()).bound;
    EXPECT_LT(bound, before) << "R = " << R;
    before = bound;
  }
}

// The proven bound lies above the closed-form lower-bound curve and below
// the consistency of the families the program builds (a bound above a
// strategy would prove that one of them is wrong).
TEST(ConsistencyBound, AboveTheClosedFormCurveBelowTheClosedFormFamilies) {
  for (const double R : {kE, 2.8, 3.0, 3.5, 4.0, 5.0, 6.0, 8.0, 10.0}) {
    const double bound = consistency_lower_bound(R, coarse()).bound;
    const double L = std::log(R);
    const double curve = 1 + 1 / (R * std::log(R * (std::log(L) + L)));
    EXPECT_GT(bound, curve) << "R = " << R;
    EXPECT_LE(bound, contiguous_ratio(R)) << "R = " << R;
    if (R >= 4) {
      EXPECT_LE(bound, deterministic_ratio(R)) << "R = " << R;
    }
  }
}

// The strategies the program builds and proves at R, as bound compares
// them: the separated family's, held to R and proven as front separated
// --verify --certify does, the optimizer's, proven over every target, and
// the closed forms. Every one within its promise lies above the bound.
TEST(ConsistencyBound, BelowTheStrategiesTheProgramProves) {
  const Prover* prover = &certified_prover();
  // At e no parameters give a tight separated strategy (and the optimizer
  // needs a bound above e): only the closed forms are left.
  const std::vector<FamilyConsistency> at_e = known_consistencies(kE, 1, prover);
  ASSERT_FALSE(at_e.empty());
  EXPECT_EQ(at_e.front().family, "contiguous");
  // The optimizer (its search the slow part) at one bound; without a prover
  // the separated family's extremes are the profile's and there is no
  // optimized family.
  for (const auto& [R, with] : {std::pair{4.0, prover}, {2.8, nullptr}, {10.0, nullptr}}) {
    const std::vector<FamilyConsistency> families = known_consistencies(R, 1, with);
    ASSERT_GE(families.size(), 2u);
    EXPECT_EQ(families[0].family, "separated");
    EXPECT_EQ(families[1].family, with != nullptr ? "optimized" : "contiguous");
    const double bound = consistency_lower_bound(R, coarse()).bound;
    for (const FamilyConsistency& f : families) {
      SCOPED_TRACE(f.family + " at R = " + std::to_string(R));
      EXPECT_TRUE(f.within(R));
      EXPECT_LT(bound, f.consistency);
      if (f.proven_consistency) {
        EXPECT_LT(bound, f.proven_consistency->lo);
      }
    }
  }
}

// front lp-bound's points are the bounds of `bound`, bit for bit, and the
// LP's refusals reach the front request under their fields.
TEST(ConsistencyBound, TheLpBoundFrontIsTheBoundAtEachValue) {
  const LpBounds bounds(coarse());
  FrontRequest r;
  r.families = {"lp-bound"};
  r.bounds = &bounds;
  r.R = std::vector<double>{3, 4};
  r.jobs = 2;
  const FrontCurve curve = run(r).fronts.at(0);
  ASSERT_EQ(curve.points.points.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const double R = r.R->at(i);
    EXPECT_EQ(curve.points.points[i], std::pair(R, consistency_lower_bound(R, coarse()).bound));
  }
  BoundOptions fine = coarse();
  fine.cell = 1e-4;
  const LpBounds huge(fine);
  r.bounds = &huge;
  std::string reason;
  EXPECT_FALSE(r.is_valid(&reason));
  EXPECT_EQ(reason.rfind("cell: the LP for R = 3", 0), 0u) << reason;
}

// ---- What it refuses ----

TEST(ConsistencyBound, RefusesBoundsBelowEAndSettingsItCannotRun) {
  for (const double R :
       {2.0, 2.7182818284590446, 0.0, -4.0, kNaN, std::numeric_limits<double>::infinity(),
        std::nextafter(kMostBoundR, INFINITY), 1e20, 1e308}) {
    EXPECT_THROW(consistency_lower_bound(R, coarse()), DomainError) << R;
    EXPECT_TRUE(bound_refusal(R).has_value()) << R;
  }
  struct Spoiled {
    const char* field;
    std::function<void(BoundOptions&)> spoil;
  };
  const std::vector<Spoiled> cases = {
      {"cell", [](BoundOptions& o) { o.cell = 0; }},
      {"cell", [](BoundOptions& o) { o.cell = kNaN; }},
      {"fine_below", [](BoundOptions& o) { o.fine_below = -1; }},
      {"fine_above", [](BoundOptions& o) { o.fine_above = INFINITY; }},
      {"growth", [](BoundOptions& o) { o.growth = 0.9; }},
      {"widest", [](BoundOptions& o) { o.widest = o.cell / 2; }},
      {"below", [](BoundOptions& o) { o.below = 0; }},
      {"above", [](BoundOptions& o) { o.above = 301; }},
      {"gap", [](BoundOptions& o) { o.gap = -1; }},
      {"rounds", [](BoundOptions& o) { o.rounds = 0; }},
  };
  for (const Spoiled& c : cases) {
    BoundOptions o = coarse();
    c.spoil(o);
    const auto problem = o.problem();
    ASSERT_TRUE(problem.has_value()) << c.field;
    EXPECT_EQ(problem->field, c.field);
    EXPECT_THROW(consistency_lower_bound(4, o), std::invalid_argument) << c.field;
  }
}

// Steps so long that e^length swamps the LP: the solver's value went astray
// (below the proven bound from about 30, "stopped on errors" from 45).
TEST(ConsistencyBound, RefusesFirstStepsTooLongForTheSolver) {
  EXPECT_FALSE(bound_refusal(kMostBoundR).has_value());
  BoundOptions o = coarse();
  EXPECT_FALSE(bound_first_step_refusal(kMostBoundR, o).has_value());
  o.gap = kMostBoundFirstStep - std::log(4.0) + 1e-9;
  const auto refusal = bound_first_step_refusal(4, o);
  ASSERT_TRUE(refusal.has_value());
  EXPECT_NE(refusal->find("must be at most 20"), std::string::npos) << *refusal;
  EXPECT_THROW(consistency_lower_bound(4, o), std::invalid_argument);
  o.gap = 1e300;
  EXPECT_TRUE(bound_first_step_refusal(4, o).has_value());
}

TEST(ConsistencyBound, RefusesHugeGridsWithTheirSize) {
  BoundOptions too_many_cells;
  too_many_cells.cell = 1e-4;
  BoundOptions too_many_columns;
  too_many_columns.cell = 0.005;
  for (const auto& [o, words] : {std::pair{too_many_cells, "more than 4000 cells"},
                                 std::pair{too_many_columns, "columns"}}) {
    const auto refusal = bound_size_refusal(4, o);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_NE(refusal->find(words), std::string::npos) << *refusal;
    EXPECT_NE(refusal->find("R = 4"), std::string::npos) << *refusal;
    try {
      consistency_lower_bound(4, o);
      ADD_FAILURE() << "not refused: " << *refusal;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), *refusal);
    }
  }
}

// Workers hold one LP each: together within half of the machine's memory.
TEST(ConsistencyBound, RefusesWorkersWhoseLpsExceedTheMemory) {
  constexpr std::size_t kMiB = 1 << 20;
  const auto refusal = bound_workers_refusal(4, 900 * kMiB, 7000 * kMiB);
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(*refusal,
            "4 workers with an LP of about 900 MiB each need more than half of this machine's "
            "memory (7000 MiB): use fewer");
  EXPECT_FALSE(bound_workers_refusal(3, 900 * kMiB, 7000 * kMiB).has_value());
  EXPECT_FALSE(bound_workers_refusal(64, 900 * kMiB, 0).has_value());  // memory unknown
}

TEST(ConsistencyBound, ACancelledSolveEndsCleanly) {
  // Before anything runs.
  EXPECT_THROW(consistency_lower_bound(4, coarse(), [] { return true; }), BoundCancelled);
  // Inside the simplex: the solver asks at its iterations.
  int asked = 0;
  EXPECT_THROW(consistency_lower_bound(4, BoundOptions{}, [&] { return ++asked > 3; }),
               BoundCancelled);
  EXPECT_GT(asked, 3);
  // And the same LP, asked again, runs to its end.
  EXPECT_GT(consistency_lower_bound(4, coarse(), [] { return false; }).bound, 1);
}

// The solver must not take SIGINT for itself while it runs: two solves at
// once would leave its handler in place, and every later Ctrl-C (a Python
// session's too) would be lost.
TEST(ConsistencyBound, LeavesTheInterruptHandlerAloneWhileSolving) {
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &before), 0);
  int asked = 0;
  int replaced = 0;
  consistency_lower_bound(4, coarse(), [&] {
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    ++asked;
    if (now.sa_handler != before.sa_handler) ++replaced;
    return false;
  });
  EXPECT_GT(asked, 2);
  EXPECT_EQ(replaced, 0) << "of " << asked << " iterations";
}

}  // namespace
}  // namespace ratiolab
