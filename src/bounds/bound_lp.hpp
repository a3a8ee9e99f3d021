#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "ratiolab/bound_proof.hpp"
#include "ratiolab/consistency_bound.hpp"

namespace ratiolab {

// The strategy side of the bound's linear program, solved by CLP.
//
// Columns: the probability masses of consecutive bids placed at the corners
// of pairs of cells (a bid below the window counts as one place, the first
// bid past it as another), and the ratio s_k that the bids so far allow at
// each grid target g_k. Rows (each scaled to the ratio's units):
//   - past:  the masses into the first bid past the window sum to 1;
//   - count, moment (each cell): the masses into the cell and out of it
//     agree, and so do their prices e^x;
//   - chain (each grid point): s_k e^(g_k) = s_(k-1) e^(g_(k-1)) + the prices
//     of the bids whose predecessor lies in cell k - 1;
//   - atom (each grid point): s_k <= R;
//   - density (each cell): the ratio averaged over the cell with weight e^x
//     is at most R.
// The objective is s at the target 0. The duals of the rows are the
// certificate's weights and potentials (BoundCertificate).
class BoundLp {
 public:
  // The LP for R over the grid with every step at most `first_gap` long.
  BoundLp(double R, std::vector<double> grid, double first_gap);
  ~BoundLp();
  BoundLp(const BoundLp&) = delete;
  BoundLp& operator=(const BoundLp&) = delete;

  // Adds the columns of a step unless the LP has them; whether it did.
  bool add_step(BoundStep step);

  // Solves to the optimum (the first time from scratch by the barrier method
  // and a crossover, then on from the last basis); the objective. should_stop
  // is consulted at every simplex iteration. BoundCancelled when it asks to
  // stop, BoundFailed when the solver ends short of the optimum.
  double solve(const std::function<bool()>& should_stop);

  // From the last solve.
  BoundCertificate certificate() const;
  BoundStrategy strategy() const;

  LpSize size() const;

 private:
  struct Model;
  std::unique_ptr<Model> model_;
};

// The first LP's size for R over the grid, without building it.
LpSize bound_lp_size(const std::vector<double>& grid, double first_gap);

// The length of the first LP's longest step for R.
double first_gap_length(double R, double gap);

}  // namespace ratiolab
