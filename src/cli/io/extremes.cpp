#include "cli/io/extremes.hpp"

#include <cmath>
#include <limits>

namespace ratiolab::cli {

std::string reached_text(const Extreme& extreme) {
  return extreme.attained ? "attained" : "approached";
}

bool error_beyond_an_ulp(const Extreme& extreme) {
  const double m = std::abs(extreme.value);
  return !(extreme.error <= std::nextafter(m, std::numeric_limits<double>::infinity()) - m);
}

}  // namespace ratiolab::cli
