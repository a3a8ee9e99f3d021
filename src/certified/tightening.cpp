#include "ratiolab/tightening.hpp"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "numerics/number_text.hpp"
#include "ratiolab/certified.hpp"
#include "ratiolab/separated_construction.hpp"

namespace ratiolab {

namespace {

constexpr const char* kNotTheLayoutMessage =
    "hold_to_bound: the strategy is not the separated strategy of R, its parameters and its gaps";

// The strategy the narrowing works on: its parameters and gaps, rebuilt as
// the separated family builds them.
struct Layout {
  double R;
  std::vector<double> parameters;
  std::vector<double> gaps;

  Sequence build() const { return separated_sequence(R, parameters, gaps); }
  // The value of a gap as Narrowing numbers them.
  double& gap(std::size_t g) { return g == 0 ? parameters[1] : gaps[g - 1]; }
};

bool same_intervals(const Sequence& a, const Sequence& b) {
  if (a.intervals.size() != b.intervals.size()) return false;
  for (std::size_t i = 0; i < a.intervals.size(); ++i) {
    if (a.intervals[i].lower != b.intervals[i].lower ||
        a.intervals[i].upper != b.intervals[i].upper) {
      return false;
    }
  }
  return true;
}

// The proven upper end of the supremum on range j of the layout's strategy.
double proven_top(const Layout& layout, std::size_t j) {
  const Sequence s = layout.build();
  const Interval& range = s.robustness_ranges.at(j).first;
  return certified_sup(s, range.lower, range.upper).hi;
}

// The gap controlling robustness range j: the prefix gap for the prefix
// range, gap j of the construction (Narrowing's j + 1) for separated
// interval j - 1; none (n + 1) for the last separated interval and the
// final interval, whose next bid touches them.
std::size_t controlling_gap(std::size_t j, std::size_t n) {
  return j == 0 ? 0 : j < n ? j + 1 : n + 1;
}

std::string range_name(std::size_t j, std::size_t n) {
  if (j == 0) return "the prefix";
  if (j <= n) return "separated interval " + std::to_string(j);
  return "the final interval";
}

[[noreturn]] void refuse(double R, std::size_t j, std::size_t n, double top, const char* why) {
  throw std::runtime_error("the tight strategy for " + shortest_text(R) + " exceeds it on " +
                           range_name(j, n) + " (proven supremum up to " + shortest_text(top) +
                           ")" + why);
}

// The widest value of gap g in [0, its value] at which the proven supremum
// on range j is at most R, by bisection down to adjacent doubles.
double narrowest_needed(Layout& layout, std::size_t g, std::size_t j, double R) {
  double& gap = layout.gap(g);
  double hi = gap;
  double lo = 0;
  gap = lo;
  if (!(proven_top(layout, j) <= R)) {
    return -1;
  }
  for (;;) {
    const double mid = lo + (hi - lo) / 2;
    if (!(lo < mid && mid < hi)) {
      break;
    }
    gap = mid;
    (proven_top(layout, j) <= R ? lo : hi) = mid;
  }
  gap = lo;
  return lo;
}

}  // namespace

BoundedTightStrategy hold_to_bound(double R, const std::vector<double>& P,
                                   const TightSeparatedResult& built) {
  Layout layout{R, P, built.gaps};
  const std::size_t n = built.gaps.size();
  if (!same_intervals(layout.build(), built.sequence)) {
    throw std::invalid_argument(kNotTheLayoutMessage);
  }
  BoundedTightStrategy result;
  const std::size_t ranges = built.sequence.robustness_ranges.size();
  for (std::size_t j = 0; j < ranges; ++j) {
    const double top = proven_top(layout, j);
    if (top <= R) {
      continue;
    }
    const std::size_t g = controlling_gap(j, n);
    if (g > n) {
      refuse(R, j, n, top, ", and no gap controls it");
    }
    const double from = layout.gap(g);
    if (narrowest_needed(layout, g, j, R) < 0) {
      refuse(R, j, n, top, ", even with no gap before the next bid");
    }
    result.narrowed.push_back({g, from, layout.gap(g), top - R});
  }
  result.sequence = layout.build();
  result.robustness = certified_sup(result.sequence, result.sequence.robustness_ranges);
  result.parameters = std::move(layout.parameters);
  result.gaps = std::move(layout.gaps);
  return result;
}

BoundedTightStrategy bounded_tight_construction(double R, const std::vector<double>& P,
                                                double eps) {
  return hold_to_bound(R, P, tight_separated_construction(R, P, eps));
}

}  // namespace ratiolab
