#pragma once

// Coarse settings of the proven bounds, for tests: a value in milliseconds.

#include <string>
#include <utility>
#include <vector>

#include "numerics/number_text.hpp"
#include "ratiolab/consistency_bound.hpp"

namespace ratiolab::testing {

inline BoundOptions coarse_bound_options() {
  return {.cell = 0.2,
          .fine_below = 3,
          .fine_above = 1,
          .growth = 1.2,
          .widest = 0.8,
          .below = 15,
          .above = 5};
}

// The same settings as options of bound and front lp-bound.
inline std::vector<std::string> coarse_bound_arguments() {
  const BoundOptions o = coarse_bound_options();
  std::vector<std::string> arguments;
  for (const auto& [option, value] : {std::pair{"--cell", o.cell},
                                      {"--fine-below", o.fine_below},
                                      {"--fine-above", o.fine_above},
                                      {"--growth", o.growth},
                                      {"--widest", o.widest},
                                      {"--below", o.below},
                                      {"--above", o.above}}) {
    arguments.insert(arguments.end(), {option, shortest_text(value)});
  }
  return arguments;
}

}  // namespace ratiolab::testing
