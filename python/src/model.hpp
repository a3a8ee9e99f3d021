#pragma once

// The Python side's Sequence: the library's Sequence behind a mutex, so that
// its methods may run without the GIL while other Python threads use it.

#include <pybind11/pybind11.h>

#include <mutex>
#include <utility>

#include <ratiolab/sequence.hpp>

namespace ratiolab::python {

class SequenceHandle {
 public:
  SequenceHandle() = default;
  explicit SequenceHandle(Sequence s) : sequence_(std::move(s)) {}

  // f(sequence) with the GIL released and the sequence locked: f must not
  // touch Python.
  template <class F>
  auto locked(F f) {
    pybind11::gil_scoped_release release;
    const std::lock_guard<std::mutex> lock(mutex_);
    return f(sequence_);
  }

 private:
  Sequence sequence_;
  std::mutex mutex_;
};

}  // namespace ratiolab::python
