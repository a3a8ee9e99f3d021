// The tight construction as an objective over its parameters, with the pool
// of workspaces its calls borrow.

#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "constructions/tight/gap_search.hpp"
#include "ratiolab/bidding_functions.hpp"
#include "ratiolab/lambert_w.hpp"
#include "ratiolab/tight_construction.hpp"

namespace ratiolab {

namespace {

using detail::initial_range_span;
using detail::kInfinity;
using detail::kSequenceEps;
using detail::PrefixRecord;
using detail::Refusal;
using detail::Reuse;
using detail::same_bits;
using detail::Workspace;

// The workspaces of one objective, lent to one call at a time, so that the
// callable may run on several threads at once; each thread's calls mostly get
// the workspace its previous call returned.
class WorkspacePool {
 public:
  std::unique_ptr<Workspace> take() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        std::unique_ptr<Workspace> work = std::move(idle_.back());
        idle_.pop_back();
        if (!work->large_cache) {
          work->cache = ExponentialCache(kCacheIndexBits);
          work->large_cache = true;
        }
        return work;
      }
    }
    // A first call gets the small cache: a callable called once (or a few
    // times) does not pay for clearing the large one.
    return std::make_unique<Workspace>();
  }

  void give_back(std::unique_ptr<Workspace> work) {
    const std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(work));
  }

 private:
  // 32768 exponentials, 512 KiB: what one call needs, and most of what the
  // calls before it left that it asks for again, within a core's L2 cache
  // (twice this size is slower again).
  static constexpr int kCacheIndexBits = 15;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Workspace>> idle_;
};

// One evaluation of the objective in a borrowed workspace.
double tight_objective(double r, double eps, const std::vector<double>& P, Workspace& work) {
  PrefixRecord& record = work.record;
  // Only finite parameters are recorded and compared: the reuse rests on
  // targets staying inside their ranges.
  bool finite = true;
  for (const double p : P) {
    finite = finite && std::isfinite(p);
  }
  Reuse reuse;
  if (finite && record.parameters.size() == P.size()) {
    while (reuse.shared < P.size() &&
           same_bits(P[reuse.shared], record.parameters[reuse.shared])) {
      ++reuse.shared;
    }
    if (reuse.shared == P.size() && record.complete) {
      return record.value;
    }
  }
  // Keep what the shared leading parameters determine, and nothing else.
  const std::size_t n = P.size() - 2;
  std::size_t ranges = 0;
  while (ranges < record.range_maxima.size() &&
         initial_range_span(ranges, n) <= reuse.shared) {
    ++ranges;
  }
  record.range_maxima.resize(ranges);
  record.gaps.resize(std::min(record.gaps.size(), reuse.shared >= 3 ? reuse.shared - 2 : 0));
  record.complete = false;
  if (finite) {
    record.parameters = P;
  } else {
    record.clear();
  }

  double value = kInfinity;
  try {
    const Refusal refusal =
        detail::tight_separated(r, P[0], P[1], P, 2, eps, work, finite ? &reuse : nullptr);
    if (refusal == Refusal::kNone) {
      value = work.sequence.get_consistency(kSequenceEps);
    }
  } catch (const std::bad_alloc&) {
    // Not a property of these parameters: nothing of this call is kept.
    record.clear();
    return kInfinity;
  } catch (...) {
    // Any failure of the construction or the evaluation makes these
    // parameters the worst possible for a minimising search.
    value = kInfinity;
  }
  if (finite) {
    record.complete = true;
    record.value = value;
  }
  return value;
}

}  // namespace

std::function<double(std::vector<double>)> tight_separated_sequence_functional(double R,
                                                                               double eps) {
  auto pool = std::make_shared<WorkspacePool>();
  // A bound outside the domain of ytop is no property of the parameters: a
  // call raises ytop's DomainError, where any other failure gives +inf.
  std::string bound_refused;
  try {
    ytop(R);
  } catch (const DomainError& e) {
    bound_refused = e.what();
  }
  return [R, eps, pool, bound_refused](std::vector<double> P) {
    for (const double p : P) {
      if (p < 0) {
        return kInfinity;
      }
    }
    if (P.size() < 2) {
      return kInfinity;
    }
    if (!bound_refused.empty()) {
      throw DomainError(bound_refused);
    }
    // Lending a workspace allocates at most; failing that counts like any
    // other failure.
    std::unique_ptr<Workspace> work;
    try {
      work = pool->take();
    } catch (...) {
      return kInfinity;
    }
    const double value = tight_objective(R, eps, P, *work);
    try {
      pool->give_back(std::move(work));
    } catch (...) {
      // The workspace is dropped; the next call makes another.
    }
    return value;
  };
}

}  // namespace ratiolab
