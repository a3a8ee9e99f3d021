#include "ratiolab/smooth_sequence.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "ratiolab/bidding_functions.hpp"
#include "ratiolab/interval.hpp"

namespace ratiolab {

namespace {

constexpr char kInitialRobustnessMessage[] = "Initial sequence has out of bounds robustness";
constexpr char kShortParameterListMessage[] =
    "parameter list must hold at least the prefix width and the prefix gap (2 elements)";
constexpr char kNonPositiveEpsilonMessage[] =
    "tight_separated_sequence: eps must be strictly positive";
constexpr char kUnboundedGapMessage[] =
    "tight_separated_sequence: the gap grows without bound, its test range never exceeds the "
    "robustness bound";

// Tolerance of the whole-sequence robustness and consistency evaluations.
constexpr double kSequenceEps = 1e-6;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Bisection tolerance of the smooth search is handed in; its bracket is fixed.
constexpr double kSmoothSearchLow = 0;
constexpr double kSmoothSearchHigh = 100;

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

void require_prefix(const std::vector<double>& P) {
  if (P.size() < 2) {
    throw std::invalid_argument(kShortParameterListMessage);
  }
}

// Why a tight construction gave no sequence. The public constructions raise
// the message of each; the objective only needs to know that there is none,
// and a refusal is common enough there that a thrown exception would cost
// more than many of the evaluations it replaces.
enum class Refusal { kNone, kNonPositiveEpsilon, kInitialRobustness, kUnboundedGap };

[[noreturn]] void raise(Refusal refusal) {
  switch (refusal) {
    case Refusal::kNonPositiveEpsilon:
      throw std::invalid_argument(kNonPositiveEpsilonMessage);
    case Refusal::kInitialRobustness:
      throw std::invalid_argument(kInitialRobustnessMessage);
    case Refusal::kUnboundedGap:
    case Refusal::kNone:
      break;
  }
  throw std::invalid_argument(kUnboundedGapMessage);
}

// One gap of a construction, as the search of the next gap finds things: its
// final value, the value the sequence was last built with, the one gap (or
// none, n) whose final value the sequence does not hold yet (the first test
// of the next gap runs without it), and the next gap's test range.
struct GapRecord {
  double final_gap;
  double built_gap;
  std::size_t pending;
  double from;
  double to;
};

// What one evaluation of the objective leaves for the next. Each result of a
// construction depends on a leading part of the parameters only:
//  - the initial robustness check of range j (the prefix range, then the
//    separated intervals, then the final interval) on the parameters before
//    index initial_range_span(j, n): every target of a range lies within it
//    and reaches at most the interval just after it;
//  - gap i, with the test range of gap i + 1, on the parameters before i + 3
//    (the interval just after gap i is separated interval i);
// so an evaluation whose leading parameters have the very same bits as the
// previous one's takes those results as they are. The coordinate search
// changes one parameter at a time: the results before it are kept.
struct PrefixRecord {
  std::vector<double> parameters;
  std::vector<double> range_maxima;  // known for ranges [0, size)
  std::vector<GapRecord> gaps;       // known for gaps [0, size)
  bool complete = false;             // every step ran: value is the objective's
  double value = 0;

  void clear() {
    parameters.clear();
    range_maxima.clear();
    gaps.clear();
    complete = false;
  }
};

// Number of leading parameters the initial check of range j depends on, with
// n separated intervals: (a, b) for the prefix range; up to the width of the
// next separated interval for separated range j - 1; all of them for the last
// separated range and the final range (the next interval is the final one).
std::size_t initial_range_span(std::size_t j, std::size_t n) {
  return j == 0 ? 2 : std::min(j + 3, n + 2);
}

// The reuse above holds only while every target of a search stays within its
// range: ((a + a) + b) / 3 and ((b + b) + a) / 3 cannot round past the ends
// of a range at least 2 eps wide whose ends are below eps * 2^50 in
// magnitude. Beyond that nothing is recorded.
bool within_reuse_bound(double from, double to, double eps) {
  const double bound = std::ldexp(std::min(eps, kSequenceEps), 50);
  return std::abs(from) <= bound && std::abs(to) <= bound;
}

// Same bits, so that the results recorded for one are those of the other.
bool same_bits(double x, double y) {
  return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
}

// The state one construction works in: the exponential cache, the sequence's
// storage and the record of the previous evaluation. The objective lends one
// to each call; the public constructions use a fresh one.
struct Workspace {

