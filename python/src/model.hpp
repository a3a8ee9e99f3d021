#pragma once

// The Python side's Sequence: the library's Sequence held as immutable
// snapshots. A call takes the current snapshot and computes on it with the GIL
// released and no lock held, so read-only calls on one sequence run in
// parallel; a change (add_interval, extend_left, extend_right) publishes a new
// snapshot. Each snapshot builds its ratio profile once, at the first call
// that needs it, and keeps it for every later call.

#include <pybind11/pybind11.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <ratiolab/ratio_profile.hpp>
#include <ratiolab/sequence.hpp>
#ifdef RATIOLAB_PYTHON_CERTIFIED
#include <ratiolab/certified.hpp>
#endif

namespace ratiolab::python {

// One state of a sequence, never changed once published.
class SequenceState {
 public:
  explicit SequenceState(Sequence sequence) : sequence_(std::move(sequence)) {}

  // The intervals, ranges and recorded values. Its evaluation routines fill
  // caches: call them on a copy.
  const Sequence& sequence() const { return sequence_; }

  // The ratio profile, built at the first call on any thread (the others wait
  // for it). A sequence whose ratio cannot be evaluated raises ValueError
  // "sequence: <why>" at every call. Needs no GIL.
  const RatioProfile& profile() const;
#ifdef RATIOLAB_PYTHON_CERTIFIED
  // The profile's running costs in ball arithmetic for its guaranteed
  // extremes, made with it and filled as the calls need them.
  const CostEnclosures& cost_enclosures() const;
#endif

 private:
  friend class SequenceHandle;
  Sequence sequence_;
  mutable std::once_flag built_;
  mutable std::unique_ptr<const RatioProfile> profile_;
#ifdef RATIOLAB_PYTHON_CERTIFIED
  mutable std::unique_ptr<const CostEnclosures> costs_;  // of profile_, gone before it
#endif
  mutable std::optional<std::string> refusal_;
};

class SequenceHandle {
 public:
  SequenceHandle() : state_(std::make_shared<SequenceState>(Sequence{})) {}
  explicit SequenceHandle(Sequence s) : state_(std::make_shared<SequenceState>(std::move(s))) {}

  // The current state, kept alive by the pointer whatever changes follow.
  // Call with the GIL held.
  std::shared_ptr<const SequenceState> snapshot() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return state_;
  }

  // A second handle on the current state: a copy that costs nothing until
  // one of the two changes. Call with the GIL held.
  std::unique_ptr<SequenceHandle> copy() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::unique_ptr<SequenceHandle>(new SequenceHandle(state_));
  }

  // change(sequence), then the result published as the new state; in place
  // when no call holds the current one, else on a copy. A change that throws
  // must leave its argument as it was: the sequence then stays as it was.
  // Call with the GIL held.
  template <class Change>
  void change(Change change);

 private:
  explicit SequenceHandle(std::shared_ptr<SequenceState> state) : state_(std::move(state)) {}

  // Taken only with the GIL held and never across its release.
  mutable std::mutex mutex_;
  std::shared_ptr<SequenceState> state_;
};

template <class Change>
void SequenceHandle::change(Change change) {
  // Made first, so that nothing can fail once the sequence has left the state.
  auto published = std::make_shared<SequenceState>(Sequence{});
  const std::lock_guard<std::mutex> lock(mutex_);
  // Only this handle holds the state: no call can see it while it changes
  // (a snapshot is taken under the lock held here).
  const bool alone = state_.use_count() == 1;
  // What the last other holder did with the state happens before this.
  std::atomic_thread_fence(std::memory_order_acquire);
  Sequence next = alone ? std::move(state_->sequence_) : state_->sequence_;
  try {
    change(next);
  } catch (...) {
    if (alone) state_->sequence_ = std::move(next);
    throw;
  }
  published->sequence_ = std::move(next);
  state_ = std::move(published);
}

}  // namespace ratiolab::python
