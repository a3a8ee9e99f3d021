#pragma once

// Long computations run on background threads while the calling thread, with
// the GIL, reports progress, notices Ctrl-C and honours a cancel request.

#include <pybind11/pybind11.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace ratiolab::python {

// What the caller passed: progress(done, total) or None; cancel, an object
// with is_set() (a threading.Event), a callable returning true to stop, or
// None.
struct RunControl {
  pybind11::object progress = pybind11::none();
  pybind11::object cancel = pybind11::none();
};

// The background side's view of a run: it counts finished points and asks
// whether to stop. Safe on any number of threads; never touches Python.
class Monitor {
 public:
  void finished_one();
  bool stop_requested() const { return stop_.load(); }

 private:
  friend void run_in_background(std::size_t, const std::function<void(Monitor&)>&,
                                const RunControl&);
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t done_ = 0;
  bool body_ended_ = false;
};

// Runs body on a background thread without the GIL. Meanwhile the calling
// thread calls progress(done, total) once per finished point, in order, and
// checks for signals and cancel. A Python error there (KeyboardInterrupt, an
// error raised by a callback, ratiolab.Cancelled) asks the body to stop, waits
// for it to end and is raised; otherwise the body's own error, if any.
void run_in_background(std::size_t total, const std::function<void(Monitor&)>& body,
                       const RunControl& control);

// The exception type ratiolab.Cancelled, created by the module.
pybind11::handle cancelled_type();
void set_cancelled_type(pybind11::handle type);

}  // namespace ratiolab::python
