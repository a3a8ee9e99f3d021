#include "ratiolab/bound_request.hpp"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "numerics/parallel.hpp"
#include "ratiolab/lambert_w.hpp"

namespace ratiolab {

namespace {

constexpr const char* kNoBounds = "give at least one robustness bound";
constexpr const char* kNoJobs = "must be at least 1";

}  // namespace

std::optional<BoundRequest::Problem> BoundRequest::problem() const {
  if (bounds.empty()) return Problem{"R", kNoBounds};
  for (const double R : bounds) {
    if (const auto refusal = bound_refusal(R)) return Problem{"R", *refusal};
  }
  if (const auto p = options.problem()) return Problem{p->field, p->reason};
  for (const double R : bounds) {
    if (const auto refusal = bound_size_refusal(R, options)) return Problem{"size", *refusal};
  }
  if (families) {
    if (const auto p = separated.problem()) return Problem{"separated." + p->field, p->reason};
  }
  if (jobs < 1) return Problem{"jobs", kNoJobs};
  // The workers hold one LP each at once: within half of the machine's memory.
  const std::size_t memory = physical_memory();
  if (memory != 0) {
    std::size_t largest = 0;
    for (const double R : bounds) largest = std::max(largest, bound_memory_estimate(R, options));
    const std::size_t workers = std::min(jobs, bounds.size());
    if (largest > memory / 2 / workers) {
      return Problem{"jobs", std::to_string(workers) + " workers with an LP of about " +
                                 std::to_string(largest >> 20) +
                                 " MiB each need more than half of this machine's memory (" +
                                 std::to_string(memory >> 20) + " MiB): use fewer"};
    }
  }
  return std::nullopt;
}

bool BoundRequest::is_valid(std::string* reason) const {
  const auto found = problem();
  if (found && reason != nullptr) *reason = found->field + ": " + found->reason;
  return !found;
}

std::optional<FamilyConsistency> BoundPoint::best() const { return best_known(families, bound.R); }

std::optional<double> BoundPoint::relative_gap() const {
  const auto known = best();
  if (!known) return std::nullopt;
  return (known->consistency - bound.bound) / bound.bound;
}

BoundPoint bound_point(double R, const BoundRequest& request, const BoundShouldStop& should_stop) {
  BoundPoint point{consistency_lower_bound(R, request.options, should_stop), {}};
  if (request.families) {
    if (should_stop && should_stop()) throw BoundCancelled();
    point.families = known_consistencies(R, request.separated);
  }
  return point;
}

std::vector<BoundPoint> run(const BoundRequest& request, const BoundRunCallbacks& callbacks) {
  if (const auto found = request.problem()) {
    const std::string reason = found->field + ": " + found->reason;
    if (found->field == "R") throw DomainError(reason);
    throw std::invalid_argument(reason);
  }
  std::vector<BoundPoint> points(request.bounds.size());
  std::mutex lock;
  BoundShouldStop should_stop;
  if (callbacks.should_stop) {
    // Asked from every worker: one at a time, as every callback.
    should_stop = [&] {
      const std::lock_guard<std::mutex> guard(lock);
      return callbacks.should_stop();
    };
  }
  for_each_index(request.bounds.size(), request.jobs, [&](std::size_t i) {
    points[i] = bound_point(request.bounds[i], request, should_stop);
    if (callbacks.on_point) {
      const std::lock_guard<std::mutex> guard(lock);
      callbacks.on_point(i, points[i]);
    }
  });
  return points;
}

}  // namespace ratiolab
