/*
 * Hands the body to a worker thread, then loops on the calling thread, waiting without the GIL and
 * running the Python callbacks with it. Both threads share one Monitor: its mutex guards the count
 * and the end flag, while the stop flag is atomic. Failures on either side are stored and rethrown
 * only after the join.
 */
#include "run.hpp"

#include <chrono>
#include <exception>
#include <string>
#include <thread>

namespace py = pybind11;

namespace ratiolab::python {

namespace {

// How long the calling thread waits for news before it checks for signals.
constexpr std::chrono::milliseconds kPollInterval{50};

// Holds no reference itself; the module passes in one it has released, which keeps the type alive.
py::handle cancelled;

bool cancel_requested(const py::object& cancel) {
  if (cancel.is_none()) return false;
  // Tried before the call, so an object with is_set is never itself called.
  if (py::hasattr(cancel, "is_set")) return py::bool_(cancel.attr("is_set")());
  return py::bool_(cancel());
}

}  // namespace

py::handle cancelled_type() { return cancelled; }
void set_cancelled_type(py::handle type) { cancelled = type; }

void Monitor::finished_one() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
  }
  changed_.notify_all();
}

void run_in_background(std::size_t total, const std::function<void(Monitor&)>& body,
                       const RunControl& control) {
  Monitor monitor;
  std::exception_ptr body_failure;
  std::thread worker([&] {
    try {
      body(monitor);
    } catch (...) {
      body_failure = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> lock(monitor.mutex_);
      monitor.body_ended_ = true;
    }
    monitor.changed_.notify_all();
  });

  // From here until the join nothing may leave this function by an exception:
  // the worker thread must be joined first.
  std::exception_ptr python_failure;
  std::size_t reported = 0;
  for (;;) {
    std::size_t done = 0;
    bool ended = false;
    {
      // Declared before the lock, so destroyed after it: the mutex is free again before this
      // thread waits for the GIL.
      py::gil_scoped_release release;
      std::unique_lock<std::mutex> lock(monitor.mutex_);
      monitor.changed_.wait_for(lock, kPollInterval,
                                [&] { return monitor.body_ended_ || monitor.done_ > reported; });
      done = monitor.done_;
      ended = monitor.body_ended_;
    }
    if (!python_failure) {
      try {
        // Catches up one by one: with 3 reported and 5 done, progress gets 4, then 5.
        while (reported < done) {
          ++reported;
          if (!control.progress.is_none()) control.progress(reported, total);
        }
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        // A body that has already ended is no longer cancelled.
        if (!ended && cancel_requested(control.cancel)) {
          const std::string message = "the run was cancelled after " + std::to_string(done) +
                                      " of " + std::to_string(total) + " points";
          PyErr_SetString(cancelled.ptr(), message.c_str());
          throw py::error_already_set();
        }
      } catch (...) {
        python_failure = std::current_exception();
        monitor.stop_.store(true);
      }
    }
    if (ended) break;
  }
  {
    py::gil_scoped_release release;
    worker.join();
  }
  if (python_failure) std::rethrow_exception(python_failure);
  if (body_failure) std::rethrow_exception(body_failure);
}

}  // namespace ratiolab::python
