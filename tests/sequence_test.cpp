/*
 * Exercises Sequence, an ordered list of bid intervals, by building small lists and checking
 * bounds, cost ratios, sampled curves, extreme searches and the stored robustness and consistency.
 * Most expected values come from closed forms or from slow, cache-free reference functions written
 * here, which the class must match exactly. Many checks read the public ready flags and cached
 * costs directly, because the order in which a call clears, refuses and fills them is part of the
 * tested behaviour. Replacement allocation operators feed one shared counter, which the allocation
 * test reads before and after a run of warm evaluations.
 */
#include "ratiolab/sequence.hpp"

#include <gtest/gtest.h>

#include "support/plain_formulas.hpp"

#include <atomic>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Counts every allocation of the test program, so that the evaluation paths
// can be shown to allocate nothing once the caches are warm.
namespace {
// Atomic because operator new may be called from more than one thread. The absolute value means
// little, since the test framework allocates too; a test has to compare two readings.
std::atomic<long> allocations{0};

// malloc(0) may return null, which the callers would take for exhausted memory, so a request for
// zero bytes becomes a request for one.
void* counted_allocation(std::size_t size) noexcept {
  ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

// Ordinary operator new must not return null, so a failed malloc turns into bad_alloc here.
void* operator new(std::size_t size) {
  if (void* p = counted_allocation(size)) {
    return p;
  }
  throw std::bad_alloc();
}
// Forwards to the scalar form, so an array allocation is counted once and throws in the same way.
void* operator new[](std::size_t size) { return ::operator new(size); }
// The nothrow forms hand the null straight back to the caller instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_allocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_allocation(size); }
// The replacements pair operator new with malloc and operator delete with free,
// which GCC cannot see through.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
// The sized forms ignore the size, because free needs just the pointer. Every replaced operator
// new above takes its memory from malloc, so free is the matching release for each form.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace ratiolab {
namespace {

// An absolute tolerance. Doubles between 2 and 4 lie about 4.4e-16 apart, so near a ratio of e
// this allows roughly twenty rounding steps.
constexpr double kTight = 1e-14;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kEps = 1e-6;  // the tolerance the constructions use

// Computed with std::exp rather than written as a literal, so that expectations compared with
// exact equality start from the same rounded value as an evaluated e^1.
const double e = std::exp(1.0);

// Messages are compared in full, so the trailing newline here is part of the expectation.
const std::string kBoundsMessage = "Could not add interval because of bounds\n";
const std::string kEmptyMessage = "Interval list is empty, cannot compute inital cost";
const std::string kRatioBoundsMessage = "argument of Sequence::compute_ratio not in the sequence bound";
const std::string kGenerateBoundsMessage = "generate_ratio argument out of sequence bounds";

// Rebuilds the text that libstdc++ puts in the out_of_range raised by vector::at, so the tests
// using it depend on that library's wording.
std::string range_message(std::size_t index, std::size_t size) {
  return "vector::_M_range_check: __n (which is " + std::to_string(index) +
         ") >= this->size() (which is " + std::to_string(size) + ")";
}

// The message of the error of type Error raised by f; other errors propagate.
template <class Error, class F>
std::string message_of(F&& f) {
  // When f returns normally, the placeholder text is compared with the expected message, and the
  // failure then shows that nothing was raised. Error has to be named by the caller, while F is
  // deduced.
  try {
    f();
  } catch (const Error& error) {
    return error.what();
  }
  return "(nothing raised)";
}

// Goes through add_interval, so a list whose next lower end lies below the previous upper end
// throws here instead of yielding a sequence.
Sequence built(const std::vector<Interval>& list) {
  Sequence s;
  for (const Interval& iv : list) {
    s.add_interval(iv);
  }
  return s;
}

// Ratio e^2 / ((e - 1) e^x) on (0, 1], e^3 / ((e - 1) e^x) on (1, 2],
// e / (e - 1) at each bid.
Sequence point_bids() { return built({Interval(0), Interval(1), Interval(2)}); }

// Ratio e at every target of [0, 1].
Sequence touching() { return built({Interval(0, 1), Interval(1, 2)}); }

// Randomized bids with gaps between them.
Sequence separated() {
  // The gaps are 0.5 to 1, 1.7 to 2.5, 3 to 3.2 and 4 to 4.5. The upper bound is 4.5, the lower
  // end of the last interval, not 4.6, which is why the search cases below stop at 4.5.
  return built({Interval(0, 0.5), Interval(1, 1.7), Interval(2.5, 3), Interval(3.2, 4),
                Interval(4.5, 4.6)});
}

// Relies on default stream formatting, so numbers appear with six significant digits.
std::string printed(const Sequence& s) {
  std::ostringstream out;
  out << s;
  return out.str();
}

// The size check is an ASSERT because the loop indexes both lists. It leaves just this helper, so
// a calling test continues with its own checks afterwards. Ends are compared exactly, without a
// tolerance.
void expect_same_intervals(const Sequence& actual, const std::vector<Interval>& expected) {
  ASSERT_EQ(actual.intervals.size(), expected.size());
  EXPECT_EQ(actual.count, static_cast<int>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual.intervals[i].lower, expected[i].lower) << "interval " << i;
    EXPECT_EQ(actual.intervals[i].upper, expected[i].upper) << "interval " << i;
    EXPECT_EQ(actual.intervals[i].deterministic, expected[i].deterministic) << "interval " << i;
  }
}

// ---- building ----

TEST(SequenceBuilding, StartsWithUnsetBoundsAndNeutralExtremes) {
  // The neutral extremes suit the later folding: robustness takes larger values, so it starts at
  // 0, and consistency takes smaller ones, so it starts at a large number.
  const Sequence s;
  EXPECT_TRUE(std::isnan(s.lower_bound));
  EXPECT_TRUE(std::isnan(s.upper_bound));
  EXPECT_TRUE(std::isnan(s.initial_cost));
  EXPECT_EQ(s.count, 0);
  EXPECT_EQ(s.consistency, 1000000);
  EXPECT_EQ(s.robustness, 0);
  EXPECT_FALSE(s.cumulative_ready);
  EXPECT_FALSE(s.initial_cost_ready);
}

// The upper bound is the lower end of the last interval, so after adding [0, 1] alone both bounds
// are 0. Evaluating a target x needs an interval starting at or above x, and the last lower end is
// the largest x for which one exists.
TEST(SequenceBuilding, AddIntervalTakesTheBoundsFromTheLowerEnds) {
  Sequence s;
  s.add_interval(Interval(0, 1));
  EXPECT_EQ(s.lower_bound, 0);
  EXPECT_EQ(s.upper_bound, 0);
  EXPECT_EQ(s.count, 1);
  s.add_interval(Interval(1, 1));  // touching is allowed
  EXPECT_EQ(s.lower_bound, 0);
  EXPECT_EQ(s.upper_bound, 1);
  expect_same_intervals(s, {Interval(0, 1), Interval(1)});
}

// The last interval is [1, 2], so 1.5 and 0.5 both start before its upper end. A NaN lower end
// must be refused too, although comparing it with 2 is false in either direction.
TEST(SequenceBuilding, AddIntervalRefusesAnOverlapAndKeepsTheSequence) {
  Sequence s = touching();
  s.compute_ratio(0.5);  // fills both caches
  for (const Interval& overlapping : {Interval(1.5, 3), Interval(kNaN, 3), Interval(0.5, 2)}) {
    EXPECT_EQ(message_of<std::invalid_argument>([&] { s.add_interval(overlapping); }), kBoundsMessage);
  }
  expect_same_intervals(s, {Interval(0, 1), Interval(1, 2)});
  EXPECT_EQ(s.lower_bound, 0);
  EXPECT_EQ(s.upper_bound, 1);
  EXPECT_FALSE(s.cumulative_ready) << "cleared before the bounds test";
  EXPECT_TRUE(s.initial_cost_ready);
}

// The last interval [1, 3] has width 2, so the new one is [3, 5]. A point bid has width 0, so
// extending [1], [2] adds a second bid at 2 and leaves the upper bound where it was.
TEST(SequenceBuilding, ExtendRightRepeatsTheLastWidthTouchingIt) {
  Sequence s = built({Interval(0, 1), Interval(1, 3)});
  s.extend_right();
  expect_same_intervals(s, {Interval(0, 1), Interval(1, 3), Interval(3, 5)});
  EXPECT_EQ(s.upper_bound, 3);

  Sequence points = built({Interval(1), Interval(2)});
  points.extend_right();
  expect_same_intervals(points, {Interval(1), Interval(2), Interval(2)});
  EXPECT_EQ(points.upper_bound, 2);
}

// With [0, 1] and [2, 3] the gap is 1, so the new upper end is 0 - 1 = -1, and the width 1 puts
// the lower end at -2. Unlike extend_right, the gap is repeated as well as the width.
TEST(SequenceBuilding, ExtendLeftRepeatsTheFirstWidthAndGap) {
  struct Case {
    std::vector<Interval> before;
    Interval added;
  };
  const Case cases[] = {
      {{Interval(2, 3)}, Interval(1, 2)},                   // one interval: same width, touching
      {{Interval(0, 1), Interval(2, 3)}, Interval(-2, -1)},  // width 1, gap 1
      {{Interval(1), Interval(2)}, Interval(0)},             // point bids: 2 l0 - l1
  };
  for (const Case& c : cases) {
    Sequence s = built(c.before);
    // The flags are set by hand, without filling the caches, so that the checks below show
    // extend_left clearing both. A new first interval changes the initial cost as well as the
    // running totals.
    s.cumulative_ready = true;
    s.initial_cost_ready = true;
    const double upper_bound = s.upper_bound;
    s.extend_left();
    std::vector<Interval> expected{c.added};
    expected.insert(expected.end(), c.before.begin(), c.before.end());
    expect_same_intervals(s, expected);
    EXPECT_EQ(s.lower_bound, c.added.lower);
    EXPECT_EQ(s.upper_bound, upper_bound);
    EXPECT_FALSE(s.cumulative_ready);
    EXPECT_FALSE(s.initial_cost_ready);
  }
}

// The flags are cleared before the missing first interval is read, so they end up false even
// though the call throws. The list and the count stay as they were.
TEST(SequenceBuilding, GrowingAnEmptySequenceIsAnIndexError) {
  Sequence s;
  s.cumulative_ready = true;
  s.initial_cost_ready = true;
  EXPECT_THROW(s.extend_left(), std::out_of_range);
  EXPECT_FALSE(s.cumulative_ready);
  EXPECT_FALSE(s.initial_cost_ready);
  EXPECT_THROW(s.extend_right(), std::out_of_range);
  EXPECT_TRUE(s.intervals.empty());
  EXPECT_EQ(s.count, 0);
}

// The constructor accepts [2, 3] followed by [0, 1] and ends with a lower bound of 2 above an
// upper bound of 0. Copying that list applies the add_interval test, where 0 lies below 3, so copy
// throws. An empty list leaves the bounds NaN.
TEST(SequenceBuilding, ListConstructorTakesTheEndsAsBoundsWithoutTestingTheOrder) {
  Sequence ordered({Interval(0, 1), Interval(1, 2)});
  EXPECT_EQ(ordered.count, 2);
  EXPECT_EQ(ordered.lower_bound, 0);
  EXPECT_EQ(ordered.upper_bound, 1);
  EXPECT_EQ(ordered.compute_ratio(0.5), touching().compute_ratio(0.5));

  const Sequence reversed({Interval(2, 3), Interval(0, 1)});
  EXPECT_EQ(reversed.count, 2);
  EXPECT_EQ(reversed.lower_bound, 2);
  EXPECT_EQ(reversed.upper_bound, 0);
  EXPECT_EQ(message_of<std::invalid_argument>([&] { reversed.copy(); }), kBoundsMessage);

  const Sequence empty(std::vector<Interval>{});
  EXPECT_TRUE(std::isnan(empty.lower_bound));
  EXPECT_TRUE(std::isnan(empty.upper_bound));
}

// The source is given warm caches, changed extremes and pending ranges first, so a member wrongly
// carried over would show up in the copy.
TEST(SequenceBuilding, CopyKeepsTheIntervalsAndResetsEverythingElse) {
  Sequence s = point_bids();
  s.compute_ratio(0.5);
  s.robustness = 3;
  s.consistency = 1.5;
  s.robustness_ranges.push_back({Interval(0, 1), true});
  s.consistency_ranges.push_back({Interval(1, 2), true});

  const Sequence fresh = s.copy();
  expect_same_intervals(fresh, {Interval(0), Interval(1), Interval(2)});
  EXPECT_EQ(fresh.lower_bound, 0);
  EXPECT_EQ(fresh.upper_bound, 2);
  EXPECT_EQ(fresh.robustness, 0);
  EXPECT_EQ(fresh.consistency, 1000000);
  EXPECT_TRUE(fresh.robustness_ranges.empty());
  EXPECT_TRUE(fresh.consistency_ranges.empty());
  EXPECT_TRUE(fresh.cumulative_costs.empty());
  EXPECT_FALSE(fresh.cumulative_ready);
  EXPECT_FALSE(fresh.initial_cost_ready);
  EXPECT_EQ(s.robustness, 3) << "the source is not changed";
  EXPECT_EQ(s.robustness_ranges.size(), 1u);
}

// Six significant digits switch to exponent form for 0.00001 and 1000000, and a point bid prints
// its single value as both ends.
TEST(SequenceBuilding, PrintsOneBracketedLinePerInterval) {
  EXPECT_EQ(printed(built({Interval(0, 1), Interval(1, 2.5)})), "[ 0 - 1 ]\n[ 1 - 2.5 ]\n");
  EXPECT_EQ(printed(built({Interval(0.00001), Interval(1000000)})),
            "[ 1e-05 - 1e-05 ]\n[ 1e+06 - 1e+06 ]\n");
  EXPECT_EQ(printed(Sequence()), "");
}

// ---- ratio ----

TEST(SequenceRatio, PointBidsAtZeroOneAndTwo) {
  // At target 0 the cost is the initial 1 / (e - 1) plus the first bid 1, which is e / (e - 1),
  // about 1.58. Just above 0 the bid at 1 is paid as well, and the ratio jumps to about 4.30. It
  // then falls back to 1.58 at target 1.
  Sequence s = point_bids();
  const double at_bid = e / (e - 1);
  EXPECT_NEAR(s.compute_ratio(0), at_bid, kTight);
  // The initial cost is 1 / (e^gap - 1) times the cost of the first bid, with gap 1 and cost 1. It
  // is written in that order because the comparison is exact.
  EXPECT_EQ(s.initial_cost, (1 / (e - 1)) * 1);
  EXPECT_EQ(s.cumulative_costs, (std::vector<double>{1, 1 + e, 1 + e + std::exp(2.0)}));
  EXPECT_NEAR(s.compute_ratio(1), at_bid, kTight);
  EXPECT_NEAR(s.compute_ratio(2), at_bid, kTight);

  struct Case {
    double x, expected;
  };
  const Case between[] = {
      {1e-9, e * e / ((e - 1) * std::exp(1e-9))},  // just above 0: near e^2 / (e - 1)
      {0.25, e * e / ((e - 1) * std::exp(0.25))},
      {1 + 1e-9, std::exp(3.0) / ((e - 1) * std::exp(1 + 1e-9))},
      {1.5, std::exp(3.0) / ((e - 1) * std::exp(1.5))},
  };
  for (const Case& c : between) {
    EXPECT_NEAR(s.compute_ratio(c.x), c.expected, kTight) << "x = " << c.x;
  }
  // The bounds have no tolerance: a target 1e-12 outside is refused just as infinity is.
  for (const double outside : {-1e-12, 2 + 1e-12, -kInf, kInf}) {
    EXPECT_EQ(message_of<std::invalid_argument>([&] { s.compute_ratio(outside); }), kRatioBoundsMessage);
  }
}

// At target 0 the initial cost 1 plus the first interval's cost e - 1 gives e, divided by e^0. For
// larger targets the part of the second interval that is added grows in step with e^x, so the
// ratio stays level.
TEST(SequenceRatio, TouchingRandomizedIntervalsHaveRatioE) {
  Sequence s = touching();
  for (int step = 0; step <= 10; ++step) {
    const double x = step / 10.0;
    EXPECT_NEAR(s.compute_ratio(x), e, kTight) << "x = " << x;
  }
  EXPECT_NEAR(s.initial_cost, 1, kTight);
}

TEST(SequenceRatio, EmptySequenceIsRefusedBeforeAnythingIsComputed) {
  Sequence s;
  EXPECT_THROW(s.compute_ratio(0), std::invalid_argument);
  EXPECT_FALSE(s.cumulative_ready);
  EXPECT_TRUE(s.cumulative_costs.empty());
  EXPECT_THROW(s.compute_initial_cost(), std::invalid_argument);
  EXPECT_FALSE(s.initial_cost_ready);
}

// Both bounds equal the one lower end, so that is the sole target passing the bounds test, and it
// fails afterwards because there is no interval at index 1. A target 0.5 higher already fails the
// bounds test.
TEST(SequenceRatio, ASingleIntervalHasNoRatio) {
  for (const Interval& only : {Interval(0, 1), Interval(3)}) {
    Sequence s = built({only});
    EXPECT_THROW(s.compute_ratio(only.lower), std::out_of_range);
    EXPECT_EQ(message_of<std::invalid_argument>([&] { s.compute_ratio(only.lower + 0.5); }),
              kRatioBoundsMessage);
    EXPECT_TRUE(s.cumulative_ready) << "caches filled before the bounds test stay filled";
  }
}

TEST(SequenceRatio, CachesAreRefilledOnlyWhenMarkedStale) {
  Sequence s = point_bids();
  s.compute_ratio(0.5);
  // No real initial cost can be negative, so finding this value again shows that the cache was
  // reused, and losing it shows a recomputation.
  constexpr double kPoisoned = -7;
  s.initial_cost = kPoisoned;

  // Appending to a list of two or more leaves the first interval and its gap to the second
  // unchanged, and these are what the initial cost depends on. The running totals need one more
  // entry, so their flag alone is cleared.
  s.add_interval(Interval(3));
  EXPECT_FALSE(s.cumulative_ready);
  EXPECT_TRUE(s.initial_cost_ready);
  s.compute_ratio(0.5);
  EXPECT_EQ(s.cumulative_costs.size(), 4u) << "running totals rebuilt";
  EXPECT_EQ(s.initial_cost, kPoisoned) << "initial cost kept after add_interval";

  // The new first bid is 2 * 0 - 1 = -1, so the totals now start at e^-1 and the initial cost has
  // to be computed afresh, which removes the planted value.
  s.extend_left();
  s.compute_ratio(0.5);
  EXPECT_EQ(s.cumulative_costs.size(), 5u);
  EXPECT_EQ(s.cumulative_costs[0], std::exp(-1.0));
  EXPECT_EQ(s.initial_cost, (1 / (e - 1)) * std::exp(-1.0)) << "initial cost rebuilt after extend_left";
}

// A gap of 0 makes e^gap - 1 equal 0, so the initial cost is 1 / 0, infinity in floating point. It
// is part of the cost at each target, so the ratio is infinite as well, without an error.
TEST(SequenceRatio, CoincidingFirstBidsMakeEveryRatioInfinite) {
  Sequence s = built({Interval(0), Interval(0, 1), Interval(1, 2)});
  EXPECT_EQ(s.compute_ratio(0.5), kInf);
  EXPECT_EQ(s.initial_cost, kInf);
}

// The ratio exactly as defined, from scratch: running totals, initial cost,
// scan, and every exponential of the cost formulas evaluated as written.
using ratiolab::testing::plain_integral;

// The cost of passing a whole interval: the bid itself for a point bid, otherwise the integral
// over the full parameter range from 0 to 1.
double plain_total_cost(const Interval& iv) {
  return iv.deterministic ? std::exp(iv.lower) : plain_integral(iv, 0, 1);
}

// Reference for compute_ratio with no caches and no bounds test; it needs at least two intervals
// and a target not above the last lower end, since at() throws otherwise. The order and grouping
// of the operations matter, because results are compared bit for bit.
double plain_ratio(const std::vector<Interval>& intervals, double x) {
  std::vector<double> cumulative{plain_total_cost(intervals.at(0))};
  for (std::size_t i = 1; i < intervals.size(); ++i) {
    cumulative.push_back(cumulative[i - 1] + plain_total_cost(intervals[i]));
  }
  const Interval& first = intervals.at(0);
  const double gap = intervals.size() <= 1 ? first.upper - first.lower : intervals[1].lower - first.lower;
  const double initial = (1 / (std::exp(gap) - 1)) * plain_total_cost(first);
  std::size_t i = 1;
  // Finds the first interval from index 1 on whose lower end is at or above x. For bids 0, 1, 2
  // and x = 1.5 it stops at i = 2, so bid 1 is the current one and bid 2 the next. A target equal
  // to a lower end stops at that interval.
  while (x > intervals.at(i).lower) {
    ++i;
  }
  const Interval& current = intervals[i - 1];
  double s = 0;
  // s is the share of the current interval lying below x, and it sets how much of the next
  // interval is charged. For [0, 1] and x = 0.25 it is 0.25. For a point bid it is 1 once x is
  // past the bid and 0 at the bid itself.
  if (current.deterministic) {
    s = current.lower < x ? 1.0 : 0.0;
  } else {
    s = current.upper < x ? 1.0 : (x - current.lower) / (current.upper - current.lower);
  }
  const double C = initial + cumulative.at(i - 1);
  const double I = plain_integral(intervals[i], 0, s);
  return (C + I) / std::exp(x);
}

// Comparing bit patterns tells 0 from -0 and lets a NaN match an identical NaN, neither of which
// == on doubles does.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

TEST(SequenceRatio, WarmEvaluationMatchesThePlainFormulaBitForBit) {
  // Sequences grown by every building operation, so that the kept e^lower
  // values are refilled the way the running totals are.
  Sequence grown = separated();
  // Evaluating between the building steps makes the caches warm before each change, so a missed
  // invalidation would leave stale values in the next result.
  grown.compute_ratio(1);
  grown.extend_right();
  grown.compute_ratio(1);
  grown.extend_left();
  grown.compute_ratio(1);
  grown.add_interval(Interval(7, 7));
  // Covers negative ends, a point bid on the start of a randomized interval, and a width of 1e-9,
  // where the division by the width is most sensitive to rounding.
  Sequence mixed = built({Interval(-2.5), Interval(-1, -0.25), Interval(0.5), Interval(0.5, 3),
                          Interval(3.125), Interval(4, 4 + 1e-9), Interval(6, 6)});
  // [2, 1.5] has its upper end below its lower end. The next interval may then start at 1.75,
  // because add_interval compares it with 1.5, so the lower ends are not in ascending order.
  Sequence reversed = built({Interval(0, 1), Interval(2, 1.5), Interval(1.75, 3), Interval(3.5)});
  // e^-700 and e^700 lie close to the limits of double, where a rearranged formula could overflow
  // or lose its small terms.
  Sequence wide = built({Interval(-700, -690), Interval(-600, 300), Interval(650, 700)});
  Sequence coinciding = built({Interval(0), Interval(0, 1), Interval(1, 2)});
  Sequence (*makers[])() = {point_bids, touching, separated};

  std::vector<Sequence> sequences = {grown, mixed, reversed, wide, coinciding};
  for (Sequence (*make)() : makers) {
    sequences.push_back(make());
  }
  for (Sequence& s : sequences) {
    // Every bid's ends, the points next to them, and a grid between the bounds.
    std::vector<double> targets;
    for (const Interval& iv : s.intervals) {
      for (const double end : {iv.lower, iv.upper}) {
        // The ratio can jump just above a lower end, so the neighbouring doubles on both sides
        // test that the right interval is chosen on each side of the jump.
        targets.push_back(end);
        targets.push_back(std::nextafter(end, -kInf));
        targets.push_back(std::nextafter(end, kInf));
      }
    }
    for (int k = 0; k <= 64; ++k) {
      targets.push_back(s.lower_bound + (s.upper_bound - s.lower_bound) * k / 64);
    }
    for (const double x : targets) {
      // Neighbours just below the lower bound and upper ends past the upper bound are produced
      // above as well; compute_ratio would throw for them.
      if (!(s.lower_bound <= x && x <= s.upper_bound)) {
        continue;
      }
      EXPECT_EQ(bits(s.compute_ratio(x)), bits(plain_ratio(s.intervals, x)))
          << "x = " << x << " on\n" << s;
    }
  }
}

// ---- ratio curve ----

std::vector<double> xs(const Plot& plot) {
  std::vector<double> result;
  for (const auto& point : plot.points) {
    result.push_back(point.first);
  }
  return result;
}

// A step of 0.25 is exact in binary, so the samples land on 1. With 0.3 the sample after the third
// step would be about 1.2, past the end, so the last point is set to 1 itself and the final
// spacing is shorter than the step.
TEST(SequenceCurve, SamplesByAnAccumulatedStepAndEndsExactlyAtTo) {
  Sequence s = touching();
  const Plot quarters = s.generate_ratio(0.25, 0, 1);
  EXPECT_EQ(xs(quarters), (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
  EXPECT_EQ(quarters.count, 5);

  const Plot tenths = s.generate_ratio(0.3, 0, 1);
  // Adding 0.3 three times gives a double slightly below 0.9. The assertion confirms this, so the
  // test really separates repeated addition from multiplying the step by an index.
  const double third_step = 0.3 + 0.3 + 0.3;
  ASSERT_LT(third_step, 0.9);
  EXPECT_EQ(xs(tenths), (std::vector<double>{0, 0.3, 0.3 + 0.3, third_step, 1}));
  for (const auto& [x, y] : tenths.points) {
    EXPECT_EQ(y, s.compute_ratio(x)) << "x = " << x;
  }
}

TEST(SequenceCurve, FromAtOrAboveToGivesTheSinglePointAtTo) {
  Sequence s = point_bids();
  for (const auto& [from, to] : {std::pair{0.5, 0.5}, std::pair{1.8, 0.3}}) {
    const Plot plot = s.generate_ratio(0.25, from, to);
    ASSERT_EQ(plot.count, 1);
    EXPECT_EQ(plot.get(0), std::make_pair(to, s.compute_ratio(to)));
  }
  EXPECT_EQ(s.generate_ratio(kNaN, 1, 1).count, 1) << "the step is not used";
}

// The allowed targets are 0 to 1, so one case fails at the start and the other at the end. The
// flag still being false shows that the refusal came before the caches were filled.
TEST(SequenceCurve, RefusesEndsOutsideTheBoundsBeforeEvaluating) {
  Sequence s = touching();
  for (const auto& [from, to] : {std::pair{-0.1, 1.0}, std::pair{0.0, 1.5}}) {
    EXPECT_EQ(message_of<std::invalid_argument>([&] { s.generate_ratio(0.25, from, to); }),
              kGenerateBoundsMessage);
  }
  EXPECT_FALSE(s.cumulative_ready);
}

TEST(SequenceCurve, RefusesAStepThatWouldNotMoveX) {
  constexpr double kHalfSpacingAtHalf = 0x1p-54;  // half the spacing of doubles in [0.5, 1)
  struct Case {
    double step, from, to;
  };
  const Case cases[] = {
      {0, 0, 1},
      {-0.25, 0, 1},
      {kNaN, 0, 1},
      {1e-20, 0, 1},                    // moves 0, but not x near 1
      {1e-17, 0.5, 1},                  // too small from the start
      {-1e-20, -1, 1},
  };
  for (const Case& c : cases) {
    // The bounds run from -1 to 1, which puts both ends of every case in range, so the step is the
    // only ground for refusal.
    Sequence s = built({Interval(-1, 0), Interval(0, 1), Interval(1, 2)});
    const std::string message =
        message_of<std::invalid_argument>([&] { s.generate_ratio(c.step, c.from, c.to); });
    EXPECT_NE(message.find("generate_ratio step"), std::string::npos) << "step " << c.step;
    EXPECT_FALSE(s.cumulative_ready) << "refused before evaluating, step " << c.step;
  }
  // Both ends move, but a rounding tie leaves an inner sample in place.
  Sequence s = touching();
  // g is the spacing of doubles in [0.5, 1), so the step is half of it and each addition is a tie
  // rounded to the even neighbour. From 0.5 + g the sum rounds up to 0.5 + 2g, and from there it
  // rounds back to the same value, so sampling would stall.
  const double g = 0x1p-53;
  EXPECT_NE(message_of<std::invalid_argument>(
                [&] { s.generate_ratio(kHalfSpacingAtHalf, 0.5 + g, 0.5 + 4 * g); })
                .find("generate_ratio step"),
            std::string::npos);
  EXPECT_FALSE(s.cumulative_ready) << "a tie anywhere in the range is refused before evaluating";
}

TEST(SequenceCurve, DisplaySamplesTheWholeRangeSilently) {
  Sequence s = point_bids();
  std::ostringstream out, err;
  // The stream buffers are swapped back before the local streams go out of scope, since cout and
  // cerr would otherwise keep pointing at destroyed buffers.
  std::streambuf* old_out = std::cout.rdbuf(out.rdbuf());
  std::streambuf* old_err = std::cerr.rdbuf(err.rdbuf());
  s.display(0.1);
  std::cout.rdbuf(old_out);
  std::cerr.rdbuf(old_err);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "");
  EXPECT_TRUE(s.cumulative_ready);
  EXPECT_TRUE(s.initial_cost_ready);
  EXPECT_THROW(s.display(0), std::invalid_argument);
}

// ---- searches ----

// The searches as first defined, recursively; the loops must match them bit for bit.
double recursive_minimum(Sequence& s, double a, double b, double eps, bool try_upper_end) {
  // Halves the range by the local slope: if the ratio rises from mid to mid + eps the left half is
  // kept, otherwise the right one, ties included. Once the range is narrower than 2 * eps, its
  // midpoint is evaluated, so the result belongs to a point inside the range and not to its end.
  const double mid = (a + b) * 0.5;
  if (2 * eps > b - a) {
    return s.compute_ratio(mid);
  }
  // Tested on the full range alone, as both recursive calls pass false. If the ratio still falls
  // from b - eps to b, the value at b is returned exactly, where halving would merely come close
  // to it.
  if (try_upper_end) {
    const double at_b = s.compute_ratio(b);
    if (at_b - s.compute_ratio(b - eps) < 0) {
      return s.compute_ratio(b);
    }
  }
  const double at_mid = s.compute_ratio(mid);
  if (s.compute_ratio(mid + eps) > at_mid) {
    return recursive_minimum(s, a, mid, eps, false);
  }
  return recursive_minimum(s, mid, b, eps, false);
}

// Drops an outer third in each round: the upper third when the ratio at m1 is strictly larger than
// at m2, otherwise the lower third. A range of length 1 therefore shrinks to 2/3, then 4/9, until
// it is narrower than 2 * eps.
double recursive_maximum(Sequence& s, double a, double b, double eps) {
  if (2 * eps > b - a) {
    return s.compute_ratio((a + b) * 0.5);
  }
  // The additions and the single division are grouped as the loop must group them; an equal
  // formula such as a + (b - a) / 3 can round differently and break the exact match.
  const double m1 = ((a + a) + b) / 3;
  const double m2 = ((b + b) + a) / 3;
  const double at_m1 = s.compute_ratio(m1);
  if (at_m1 > s.compute_ratio(m2)) {
    return recursive_maximum(s, a, m2, eps);
  }
  return recursive_maximum(s, m1, b, eps);
}

// The ranges of width 1.5e-6 with eps 1e-6, and of width 0.5 with eps 10, end at once at the
// midpoint. Ranges reaching past a sequence's upper bound are skipped, because evaluating there
// throws.
TEST(SequenceSearch, LoopsMatchTheRecursiveSearchesBitForBit) {
  struct Case {
    double a, b, eps;
  };
  const Case cases[] = {
      {0, 1, kEps}, {0.5, 1, kEps}, {0.5, 2, kEps}, {0, 4.5, 1e-9},
      {1.7, 2.5, 1e-3}, {3, 4.5, 0.1}, {0.2, 0.2 + 1.5e-6, kEps}, {4, 4.5, 10},
  };
  for (Sequence (*make)() : {point_bids, separated}) {
    Sequence s = make();
    for (const Case& c : cases) {
      if (c.b > s.upper_bound) {
        continue;
      }
      for (const bool try_upper_end : {true, false}) {
        EXPECT_EQ(s.find_minimum(c.a, c.b, c.eps, try_upper_end),
                  recursive_minimum(s, c.a, c.b, c.eps, try_upper_end))
            << "[" << c.a << ", " << c.b << "] eps " << c.eps << " upper end " << try_upper_end;
      }
      EXPECT_EQ(s.find_maximum(c.a, c.b, c.eps, true), recursive_maximum(s, c.a, c.b, c.eps))
          << "[" << c.a << ", " << c.b << "] eps " << c.eps;
    }
  }
}

// The ratio falls all the way from 0.5 to 1, so the end test returns the value at 1 itself.
// Without it the search closes in on 1 and evaluates a midpoint less than eps below, which gives a
// slightly larger ratio.
TEST(SequenceSearch, FindMinimumFindsTheUpperEndWithOrWithoutTheTest) {
  Sequence s = point_bids();
  const double at_one = s.compute_ratio(1);
  EXPECT_EQ(s.find_minimum(0.5, 1, kEps, true), at_one);
  const double converged = s.find_minimum(0.5, 1, kEps, false);
  EXPECT_GT(converged, at_one);
  EXPECT_LE(converged, s.compute_ratio(1 - 2 * kEps));
}

// The ratio approaches e^2 / (e - 1), about 4.30, as x falls towards 0, yet at 0 it is about 1.58.
// The final midpoint lies above 0, so the result stays just under the supremum. In the same way a
// search from 0.5 misses the value at 0.5 by a little.
TEST(SequenceSearch, FindMaximumApproachesTheSupremumWithoutReachingIt) {
  Sequence s = point_bids();
  const double supremum = e * e / (e - 1);
  const double near_zero = s.find_maximum(0, 1, kEps, false);
  EXPECT_LT(near_zero, supremum);
  EXPECT_GT(near_zero, s.compute_ratio(2 * kEps));

  const double at_half = s.compute_ratio(0.5);
  const double near_half = s.find_maximum(0.5, 1, kEps, false);
  EXPECT_LT(near_half, at_half);
  EXPECT_GE(near_half, s.compute_ratio(0.5 + kEps));
}

// On a level ratio rounding noise decides which part is kept, so the final point is arbitrary and
// just the value can be checked.
TEST(SequenceSearch, FlatRatioGivesEForBothSearches) {
  Sequence s = touching();
  EXPECT_NEAR(s.find_minimum(0, 1, kEps, true), e, kTight);
  EXPECT_NEAR(s.find_minimum(0, 1, kEps, false), e, kTight);
  EXPECT_NEAR(s.find_maximum(0, 1, kEps, false), e, kTight);
}

// The width is 1.5 eps, below the 2 eps limit, so neither the upper end test nor a narrowing step
// runs, and both searches return the same value.
TEST(SequenceSearch, ARangeNarrowerThanTwoEpsIsEvaluatedAtItsMidpoint) {
  Sequence s = point_bids();
  const double a = 0.3;
  const double b = 0.3 + 1.5 * kEps;
  const double at_mid = s.compute_ratio((a + b) * 0.5);
  EXPECT_EQ(s.find_minimum(a, b, kEps, true), at_mid);
  EXPECT_EQ(s.find_maximum(a, b, kEps, false), at_mid);
}

// With an eps of 0 the stopping test 2 * eps > b - a would not hold even for an empty range. NaN
// fails each comparison, so it has to be refused by requiring eps > 0, not by looking for eps <=
// 0.
TEST(SequenceSearch, RefusesAnEpsThatIsNotStrictlyPositive) {
  Sequence s = point_bids();
  for (const double eps : {0.0, -kEps, kNaN, -kInf}) {
    EXPECT_EQ(message_of<std::invalid_argument>([&] { s.find_minimum(0, 1, eps, true); }),
              "find_minimum needs a strictly positive eps");
    EXPECT_EQ(message_of<std::invalid_argument>([&] { s.find_maximum(0, 1, eps, true); }),
              "find_maximum needs a strictly positive eps");
  }
}

// Neighbouring doubles just below 1 are about 1.1e-16 apart, so a range there cannot shrink below
// 2e-300 without becoming empty. The searches must therefore also stop when narrowing no longer
// changes the range. For NaN ends the test asks just that the calls return.
TEST(SequenceSearch, EndsWhenTheRangeCanNoLongerShrink) {
  Sequence s = point_bids();
  struct Case {
    double a, b, eps;
  };
  const double tiny = std::numeric_limits<double>::denorm_min();
  const Case cases[] = {
      {0.5, 1, 1e-300},  // below the spacing of doubles near 1
      {0, 1, tiny},      // converges on 0, down to subnormal spacing
      {kNaN, 1, kEps},
      {0.5, kNaN, kEps},
      {0, 2, kInf},
  };
  for (const Case& c : cases) {
    // With eps 1e-300, mid + eps rounds to mid, so no rise is seen and the right half is kept each
    // time, which leads to the upper end. An infinite eps ends at once, with both searches
    // evaluating the midpoint 1.
    const double minimum = s.find_minimum(c.a, c.b, c.eps, false);
    const double maximum = s.find_maximum(c.a, c.b, c.eps, false);
    if (!std::isnan(c.a) && !std::isnan(c.b)) {
      EXPECT_FALSE(std::isnan(minimum)) << "[" << c.a << ", " << c.b << "] eps " << c.eps;
      EXPECT_LE(minimum, maximum) << "[" << c.a << ", " << c.b << "] eps " << c.eps;
    }
  }
  // Converged onto the upper end from below: the ratio there is about e / (e - 1).
  EXPECT_NEAR(s.find_minimum(0.5, 1, 1e-300, false), e / (e - 1), 1e-12);
}

// ---- robustness and consistency ----

TEST(SequenceExtremes, NoRangesLeaveTheNeutralValues) {
  // Without ranges no ratio is evaluated, so even an empty sequence, for which compute_ratio
  // throws, returns its stored values.
  Sequence s;
  EXPECT_EQ(s.get_robustness(kEps), 0);
  EXPECT_EQ(s.get_consistency(kEps), 1000000);
  s.consistency = 2;
  EXPECT_EQ(s.get_consistency(kEps), 2);
}

TEST(SequenceExtremes, RobustnessKeepsItsRangesAndOnlyAStrictlyLargerValueReplacesIt) {
  Sequence s = point_bids();
  // Both ranges have the same supremum, about 4.30, approached just above 0 and just above 1. The
  // search ends within eps of it, an error of about 4.3e-6, which is why the tolerance below is
  // 1e-5.
  s.robustness_ranges = {{Interval(0, 1), true}, {Interval(1, 2), false}};
  const double first = s.get_robustness(kEps);
  EXPECT_EQ(first, std::max(s.find_maximum(0, 1, kEps, false), s.find_maximum(1, 2, kEps, false)));
  EXPECT_NEAR(first, e * e / (e - 1), 1e-5);
  EXPECT_EQ(s.robustness_ranges.size(), 2u);
  EXPECT_EQ(s.get_robustness(kEps), first);

  // The ranges are still stored and are searched again, but their maximum of about 4.30 does not
  // exceed 10, so the larger stored value stays.
  s.robustness = 10;
  EXPECT_EQ(s.get_robustness(kEps), 10);
  // A NaN extreme never replaces the stored value.
  EXPECT_TRUE(std::isnan(s.check_robustness(kNaN, kNaN, kEps, false)));
  EXPECT_EQ(s.robustness, 10);
}

// In both ranges the ratio falls to the upper end, where it is e / (e - 1), so the upper end flag
// is what makes the exact comparison with the value at 1 possible.
TEST(SequenceExtremes, ConsistencyConsumesItsRanges) {
  Sequence s = point_bids();
  s.consistency_ranges = {{Interval(0.5, 1), true}, {Interval(1.2, 2), true}};
  const double first = s.get_consistency(kEps);
  EXPECT_EQ(first, s.compute_ratio(1));
  EXPECT_TRUE(s.consistency_ranges.empty());
  // 5 is above the minimum of about 1.58, so evaluating the ranges again would replace it. Keeping
  // 5 shows that the list was used up by the first call.
  s.consistency = 5;  // a second call evaluates nothing
  EXPECT_EQ(s.get_consistency(kEps), 5);
}

// The second range ends at 3, past the upper bound 2, and throws after the first has been folded
// in. The list is emptied only after the last range succeeds, so both entries remain.
TEST(SequenceExtremes, AFailingRangeKeepsEarlierUpdatesAndTheList) {
  Sequence s = point_bids();
  s.consistency_ranges = {{Interval(0.5, 1), true}, {Interval(1.5, 3), true}};
  EXPECT_EQ(message_of<std::invalid_argument>([&] { s.get_consistency(kEps); }), kRatioBoundsMessage);
  EXPECT_EQ(s.consistency, s.compute_ratio(1));
  EXPECT_EQ(s.consistency_ranges.size(), 2u);
}

TEST(SequenceExtremes, SingleRangeChecksFoldAndReturnTheirExtreme) {
  Sequence s = point_bids();
  const double maximum = s.check_robustness(0.5, 1, kEps, false);
  EXPECT_EQ(maximum, s.find_maximum(0.5, 1, kEps, false));
  EXPECT_EQ(s.robustness, maximum);
  const double minimum = s.check_consistency(0.5, 1, kEps, true);
  EXPECT_EQ(minimum, s.compute_ratio(1));
  EXPECT_EQ(s.consistency, minimum);
  // The return value is the minimum of this range alone, about 2.88 at 0.4, while the stored
  // consistency keeps the smaller 1.58.
  EXPECT_EQ(s.check_consistency(0.2, 0.4, kEps, true), s.compute_ratio(0.4));
  EXPECT_EQ(s.consistency, minimum) << "a larger minimum leaves it";
  EXPECT_TRUE(s.robustness_ranges.empty());
  EXPECT_TRUE(s.consistency_ranges.empty());
}

TEST(SequenceSearch, CachedExponentialsChangeNoResultBit) {
  // A cache far smaller than the arguments seen, so that entries are replaced
  // all the time, and arguments whose exponentials are special.
  ExponentialCache cache;
  // Zeros of both signs, arguments so small that the result rounds to 1, values on both sides of
  // overflow near 709.78 and of underflow near -745.13, and NaN, which does not compare equal to
  // itself and so cannot be found again by a plain key comparison.
  const double arguments[] = {0,    -0.0, 1,    -1,   1e-300, -1e-300, 709.7, 710, -745.2, -746,
                              kInf, -kInf, kNaN, 0.5,  2.5e-310, 123.456};
  // Later rounds meet entries kept from earlier ones as well as slots overwritten in between, so
  // both a lookup and a replacement have to give the exact value.
  for (int round = 0; round < 3; ++round) {
    for (const double x : arguments) {
      EXPECT_EQ(bits(cache(x)), bits(std::exp(x))) << "e^" << x;
    }
    for (int k = 0; k < 5000; ++k) {
      const double x = -20 + k * 0.0077;
      // An ASSERT, so that a broken cache reports one mismatch instead of thousands.
      ASSERT_EQ(bits(cache(x)), bits(std::exp(x))) << "e^" << x;
    }
  }

  // One cache across searches and sequences, as the tight construction uses it.
  struct Case {
    double a, b, eps;
  };
  const Case cases[] = {{0, 1, kEps}, {0.5, 2, kEps}, {0, 4.5, 1e-9}, {1.7, 2.5, 1e-3}, {3, 4.5, 0.1}};
  // The cache still holds entries from the rounds above and is carried from one sequence to the
  // next. That is valid because e^x depends on x alone, not on the sequence being searched.
  for (Sequence (*make)() : {point_bids, separated, touching}) {
    Sequence plain = make();
    Sequence cached = make();
    for (const Case& c : cases) {
      if (c.b > plain.upper_bound) {
        continue;
      }
      // The second pass repeats the same arguments, so it can read exponentials that the first
      // pass stored.
      for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(bits(cached.find_maximum(c.a, c.b, c.eps, false, cache)),
                  bits(plain.find_maximum(c.a, c.b, c.eps, false)))
            << "[" << c.a << ", " << c.b << "] eps " << c.eps;
        EXPECT_EQ(bits(cached.compute_ratio(c.b, cache)), bits(plain.compute_ratio(c.b)));
      }
    }
  }
}

// ---- cost of evaluation ----

TEST(SequenceEvaluation, WarmRatiosAndSearchesAllocateNothing) {
  Sequence s = separated();
  s.robustness_ranges = {{Interval(0, 1), true}, {Interval(1.7, 2.5), true}};
  s.consistency_ranges = {{Interval(0.5, 1), true}, {Interval(3, 4.5), true}};
  // The first evaluation fills the cached vectors and may allocate; it has to happen before the
  // counter is read.
  s.compute_ratio(0.5);  // warm the caches

  const long before = allocations.load();
  double sink = 0;
  // 0.125 is exact in binary, so the loop reaches 4.5 exactly and evaluates 37 targets without
  // stepping past the upper bound.
  for (double x = 0; x <= 4.5; x += 0.125) {
    sink += s.compute_ratio(x);
  }
  sink += s.find_minimum(0, 4.5, kEps, true);
  sink += s.find_maximum(0, 4.5, kEps, false);
  sink += s.get_robustness(kEps);
  sink += s.get_consistency(kEps);
  // Read before the assertions, because the test framework may allocate while it evaluates them.
  const long after = allocations.load();

  // Covers get_consistency as well, so emptying its list of ranges must not allocate either.
  EXPECT_EQ(after - before, 0);
  EXPECT_TRUE(std::isfinite(sink));
}

// ------------------------------------------------------------- compatibility

// Index errors are the standard library's own range checks, message and all.
TEST(SequenceCompat, IndexErrorsKeepTheStandardRangeCheckMessage) {
  // Both extensions need an existing interval, and on an empty list the message names index 0 of
  // size 0.
  Sequence empty;
  EXPECT_EQ(message_of<std::out_of_range>([&] { empty.extend_left(); }), range_message(0, 0));
  EXPECT_EQ(message_of<std::out_of_range>([&] { empty.extend_right(); }), range_message(0, 0));
  for (const Interval& only : {Interval(0, 1), Interval(3)}) {
    // The target equals the one lower end and passes the bounds test, so the failing access is the
    // next interval, index 1 in a list of size 1.
    Sequence s = built({only});
    EXPECT_EQ(message_of<std::out_of_range>([&] { s.compute_ratio(only.lower); }),
              range_message(1, 1));
  }
}

// The empty sequence's message keeps its spelling ("inital"), which callers match.
TEST(SequenceCompat, EmptySequenceMessageKeepsItsSpelling) {
  // Both entry points must give the same text, so an empty sequence is reported as such and not as
  // a target outside the bounds.
  Sequence s;
  EXPECT_EQ(message_of<std::invalid_argument>([&] { s.compute_ratio(0); }), kEmptyMessage);
  EXPECT_EQ(message_of<std::invalid_argument>([&] { s.compute_initial_cost(); }), kEmptyMessage);
}

}  // namespace
}  // namespace ratiolab
