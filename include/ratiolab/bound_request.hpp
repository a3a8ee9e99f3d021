#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ratiolab/consistency_bound.hpp"
#include "ratiolab/known_consistency.hpp"
#include "ratiolab/separated_front.hpp"

namespace ratiolab {

// Proven lower bounds on consistency at a list of robustness bounds, as
// `ratiolab bound`, `front lp-bound` and the Python module ask for them,
// checked by is_valid before anything runs (as CalcRequest is for a closed
// form). With `families`, each bound comes with the consistency that the
// program's families reach at the same R (known_consistencies).
struct BoundRequest {
  std::vector<double> bounds;  // the R values, at least one
  BoundOptions options;
  bool families = false;
  SeparatedOptions separated;  // the separated family's search, with families
  std::size_t jobs = 1;        // workers over the values

  // The first field refused and why: "R" (a value below e or not finite),
  // "size" (an LP too large for its R, bound_size_refusal), a member of
  // BoundOptions, "separated." and a member of SeparatedOptions, "jobs" (none,
  // or more workers than half of the machine's memory holds LPs for,
  // bound_memory_estimate); or nothing.
  struct Problem {
    std::string field;
    std::string reason;
  };
  std::optional<Problem> problem() const;
  // False, with "field: reason" in *reason, when the request cannot run.
  bool is_valid(std::string* reason = nullptr) const;
};

// One value: the proven bound, the families' consistency (with families)
// and what separates the best of them from the bound.
struct BoundPoint {
  ConsistencyBound bound;
  std::vector<FamilyConsistency> families;

  // The lowest consistency among the families within their promise at R.
  std::optional<FamilyConsistency> best() const;
  // (best consistency - bound) / bound.
  std::optional<double> relative_gap() const;
};

// What run reports: each value as it finishes, with its index (under one
// lock, never two at once), and whether to stop (BoundCancelled).
struct BoundRunCallbacks {
  BoundShouldStop should_stop;
  std::function<void(std::size_t index, const BoundPoint& point)> on_point;
};

// The value for R with the request's settings (R need not be one of its
// bounds): what a worker or a rank computes.
BoundPoint bound_point(double R, const BoundRequest& request,
                       const BoundShouldStop& should_stop = {});

// Every value, result i for bounds[i], on min(jobs, values) workers taking
// the values from the last; the results are the same whatever the number of
// workers. A request that is not valid raises its reason: DomainError for an
// R, std::invalid_argument for the rest. When values fail no further value
// starts, the running ones finish and the error of the smallest failing
// index is raised.
std::vector<BoundPoint> run(const BoundRequest& request, const BoundRunCallbacks& callbacks = {});

}  // namespace ratiolab
