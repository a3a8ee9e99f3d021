#pragma once

// Argument checks of the Python module: a refused argument raises ValueError
// "<argument>: <reason>", the form of the core's refusals (ratiolab/request.hpp).

#include <pybind11/pybind11.h>

#include <cmath>
#include <cstddef>
#include <string>

#include "numerics/number_text.hpp"

namespace ratiolab::python {

// The shortest text that reads back as x, as Python's repr writes it.
inline std::string number_text(double x) { return shortest_text(x); }

// "(a, b)": a pair of numbers (an interval, a range) as a message shows it.
inline std::string pair_text(double a, double b) {
  // Appended piece by piece: g++ 12 misreads "(" + std::string&& as an
  // overlapping copy (-Wrestrict).
  std::string text(1, '(');
  text += number_text(a);
  text += ", ";
  text += number_text(b);
  text += ')';
  return text;
}

// ValueError "<name>: <requirement>, got <value>".
[[noreturn]] inline void refuse(const std::string& name, const std::string& requirement,
                                const std::string& got) {
  throw pybind11::value_error(name + ": " + requirement + ", got " + got);
}

[[noreturn]] inline void refuse(const std::string& name, const std::string& requirement,
                                double got) {
  refuse(name, requirement, number_text(got));
}

inline double require_finite(const char* name, double x) {
  if (!std::isfinite(x)) refuse(name, "must be a finite number", x);
  return x;
}

}  // namespace ratiolab::python
