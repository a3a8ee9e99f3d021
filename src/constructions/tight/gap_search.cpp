#include "constructions/tight/gap_search.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "constructions/separated/separated_builder.hpp"
#include "ratiolab/bidding_functions.hpp"

namespace ratiolab::detail {

Refusal tight_separated(double r, double a, double b, const std::vector<double>& widths,
                        std::size_t first, double eps, Workspace& work, const Reuse* reuse) {
  if (!(eps > 0)) {
    return Refusal::kNonPositiveEpsilon;
  }
  const std::size_t n = widths.size() - first;
  std::vector<double>& gaps = work.gaps;
  gaps.assign(n, 0.0);
  const SeparatedBuilder builder(ytop(r), a, b, widths, first, gaps);
  Sequence& s = work.sequence;
  builder.build(s);
  // The gap tests search one range on sequences that differ in one gap, and
  // revisit many of their targets: their exponentials are kept, as are those
  // of the robustness check, whose targets come back from evaluation to
  // evaluation when the workspace is lent again.
  ExponentialCache& cache = work.cache;
  PrefixRecord* record = reuse != nullptr ? &work.record : nullptr;

  // The robustness check, range by range: the same searches and the same fold
  // as get_robustness.
  const std::size_t range_count = s.robustness_ranges.size();
  const std::size_t known_ranges = record != nullptr ? record->range_maxima.size() : 0;
  for (std::size_t j = 0; j < range_count; ++j) {
    double maximum = 0;
    if (j < known_ranges) {
      maximum = record->range_maxima[j];
    } else {
      const RangeEntry& range = s.robustness_ranges[j];
      maximum = s.find_maximum(range.first.lower, range.first.upper, kSequenceEps,
                               range.second, cache);
      if (record != nullptr && record->range_maxima.size() == j &&
          within_reuse_bound(range.first.lower, range.first.upper, kSequenceEps)) {
        record->range_maxima.push_back(maximum);
      }
    }
    if (maximum > s.robustness) {
      s.robustness = maximum;
    }
    if (reuse != nullptr && reuse->stop_at_refusal && s.robustness > r) {
      return Refusal::kInitialRobustness;
    }
  }
  if (s.robustness > r) {
    return Refusal::kInitialRobustness;
  }

  // Gaps from `stale` on differ from those s was built with.
  std::size_t stale = n;
  const auto rebuild = [&] {
    builder.rebuild_from(s, stale, cache);
    stale = n;
  };

  // The interval just before gap i: the prefix [-a, 0] for gap 0.
  double from = -a;
  double to = 0;
  std::size_t start = 0;
  if (record != nullptr && !record->gaps.empty()) {
    // Gaps [0, start) as the previous evaluation chose them, and the sequence
    // as it stood when it went on to gap start: one gap may still hold the
    // value it was last built with.
    start = std::min(record->gaps.size(), n);
    const GapRecord& last = record->gaps[start - 1];
    for (std::size_t i = 0; i < start; ++i) {
      gaps[i] = record->gaps[i].final_gap;
    }
    if (last.pending < start) {
      gaps[last.pending] = record->gaps[last.pending].built_gap;
    }
    stale = 0;
    rebuild();
    if (last.pending < start) {
      gaps[last.pending] = record->gaps[last.pending].final_gap;
      stale = last.pending;
    }
    from = last.from;
    to = last.to;
  }
  for (std::size_t i = start; i < n; ++i) {
    double& gap = gaps[i];
    double built = gap;
    // Widen by doubling while the test range stays within the bound.
    while (s.find_maximum(from, to, eps, false, cache) <= r) {
      if (gap == 0) {
        gap = 1;
      } else {
        // A test range whose ratio does not depend on this gap (zero width)
        // would double it forever.
        if (std::isinf(2 * gap)) {
          return Refusal::kUnboundedGap;
        }
        gap = 2 * gap;
      }
      stale = std::min(stale, i);
      rebuild();
      built = gap;
    }

    // Narrow [lo, hi] down to eps; M = r counts as too wide.
    double hi = gap;
    double lo = hi == 1 ? 0 : 0.5 * hi;
    while (hi - lo > eps) {
      const double mid = (hi + lo) * 0.5;
      if (mid == lo || mid == hi) {
        break;  // eps below the spacing of doubles here
      }
      gap = mid;
      stale = std::min(stale, i);
      rebuild();
      built = gap;
      if (s.find_maximum(from, to, eps, false, cache) >= r) {
        hi = mid;
      } else {
        lo = mid;
      }
    }
    // The final gap; s keeps the last one tested until the next rebuild.
    if (gap != lo) {
      gap = lo;
      stale = std::min(stale, i);
    }

    const bool recordable = record != nullptr && within_reuse_bound(from, to, eps);
    if (i + 1 < n) {
      const double t = to;
      from = t + gap;
      to = (t + gap) + widths[first + i];
    }
    if (recordable && record->gaps.size() == i) {
      record->gaps.push_back({gap, built, stale, from, to});
    }
  }

  builder.build(s);
  return Refusal::kNone;
}

}  // namespace ratiolab::detail
