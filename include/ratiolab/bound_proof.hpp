#pragma once

#include <vector>

namespace ratiolab {

// The proof of a lower bound on consistency from a dual certificate,
// computed in ball arithmetic (Arb). docs/bounds.md gives the mathematics.
//
// A certificate weighs the targets of a window [g_0, g_n] around the target
// 0 where consistency is measured, and gives each cell a potential. For every
// randomized strategy whose ratio is at most R at every target of the window,
// the ratio at 0 is at least
//
//   min over increasing bid sequences of sum_b e^b A(bid before b) - R ∫ e^x dλ(x)
//
// with λ the target weights and A(s) = [s < 0] + λ((s, g_n]) (weak duality:
// the expected cost at 0, plus λ's weighted slack of the robustness
// constraints, which is at most 0). The potentials turn the minimum into a
// shortest path over the cells, each step's length being the exact minimum of
// a bilinear function over a pair of cells (reached at a corner); the proof
// evaluates every step, the path and the integral in ball arithmetic and
// rounds the result down. A certificate that is not quite feasible (a
// solver's tolerance, steps the LP left out) gives a lower proven value,
// never a wrong one.

// The cells are [g_k, g_(k+1)), k = 0 ... n - 1, one g_k being 0.
// On cell k the target weight is an atom atoms[k] at g_k plus the density
// densities[k] e^x, and the potential is offsets[k] + slopes[k] e^x; atoms[n]
// weighs g_n. top is the potential past the window; below it, 0.
struct BoundCertificate {
  double R = 0;
  std::vector<double> grid;       // g_0 < ... < g_n, g_0 < 0 < g_n, 0 among them
  std::vector<double> atoms;      // n + 1; negative weights count as 0
  std::vector<double> densities;  // n; negative ones count as 0
  std::vector<double> offsets;    // n
  std::vector<double> slopes;     // n
  double top = 0;

  // The number of cells n.
  int cells() const { return static_cast<int>(grid.size()) - 1; }
  // The cell [g_k, g_(k+1)) with g_k = 0.
  int prediction_cell() const;
};

// A step between consecutive bids: from a bid in cell `from` to one in cell
// `to`. kBelowWindow stands for the last bid below the window (or none),
// `cells()` for the first bid past it.
struct BoundStep {
  int from;
  int to;
  friend bool operator==(const BoundStep&, const BoundStep&) = default;
};
inline constexpr int kBelowWindow = -1;

struct BoundProof {
  // The proven lower bound on the consistency of every strategy of
  // robustness R on the window, rounded down to a double.
  double bound;
  // The steps whose proven length is below -kShortStep times the price of
  // their later bid, in increasing order (from, then to): where the
  // certificate is not feasible. An LP that lacks them should take them in.
  std::vector<BoundStep> short_steps;
};

// A step is short when its length is below this fraction of the price e^t
// of its later bid.
inline constexpr double kShortStep = 1e-9;

// The proof of the certificate. std::invalid_argument when it is malformed:
// list sizes that do not match the grid, a grid that is not increasing, does
// not hold 0 or does not reach both sides of it, a number that is not finite
// (every argument is read as the exact binary number it is).
BoundProof prove_consistency_bound(const BoundCertificate& certificate);

}  // namespace ratiolab