  ExponentialCache cache;
  bool large_cache = false;
  Sequence sequence;
  std::vector<double> gaps;
  PrefixRecord record;
};

// Where the tight construction may start from the previous evaluation's
// results, and what it records for the next; absent for the public
// constructions, which raise every error with its message.
struct Reuse {
  // Leading parameters whose bits are those of the record's; the record holds
  // only what they determine.
  std::size_t shared = 0;
  // A refusal of the initial check ends it at the first range above r.
  bool stop_at_refusal = true;
};

// Chooses the gaps one after the other, each as wide as bound r allows on the
// interval just before it. The widths are widths[first], ...; the result is
// left in work.sequence. With reuse, the parameter list is widths itself
// (first = 2) and the work's record is brought up to date.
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

// The public constructions: a workspace of their own, every refusal raised.
TightSeparatedResult tight_separated(double r, double a, double b,
                                     const std::vector<double>& widths, std::size_t first,
                                     double eps) {
  auto work = std::make_unique<Workspace>();
  const Refusal refusal = tight_separated(r, a, b, widths, first, eps, *work, nullptr);
  if (refusal != Refusal::kNone) {
    raise(refusal);
  }
  return {std::move(work->sequence), std::move(work->gaps)};
}

// The workspaces of one objective, lent to one call at a time, so that the
// callable may run on several threads at once; each thread's calls mostly get
// the workspace its previous call returned.
class WorkspacePool {
 public:
  std::unique_ptr<Workspace> take() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        std::unique_ptr<Workspace> work = std::move(idle_.back());
        idle_.pop_back();
        if (!work->large_cache) {
          work->cache = ExponentialCache(kCacheIndexBits);
          work->large_cache = true;
        }
        return work;
      }
    }
    // A first call gets the small cache: a callable called once (or a few
    // times) does not pay for clearing the large one.
    return std::make_unique<Workspace>();
  }

  void give_back(std::unique_ptr<Workspace> work) {
    const std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(work));
  }

 private:
  // 32768 exponentials, 512 KiB: what one call needs, and most of what the
  // calls before it left that it asks for again, within a core's L2 cache
  // (twice this size is slower again).
  static constexpr int kCacheIndexBits = 15;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Workspace>> idle_;
};

// One evaluation of the objective in a borrowed workspace.
double tight_objective(double r, double eps, const std::vector<double>& P, Workspace& work) {
  PrefixRecord& record = work.record;
  // Only finite parameters are recorded and compared: the reuse rests on
  // targets staying inside their ranges.
  bool finite = true;
  for (const double p : P) {
    finite = finite && std::isfinite(p);
  }
  Reuse reuse;
  if (finite && record.parameters.size() == P.size()) {
    while (reuse.shared < P.size() &&
           same_bits(P[reuse.shared], record.parameters[reuse.shared])) {
      ++reuse.shared;
    }
    if (reuse.shared == P.size() && record.complete) {
      return record.value;
    }
  }
  // Keep what the shared leading parameters determine, and nothing else.
  const std::size_t n = P.size() - 2;
  std::size_t ranges = 0;
  while (ranges < record.range_maxima.size() &&
         initial_range_span(ranges, n) <= reuse.shared) {
    ++ranges;
  }
  record.range_maxima.resize(ranges);
  record.gaps.resize(std::min(record.gaps.size(), reuse.shared >= 3 ? reuse.shared - 2 : 0));
  record.complete = false;
  if (finite) {
    record.parameters = P;
  } else {
    record.clear();
  }

  double value = kInfinity;
  try {
    const Refusal refusal =
        tight_separated(r, P[0], P[1], P, 2, eps, work, finite ? &reuse : nullptr);
    if (refusal == Refusal::kNone) {
      value = work.sequence.get_consistency(kSequenceEps);
    }
  } catch (const std::bad_alloc&) {
    // Not a property of these parameters: nothing of this call is kept.
    record.clear();
    return kInfinity;
  } catch (...) {
    // Any failure of the construction or the evaluation makes these
    // parameters the worst possible for a minimising search.
    value = kInfinity;
  }
  if (finite) {
    record.complete = true;
    record.value = value;
  }
  return value;
}

}  // namespace

