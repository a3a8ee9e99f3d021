#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ratiolab/certified.hpp"
#include "ratiolab/separated_front.hpp"

namespace ratiolab {

// The consistency that the program's strategy families reach at a
// robustness bound R: what a proven lower bound on consistency is measured
// against. A family's strategy counts when its robustness is at most R.
//
// Threads: the function is pure and may run on any number of threads at once.

struct FamilyConsistency {
  std::string family;  // "separated", "contiguous", "deterministic"
  double robustness;   // the strategy's: exact (separated) or its closed form
  double consistency;  // exact (separated) or the closed form
  // Proven enclosures, where the program proves them: the separated
  // strategy's robustness and consistency, the contiguous ratio.
  std::optional<Enclosure> proven_robustness;
  std::optional<Enclosure> proven_consistency;

  // Whether the strategy keeps its promise: its robustness, proven where it
  // is proven, at most R.
  bool within(double R) const;
};

// The families at R, in this order: separated (the coordinate search of
// the separated front with `separated`'s settings, its strategy rebuilt,
// then its exact and proven extremes over its own ranges; left out when no
// parameters the search tried gave a strategy within R), contiguous (the
// smooth family's closed form, proven), deterministic (its closed form, from
// R = 4 on). DomainError for R below e, as the constructions raise it.
std::vector<FamilyConsistency> known_consistencies(double R, const SeparatedOptions& separated);

// The lowest consistency among the families that keep their promise at R,
// or nothing.
std::optional<FamilyConsistency> best_known(const std::vector<FamilyConsistency>& families,
                                            double R);

}  // namespace ratiolab
