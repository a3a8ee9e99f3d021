#include "cli/io/extremes.hpp"

namespace ratiolab::cli {

std::string reached_text(const Extreme& extreme) {
  return extreme.attained ? "attained" : "approached";
}

}  // namespace ratiolab::cli