Sequence smooth_sequence(double r, double b, double c) {
  Sequence s;
  const double yb = ybot(r);
  const double yt = ytop(r);
  s.add_interval(Interval(-(1 / yb), 0));
  s.add_interval(Interval(0, b));
  const double sum = b + c;
  s.add_interval(Interval(b, sum));
  s.add_interval(Interval(sum, sum + 1 / yt));
  s.extend_right();
  return s;
}

Sequence best_smooth_sequence(double r, double eps) {
  Sequence result;
  const double yb = ybot(r);
  const double yt = ytop(r);
  const double w = 1 / yt;
  if (yt - yb >= 1) {
    result = smooth_sequence(r, 0, w);
    result.robustness = r;
    result.consistency = 1 + yb;
  } else {
    double t = 0;
    {
      const std::function<double(double)> f = [yb](double x) { return next_cost(yb, x); };
      t = dichotomy(f, yt, eps, kSmoothSearchLow, kSmoothSearchHigh, false);
    }
    result = smooth_sequence(r, t, w);
    result.robustness = r;
    result.consistency = std::exp(t) * yt;
  }
  return result;
}

Sequence separated_sequence(double r, double a, double b, const std::vector<double>& U,
                            const std::vector<double>& V) {
  Sequence s;
  SeparatedBuilder(ytop(r), a, b, U, 0, V).build(s);
  return s;
}

Sequence separated_sequence(double r, const std::vector<double>& P,
                            const std::vector<double>& V) {
  require_prefix(P);
  Sequence s;
  SeparatedBuilder(ytop(r), P[0], P[1], P, 2, V).build(s);
  return s;
}

Sequence tight_separated_sequence(double r, double a, double b, const std::vector<double>& U,
                                  double eps) {
  return tight_separated(r, a, b, U, 0, eps).sequence;
}

Sequence tight_separated_sequence(double r, const std::vector<double>& P, double eps) {
  return tight_separated_construction(r, P, eps).sequence;
}

TightSeparatedResult tight_separated_construction(double r, const std::vector<double>& P,
                                                  double eps) {
  require_prefix(P);
  return tight_separated(r, P[0], P[1], P, 2, eps);
}

std::function<double(std::vector<double>)> tight_separated_sequence_functional(double r,
                                                                               double eps) {
  auto pool = std::make_shared<WorkspacePool>();
  // A bound outside the domain of ytop is no property of the parameters: a
  // call raises ytop's DomainError, where any other failure gives +inf.
  std::string bound_refused;
  try {
    ytop(r);
  } catch (const DomainError& e) {
    bound_refused = e.what();
  }
  return [r, eps, pool, bound_refused](std::vector<double> P) {
    for (const double p : P) {
      if (p < 0) {
        return kInfinity;
      }
    }
    if (P.size() < 2) {
      return kInfinity;
    }
    if (!bound_refused.empty()) {
      throw DomainError(bound_refused);
    }
    // Lending a workspace allocates at most; failing that counts like any
    // other failure.
    std::unique_ptr<Workspace> work;
    try {
      work = pool->take();
    } catch (...) {
      return kInfinity;
    }
    const double value = tight_objective(r, eps, P, *work);
    try {
      pool->give_back(std::move(work));
    } catch (...) {
      // The workspace is dropped; the next call makes another.
    }
    return value;
  };
}

}  // namespace ratiolab
