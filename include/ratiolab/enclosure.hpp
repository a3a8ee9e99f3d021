#pragma once

namespace ratiolab {

// An interval of reals proven to contain a quantity: what the certified
// routines (ratiolab/certified.hpp) return, and what the requests report for
// their certify settings.
struct Enclosure {
  double lo;
  double hi;
  // hi - lo; 0 for an infinite point [+inf, +inf].
  double width() const { return lo == hi ? 0 : hi - lo; }
  bool contains(double x) const { return lo <= x && x <= hi; }
};

}  // namespace ratiolab
