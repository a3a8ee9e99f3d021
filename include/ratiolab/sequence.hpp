#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "ratiolab/interval.hpp"
#include "ratiolab/plot.hpp"

namespace ratiolab {

// A range of targets [first.lower, first.upper] and its try_upper_end flag.
using RangeEntry = std::pair<Interval, bool>;

// e^x of recently seen arguments, for a caller that evaluates ratios at the
// same targets again and again (the tight construction tests one range on
// sequences that differ in one gap, and its searches revisit their points).
// A kept value is std::exp of the very same bits, so no result changes. It is
// plain state: one cache per caller and thread, never shared.
class ExponentialCache {
 public:
  // 2^index_bits entries of 16 bytes: the default 512 suits one construction;
  // a cache kept from construction to construction holds more.
  explicit ExponentialCache(int index_bits = kDefaultIndexBits)
      : shift_(64 - index_bits), entries_(new Entry[std::size_t{1} << index_bits]) {
    // Every entry starts as the true pair (+0, e^+0 = 1).
    std::fill_n(entries_.get(), std::size_t{1} << index_bits, Entry{0, 1.0});
  }

  double operator()(double x) {
    const auto key = std::bit_cast<std::uint64_t>(x);
    Entry& entry = entries_[(key * kMultiplier) >> shift_];
    if (entry.key != key) {
      entry.key = key;
      entry.value = std::exp(x);
    }
    return entry.value;
  }

 private:
  struct Entry {
    std::uint64_t key;
    double value;
  };
  static constexpr int kDefaultIndexBits = 9;                       // 512 entries, 8 KiB
  static constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15;  // 2^64 / golden ratio
  int shift_;
  std::unique_ptr<Entry[]> entries_;
};

// A bidding strategy: non-overlapping intervals in increasing order, preceded
// by an implicit geometric run of copies of the first interval.
// Threads: every method may fill the caches (compute_ratio and the searches
// too), so one Sequence is used by one thread at a time; distinct sequences
// share nothing and may be evaluated on as many threads as wanted.
class Sequence {
 public:
  // The extremes of a sequence nothing was recorded into.
  static constexpr double kUnrecordedConsistency = 1000000;
  static constexpr double kUnrecordedRobustness = 0;

  std::vector<Interval> intervals;
  int count = 0;
  double consistency = kUnrecordedConsistency;
  double robustness = kUnrecordedRobustness;
  std::vector<RangeEntry> robustness_ranges;
  std::vector<RangeEntry> consistency_ranges;
  double lower_bound = std::numeric_limits<double>::quiet_NaN();
  double upper_bound = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> cumulative_costs;
  // e^lower of each interval, filled and marked stale with cumulative_costs:
  // every warm evaluation needs it for the next bid's cost.
  std::vector<double> lower_costs;
  double initial_cost = std::numeric_limits<double>::quiet_NaN();
  bool cumulative_ready = false;
  bool initial_cost_ready = false;

  Sequence() = default;
  // Takes the list as given: neither its order nor the bounds are checked.
  explicit Sequence(std::vector<Interval> list);

  // A fresh sequence with the same intervals: caches, extremes and range
  // lists back at their defaults.
  Sequence copy() const;

  // Appends iv; std::invalid_argument when it starts before the last one ends.
  void add_interval(Interval iv);
  // Appends a copy of the last interval's width, touching it.
  void extend_right();
  // Prepends an interval continuing the width and gap of the first two.
  void extend_left();

  // Running costs of the intervals (entry i: sum of total costs of 0..i),
  // and lower_costs.
  void compute_cumulative();
  // Expected cost of the implicit bids before the first interval.
  void compute_initial_cost();
  // Performance ratio at target x; fills stale caches first.
  double compute_ratio(double x);
  // The same ratio, the exponentials looked up in cache first.
  double compute_ratio(double x, ExponentialCache& cache);
  // The ratio sampled from `from` to `to` by an accumulated step.
  Plot generate_ratio(double step, double from, double to);
  // Samples the whole defined range and hands it to Plot::display.
  void display(double step);

  // Smallest ratio found on [a, b] by halving.
  double find_minimum(double a, double b, double eps, bool try_upper_end);
  // Largest ratio found on [a, b] by ternary shrinking; the flag is unused.
  double find_maximum(double a, double b, double eps, bool flag);
  // The same search and result, the exponentials looked up in cache first.
  double find_maximum(double a, double b, double eps, bool flag, ExponentialCache& cache);
  // The robustness and consistency recorded (by a construction, or folded
  // by get_robustness and get_consistency), or nothing while they hold the
  // values above.
  std::optional<double> recorded_robustness() const;
  std::optional<double> recorded_consistency() const;
  // Folds every robustness range into `robustness` and returns it.
  double get_robustness(double eps);
  // Folds every consistency range into `consistency`, empties the list,
  // returns `consistency`.
  double get_consistency(double eps);
  // Folds one range into `robustness`; returns the maximum found there.
  double check_robustness(double a, double b, double eps, bool flag);
  // Folds one range into `consistency`; returns the minimum found there.
  double check_consistency(double a, double b, double eps, bool try_upper_end);

 private:
  // The start of every evaluation: the empty sequence refused, stale caches
  // filled.
  void prepare_evaluation() {
    if (intervals.empty() || !cumulative_ready || !initial_cost_ready) {
      fill_caches();
    }
  }
  void fill_caches();
  // What an evaluation reads from the prepared sequence, copied out once per
  // search: locals stay in registers (or one spill slot) across the exp calls,
  // where the vectors' pointers and sizes would be read again after each.
  struct View {
    const Interval* intervals;
    const double* cumulative_costs;
    const double* lower_costs;
    std::size_t size;   // of intervals
    std::size_t limit;  // indices below it are valid for all three lists
    double lower_bound;
    double upper_bound;
    double initial_cost;
  };
  View view() const;
  // Where target x falls, after prepare_evaluation: the index of the next
  // bid, the cost paid before it, and e^lower of it. The scan for the bid
  // starts at index first (>= 1), which every index before it is known to be
  // passed by x. Raises the evaluation's bounds and index errors.
  struct Bid {
    std::size_t next;
    double cost;
    double exp_lower;
  };
  Bid locate(const View& v, double x, std::size_t first) const;
  // The index error of a bid at index i past the view's limit.
  [[noreturn]] void raise_index_error(std::size_t i) const;
  template <class Exp>
  static double ratio_at(const View& v, double x, const Bid& bid, Exp& exp);
  // The ratio at x after prepare_evaluation, the scan for x's bid starting
  // at index first (>= 1), which every index before it is known to be passed
  // by x.
  template <class Exp>
  double warm_ratio(double x, std::size_t first, Exp& exp);
  // The index the scan for target a stops at; every target x >= a passes
  // every interval before it.
  std::size_t scan_start(double a) const;
  template <class Exp>
  double maximum_search(double a, double b, double eps, Exp& exp);
};

// "[ lower - upper ]" per interval, one line each.
std::ostream& operator<<(std::ostream& os, const Sequence& s);

}  // namespace ratiolab
