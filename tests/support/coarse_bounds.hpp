#pragma once

// Coarse settings of the proven bounds, for tests: a value in milliseconds.

#include <string>
#include <vector>

#include "ratiolab/consistency_bound.hpp"

namespace ratiolab::testing {

inline BoundOptions coarse_bound_options() {
  BoundOptions o;
  o.cell = 0.2;
  o.fine_below = 3;
  o.fine_above = 1;
  o.growth = 1.2;
  o.widest = 0.8;
  o.below = 15;
  o.above = 5;
  return o;
}

// The same settings as options of bound and front lp-bound.
inline std::vector<std::string> coarse_bound_arguments() {
  return {"--cell", "0.2",      "--fine-below", "3",       "--fine-above", "1",       "--growth",
          "1.2",    "--widest", "0.8",          "--below", "15",           "--above", "5"};
}

}  // namespace ratiolab::testing
