#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ratiolab/enclosure.hpp"
#include "ratiolab/prover.hpp"

namespace ratiolab {

// The consistency that the program's strategy families reach at a
// robustness bound R, as `ratiolab front` computes them there (a
// FrontRequest traced over R): what a proven lower bound on consistency is
// measured against. A family's strategy counts when its robustness is at
// most R.
//
// Threads: the function is pure and may run on any number of threads at once.

struct FamilyConsistency {
  std::string family;  // "separated", "optimized", "contiguous", "deterministic"
  double robustness;   // the strategy's: exact (searched families) or R (closed forms)
  double consistency;  // exact (searched families) or the closed form
  // The searched strategy's robustness and consistency proven, with a
  // prover that can.
  std::optional<Enclosure> proven_robustness;
  std::optional<Enclosure> proven_consistency;

  // Whether the strategy keeps its promise: its robustness, proven where it
  // is proven, at most R.
  bool within(double R) const;
};

// The families at R, in this order: separated (the front's search at R with
// k intervals, its strategy held to R and checked as front separated
// --verify --certify does, with the prover's routines; left out when no
// parameters the search tried gave a strategy within R, as at e), optimized
// (front optimized at R: the best general strategy the optimizer proves
// over every target, with a prover, above e and up to 100; left out when it
// proves none), contiguous (the smooth family's closed form), and from R = 4
// on deterministic. RequestRefused for an R or a k the front refuses.
std::vector<FamilyConsistency> known_consistencies(double R, int k, const Prover* prover);

// The lowest consistency among the families that keep their promise at R,
// or nothing.
std::optional<FamilyConsistency> best_known(const std::vector<FamilyConsistency>& families,
                                            double R);

}  // namespace ratiolab
