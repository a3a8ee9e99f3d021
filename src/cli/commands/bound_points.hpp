#pragma once

// The proven lower bounds of `bound` and `front lp-bound`: computed over the
// robustness values on the workers, or over the ranks of a cluster, with
// their progress on standard error (front lp-bound's through the front
// request's hooks).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ratiolab/bound_request.hpp"
#include "ratiolab/front_request.hpp"

namespace ratiolab::dist {
class Cluster;
}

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

// The lp-bound values of a front shared over the ranks of a cluster, as
// the bounds of `bound` are: each rank computes the values it is handed
// with its threads; the first rank gathers them.
class ClusterBoundSpread final : public BoundSpread {
 public:
  explicit ClusterBoundSpread(dist::Cluster& cluster) : cluster_(cluster) {}

  std::optional<std::vector<FrontBound>> spread(
      std::size_t count, std::size_t jobs, const std::function<FrontBound(std::size_t)>& value,
      const std::function<void(std::size_t, const FrontBound&)>& arrived) override;

 private:
  dist::Cluster& cluster_;
};

// The progress line's detail of an lp-bound value.
std::string bound_detail(const FrontBound& bound);

}  // namespace ratiolab::cli
