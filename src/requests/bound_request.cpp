/*
 * Computes a lower bound on the consistency for each robustness bound in a list, one LP each,
 * spread over several workers. A request goes through problem() first, which returns the first
 * reason to refuse it; run then fills one BoundPoint per bound through bound_point. The worker
 * count that workers() gives is both the one run uses and the one the memory check judges.
 * LpBounds wraps the same request with fixed options for callers that want one bound at a time.
 */
#include "ratiolab/bound_request.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "numerics/parallel.hpp"

namespace ratiolab {

namespace {

Refusal refusal(std::string field, std::string reason,
                std::optional<std::size_t> index = std::nullopt) {
  return {std::move(field), index, std::move(reason)};
}

}  // namespace

// A jobs value below 1 counts as absent here, since a negative int cast to size_t would become a
// huge number; problem() refuses such a value by name.
std::size_t BoundRequest::workers() const {
  const std::size_t asked =
      jobs && *jobs >= 1 ? static_cast<std::size_t>(*jobs) : online_processors();
  return capped_workers(asked, R.size());
}

std::optional<Refusal> BoundRequest::problem() const {
  if (R.empty()) return refusal("R", "give at least one robustness bound");
  if (R.size() > kMostBounds) {
    return refusal("R", "holds more than " + std::to_string(kMostBounds) +
                            " bounds (an LP each), got " + std::to_string(R.size()));
  }
  for (std::size_t i = 0; i < R.size(); ++i) {
    if (const auto reason = bound_refusal(R[i])) return refusal("R", *reason, i);
  }
  if (const auto p = options.problem()) return refusal(p->field, p->reason);
  // These checks combine a bound with the options, so they wait until both have passed alone.
  for (std::size_t i = 0; i < R.size(); ++i) {
    if (const auto reason = bound_size_refusal(R[i], options)) return refusal("cell", *reason);
    if (const auto reason = bound_first_step_refusal(R[i], options)) {
      return refusal("gap", *reason);
    }
  }
  if (families && k < 1) {
    return refusal("k",
                   "must be at least 1: 0 separated intervals leave no consistency range, got " +
                       std::to_string(k));
  }
  if (families && k > kMaxSeparatedIntervals) {
    return refusal("k", "must be at most " + std::to_string(kMaxSeparatedIntervals) + ", got " +
                            std::to_string(k));
  }
  if (jobs && *jobs < 1) return refusal("jobs", "must be at least 1, got " + std::to_string(*jobs));
  // The workers hold one LP each at once: within half of the machine's memory.
  std::size_t largest = 0;
  // Only the largest estimate is passed on: bounds estimated at 1 GB and 3 GB are judged by 3 GB.
  for (const double r : R) largest = std::max(largest, bound_memory_estimate(r, options));
  if (const auto reason = bound_workers_refusal(workers(), largest, physical_memory())) {
    return refusal("jobs", *reason);
  }
  return std::nullopt;
}

std::optional<FamilyConsistency> BoundPoint::best() const { return best_known(families, bound.R); }

// For a bound of 2.0 and a best known consistency of 2.1 the gap is 0.05; there is none when
// best() finds nothing.
std::optional<double> BoundPoint::relative_gap() const {
  const auto known = best();
  if (!known) return std::nullopt;
  return (known->consistency - bound.bound) / bound.bound;
}

BoundPoint bound_point(double R, const BoundRequest& request, const BoundShouldStop& should_stop) {
  BoundPoint point{consistency_lower_bound(R, request.options, should_stop), {}};
  if (request.families) {
    // Asked again between the two stages, because known_consistencies is not handed should_stop.
    if (should_stop && should_stop()) throw BoundCancelled();
    point.families = known_consistencies(R, request.k, request.prover);
  }
  return point;
}

std::vector<BoundPoint> run(const BoundRequest& request, const BoundRunCallbacks& callbacks) {
  refuse_if(request.problem());
  // Sized up front so that each worker writes its own slot without the lock, and the results keep
  // the order of R.
  std::vector<BoundPoint> points(request.R.size());
  std::mutex lock;
  BoundShouldStop should_stop;
  if (callbacks.should_stop) {
    // Asked from every worker: one at a time, as every callback.
    should_stop = [&] {
      const std::lock_guard<std::mutex> guard(lock);
      return callbacks.should_stop();
    };
  }
  for_each_index(request.R.size(), request.workers(), [&](std::size_t i) {
    points[i] = bound_point(request.R[i], request, should_stop);
    // Shares the mutex with should_stop, so the two callbacks never overlap. Points arrive in the
    // order they finish; i tells which bound each belongs to.
    if (callbacks.on_point) {
      const std::lock_guard<std::mutex> guard(lock);
      callbacks.on_point(i, points[i]);
    }
  });
  return points;
}

BoundRequest LpBounds::request(std::vector<double> R, std::optional<int> jobs) const {
  BoundRequest request;
  request.R = std::move(R);
  request.options = options_;
  request.jobs = jobs;
  return request;
}

std::optional<Refusal> LpBounds::problem(const std::vector<double>& R,
                                         std::optional<int> jobs) const {
  return request(R, jobs).problem();
}

// Goes straight to bound_point, without run's problem() check or its workers. The time returned is
// solving plus proof: 2 s and 0.5 s give 2.5.
FrontBound LpBounds::bound(double R, const std::function<bool()>& should_stop) const {
  const ConsistencyBound b = bound_point(R, request({R}, std::nullopt), should_stop).bound;
  return {b.R, b.bound, b.size.columns, b.solve_seconds + b.proof_seconds};
}

}  // namespace ratiolab
