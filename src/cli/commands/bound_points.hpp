#pragma once

// The proven lower bounds of `bound` and `front lp-bound`: computed over the
// robustness values on the workers, or over the ranks of a cluster, with
// their progress on standard error.

#include <cstddef>
#include <string>
#include <vector>

#include "ratiolab/bound_request.hpp"

namespace ratiolab::cli {

// What the output shows of a family at R.
struct FamilySummary {
  std::string family;
  double robustness = 0;
  double consistency = 0;
  bool within = false;  // its robustness, proven where it is proven, at most R
};

// What the output shows of one value: the same numbers whether it was
// computed here or on another rank.
struct BoundSummary {
  double R = 0;
  double bound = 0;
  double solver_value = 0;
  LpSize size;
  int rounds = 0;
  double seconds = 0;  // solves and proofs
  std::vector<FamilySummary> families;

  // The lowest consistency of the families within their promise, or null.
  const FamilySummary* best() const;
};

// The values of the request, in its order. The progress (`label`, one line
// or a bar per value) goes to standard error unless quiet.
std::vector<BoundSummary> compute_bound_points(const BoundRequest& request,
                                               const std::string& label, bool quiet);

}  // namespace ratiolab::cli
