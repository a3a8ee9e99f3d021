#pragma once

// The separated layout shared by the separated and tight constructions.

#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ratiolab/interval.hpp"
#include "ratiolab/sequence.hpp"

namespace ratiolab::detail {

inline constexpr char kShortParameterListMessage[] =
    "parameter list must hold at least the prefix width and the prefix gap (2 elements)";

// The separated sequence of one parameter set, built into a Sequence whose
// list storage is kept from build to build. The widths are widths[first],
// widths[first + 1], ...; gaps[i] precedes width i.
class SeparatedBuilder {
 public:
  SeparatedBuilder(double yt, double a, double b, const std::vector<double>& widths,
                   std::size_t first, const std::vector<double>& gaps)
      : yt_(yt), a_(a), b_(b), widths_(widths), first_(first), gaps_(gaps),
        n_(widths.size() - first) {}

  // Replaces s by the freshly built sequence (defaults everywhere else).
  void build(Sequence& s) const {
    reset_keeping_storage(s);
    s.intervals.reserve(n_ + 5);
    s.robustness_ranges.reserve(n_ + 2);
    s.cumulative_costs.reserve(n_ + 5);
    s.lower_costs.reserve(n_ + 5);

    const double p = -a_;
    const double q = p - b_;
    const double l = a_ * (-2) - b_;
    s.add_interval(Interval(l, q));
    s.add_interval(Interval(p, 0));
    s.robustness_ranges.emplace_back(Interval(l, q), true);
    const double sum = add_separated(s, 0, 0);
    s.extend_left();
    add_final(s, sum);
  }

  // Brings s, built by `build` with gaps that differ only from index g on, to
  // the current gaps: the intervals before separated interval g, their range
  // entries and running costs stay; the rest is appended again by the same
  // steps as `build`, and the running costs of the new intervals follow.
  // The widths of the new intervals repeat from rebuild to rebuild, and so do
  // their positions when a call starts again from the gaps the previous call
  // chose: their exponentials are looked up in cache.
  void rebuild_from(Sequence& s, std::size_t g, ExponentialCache& cache) const {
    const bool costs_ready = s.cumulative_ready && s.initial_cost_ready &&
                             s.cumulative_costs.size() == s.intervals.size() &&
                             s.lower_costs.size() == s.intervals.size();
    const std::size_t kept = kFirstSeparated + g;
    // The leftmost interval, prepended after the loop in `build`, stays in
    // front: the separated intervals start at index kFirstSeparated.
    truncate(s.intervals, kept);
    s.count = static_cast<int>(kept);
    truncate(s.robustness_ranges, 1 + g);
    s.consistency_ranges.clear();
    s.robustness = Sequence().robustness;
    s.consistency = Sequence().consistency;

    add_final(s, add_separated(s, g, sum_before(s, g)));

    if (costs_ready) {
      // Same sums as Sequence::compute_cumulative, for the new intervals only.
      truncate(s.cumulative_costs, kept);
      truncate(s.lower_costs, kept);
      for (std::size_t k = kept; k < s.intervals.size(); ++k) {
        const Interval& iv = s.intervals[k];
        const double exp_lower = cache(iv.lower);
        s.lower_costs.push_back(exp_lower);
        s.cumulative_costs.push_back(s.cumulative_costs[k - 1] +
                                     iv.integral(0, 1, exp_lower, cache));
      }
      s.cumulative_ready = true;
    }
  }

 private:
  // Index of separated interval 0 in the finished list: after the leftmost
  // interval and the two prefix intervals.
  static constexpr std::size_t kFirstSeparated = 3;

  template <class T>
  static void truncate(std::vector<T>& list, std::size_t size) {
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(size), list.end());
  }

  // Every field back to its default, the storage of the lists kept.
  static void reset_keeping_storage(Sequence& s) {
    Sequence fresh;
    fresh.intervals = std::move(s.intervals);
    fresh.robustness_ranges = std::move(s.robustness_ranges);
    fresh.consistency_ranges = std::move(s.consistency_ranges);
    fresh.cumulative_costs = std::move(s.cumulative_costs);
    fresh.lower_costs = std::move(s.lower_costs);
    fresh.intervals.clear();
    fresh.robustness_ranges.clear();
    fresh.consistency_ranges.clear();
    fresh.cumulative_costs.clear();
    fresh.lower_costs.clear();
    s = std::move(fresh);
  }

  // The running sum where the gap before separated interval i starts: the
  // upper end of separated interval i - 1, which was formed as that very sum.
  static double sum_before(const Sequence& s, std::size_t i) {
    return i == 0 ? 0 : s.intervals[kFirstSeparated + i - 1].upper;
  }

  // Separated intervals g, g + 1, ... from the running sum `sum`; returns the
  // sum after the last one.
  double add_separated(Sequence& s, std::size_t g, double sum) const {
    for (std::size_t i = g; i < n_; ++i) {
      if (i == n_ - 1) {
        s.consistency_ranges.emplace_back(Interval(sum, sum + gaps_.at(i)), true);
      }
      sum = sum + gaps_.at(i);
      const double u = widths_.at(first_ + i);
      s.add_interval(Interval(sum, sum + u));
      s.robustness_ranges.emplace_back(Interval(sum, sum + u), true);
      sum = sum + u;
    }
    return sum;
  }

  void add_final(Sequence& s, double sum) const {
    const double w = 1 / yt_;
    s.add_interval(Interval(sum, sum + w));
    s.extend_right();
    s.robustness_ranges.emplace_back(Interval(sum, sum + w), true);
  }

  double yt_;
  double a_;
  double b_;
  const std::vector<double>& widths_;
  std::size_t first_;
  const std::vector<double>& gaps_;
  std::size_t n_;
};

// P must hold at least the prefix width a and the prefix gap b.
inline void require_prefix(const std::vector<double>& P) {
  if (P.size() < 2) {
    throw std::invalid_argument(kShortParameterListMessage);
  }
}

}  // namespace ratiolab::detail
