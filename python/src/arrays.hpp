#pragma once

// numpy in and out: array-likes of numbers as arrays of doubles, (n, 2) rows,
// element names for refusals, and curves as pairs of arrays.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <ratiolab/plot.hpp>

#include "arguments.hpp"

namespace ratiolab::python {

// Any array-like of numbers, made a C-ordered array of doubles.
using DoubleArray = pybind11::array_t<double, pybind11::array::c_style | pybind11::array::forcecast>;

// object as an array of doubles; TypeError "<name>: must be an array of
// numbers" when it cannot be one.
inline DoubleArray as_array(pybind11::handle object, const char* name) {
  DoubleArray a = DoubleArray::ensure(object);
  if (!a) throw pybind11::type_error(std::string(name) + ": must be an array of numbers");
  return a;
}

// The rows of an (n, 2) array, or of a single (lower, upper) pair when
// `single` allows it; ValueError naming the shape otherwise. Needs the GIL.
inline std::vector<std::pair<double, double>> pairs_from(pybind11::handle object,
                                                         const char* name, bool single) {
  const DoubleArray a = as_array(object, name);
  const bool one = single && a.ndim() == 1 && a.shape(0) == 2;
  if (!one && (a.ndim() != 2 || a.shape(1) != 2)) {
    std::string shape = "(";
    for (pybind11::ssize_t d = 0; d < a.ndim(); ++d) {
      shape += (d > 0 ? ", " : "") + std::to_string(a.shape(d));
    }
    shape += a.ndim() == 1 ? ",)" : ")";
    refuse(name,
           std::string("must be an (n, 2) array of (lower, upper) rows") +
               (single ? " or one (lower, upper) pair" : ""),
           "shape " + shape);
  }
  const double* data = a.data();
  const std::size_t rows = one ? 1 : static_cast<std::size_t>(a.shape(0));
  std::vector<std::pair<double, double>> result;
  result.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) result.emplace_back(data[2 * i], data[2 * i + 1]);
  return result;
}

// An (n, 2) array of the rows.
inline pybind11::array_t<double> rows_array(const std::vector<std::pair<double, double>>& rows) {
  pybind11::array_t<double> a({static_cast<pybind11::ssize_t>(rows.size()), pybind11::ssize_t{2}});
  double* out = a.mutable_data();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out[2 * i] = rows[i].first;
    out[2 * i + 1] = rows[i].second;
  }
  return a;
}

// "x" for a scalar, "x[i]" for element i of a one-dimensional array and
// "x.flat[i]" for a larger one: how an error names the element it is about.
inline std::string element_name(const char* name, const pybind11::array& a, std::size_t i) {
  if (a.ndim() == 0) return name;
  const std::string index = std::to_string(i);
  return std::string(name) + (a.ndim() == 1 ? "[" + index + "]" : ".flat[" + index + "]");
}

// A curve's points as two arrays (first coordinates, second coordinates),
// with a (x, nan) row after each point of `breaks` (sorted positions), where
// matplotlib then breaks the line.
inline pybind11::tuple curve_arrays(const Plot& plot, const std::vector<std::size_t>& breaks) {
  const auto n = static_cast<pybind11::ssize_t>(plot.points.size() + breaks.size());
  pybind11::array_t<double> firsts(n);
  pybind11::array_t<double> seconds(n);
  double* x = firsts.mutable_data();
  double* y = seconds.mutable_data();
  auto next_break = breaks.begin();
  for (std::size_t i = 0; i < plot.points.size(); ++i) {
    *x++ = plot.points[i].first;
    *y++ = plot.points[i].second;
    if (next_break != breaks.end() && *next_break == i) {
      *x++ = plot.points[i].first;
      *y++ = std::numeric_limits<double>::quiet_NaN();
      ++next_break;
    }
  }
  return pybind11::make_tuple(firsts, seconds);
}

// A plot's points as two arrays (first coordinates, second coordinates).
inline pybind11::tuple plot_arrays(const Plot& plot) { return curve_arrays(plot, {}); }

}  // namespace ratiolab::python
