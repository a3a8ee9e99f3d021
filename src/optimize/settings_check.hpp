#pragma once

// is_valid and validate of the settings types whose problem() names the
// first rule broken, or gives an empty text.

#include <stdexcept>
#include <string>

namespace ratiolab::detail {

inline bool valid_by_problem(const std::string& problem, std::string* reason) {
  if (!problem.empty() && reason != nullptr) *reason = problem;
  return problem.empty();
}

// std::invalid_argument "<prefix><problem>" unless the problem is empty.
inline void validate_by_problem(const std::string& problem, const char* prefix) {
  if (!problem.empty()) throw std::invalid_argument(prefix + problem);
}

}  // namespace ratiolab::detail
