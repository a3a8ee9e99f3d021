#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ratiolab/consistency_bound.hpp"
#include "ratiolab/front_request.hpp"
#include "ratiolab/known_consistency.hpp"
#include "ratiolab/prover.hpp"
#include "ratiolab/request.hpp"
#include "ratiolab/separated_front.hpp"

namespace ratiolab {

// Proven lower bounds on consistency at a list of robustness bounds, as
// `ratiolab bound`, `front lp-bound` and the Python module ask for them
// (ratiolab/request.hpp describes the pattern). With `families`, each bound
// comes with the consistency that the program's families reach at the same
// R (known_consistencies).
struct BoundRequest {
  // The robustness bounds, each finite and at least e; at least one.
  std::vector<double> R;
  // The LP's grid, window and rounds; its fields are refused under their
  // member names ("cell", "below", ...).
  BoundOptions options;
  bool families = false;
  // The separated family's intervals, with families.
  int k = SeparatedOptions{}.k;
  // Worker threads over the values; empty: the online processors (capped by
  // capped_workers in every case).
  std::optional<int> jobs;
  // The families' checks (the separated strategy's exact extremes and its
  // proven robustness); none: the profile's doubles.
  const Prover* prover = nullptr;

  static constexpr std::size_t kMostBounds = 10'000;

  // Fields: "R" (with the index of a value below e or not finite), a member
  // of BoundOptions ("cell" also for an LP too large for an R,
  // bound_size_refusal), "k", "jobs" (none, or more workers than half of the
  // machine's memory holds LPs for, bound_memory_estimate).
  std::optional<Refusal> problem() const;
  bool is_valid(std::string* reason = nullptr) const { return valid_unless(problem(), reason); }
  // The workers a run starts.
  std::size_t workers() const;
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
// bounds, nor checked): what a worker or a rank computes.
BoundPoint bound_point(double R, const BoundRequest& request,
                       const BoundShouldStop& should_stop = {});

// Every value, result i for R[i], on the request's workers taking the
// values from the last; the results are the same whatever the number of
// workers. RequestRefused for a request that is not valid, before any work.
// When values fail no further value starts, the running ones finish and the
// error of the smallest failing index is raised.
std::vector<BoundPoint> run(const BoundRequest& request, const BoundRunCallbacks& callbacks = {});

// The bounds of the lp-bound family (FrontRequest::bounds): bound_point
// with these LP settings, no families.
class LpBounds final : public BoundProvider {
 public:
  explicit LpBounds(BoundOptions options) : options_(options) {}
  std::optional<Refusal> problem(const std::vector<double>& R,
                                 std::optional<int> jobs) const override;
  FrontBound bound(double R, const std::function<bool()>& should_stop) const override;

 private:
  BoundRequest request(std::vector<double> R, std::optional<int> jobs) const;

  BoundOptions options_;
};

}  // namespace ratiolab
