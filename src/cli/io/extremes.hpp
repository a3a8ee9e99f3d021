#pragma once

// How the outputs of eval, build and front write an exact extreme.

#include <string>

#include "ratiolab/ratio_profile.hpp"

namespace ratiolab::cli {

// How an extreme is reached, as the outputs write it: "attained" at its
// target, or "approached" from the right of it (just above a point bid).
std::string reached_text(const Extreme& extreme);

// Whether an extreme's error bound exceeds an ulp of its value: the data
// files show it then.
bool error_beyond_an_ulp(const Extreme& extreme);

}  // namespace ratiolab::cli
