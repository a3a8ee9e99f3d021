#include "ratiolab/smooth_sequence.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ratiolab/lambert_w.hpp"
#include "ratiolab/legacy/process_end.hpp"
#include "ratiolab/sequence.hpp"
#include "support/silent_death.hpp"

namespace ratiolab {
namespace {

constexpr double kExact = 0;
constexpr double kTight = 1e-12;
// The smooth search stops within its tolerance 1e-11 of the target value.
constexpr double kSearch = 1e-9;
constexpr double kE = 2.718281828459045;  // ybot(kE) = ytop(kE) = 1 exactly
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const std::string kBoundsMessage = "Could not add interval because of bounds\n";
const std::string kInitialRobustnessMessage = "Initial sequence has out of bounds robustness";
const std::string kUnboundedGapMessage =
    "tight_separated_sequence: the gap grows without bound, its test range never exceeds the "
    "robustness bound";

using Bounds = std::vector<std::pair<double, double>>;

void expect_intervals(const Sequence& s, const Bounds& expected, double tolerance) {
  ASSERT_EQ(s.intervals.size(), expected.size());
  EXPECT_EQ(s.count, static_cast<int>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(s.intervals[i].lower, expected[i].first, tolerance) << "interval " << i;
    EXPECT_NEAR(s.intervals[i].upper, expected[i].second, tolerance) << "interval " << i;
  }
}

void expect_ranges(const std::vector<RangeEntry>& ranges, const Bounds& expected,
                   double tolerance) {
  ASSERT_EQ(ranges.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(ranges[i].first.lower, expected[i].first, tolerance) << "range " << i;
    EXPECT_NEAR(ranges[i].first.upper, expected[i].second, tolerance) << "range " << i;
    EXPECT_TRUE(ranges[i].second) << "range " << i;
  }
}

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

void expect_same_interval(const Interval& got, const Interval& want, const std::string& what) {
  EXPECT_EQ(got.deterministic, want.deterministic) << what;
  EXPECT_EQ(bits(got.lower), bits(want.lower)) << what << " lower " << got.lower;
  EXPECT_EQ(bits(got.upper), bits(want.upper)) << what << " upper " << got.upper;
}

void expect_same_ranges(const std::vector<RangeEntry>& got, const std::vector<RangeEntry>& want,
                        const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    expect_same_interval(got[i].first, want[i].first, what + " " + std::to_string(i));
    EXPECT_EQ(got[i].second, want[i].second) << what << " " << i;
  }
}

// Field by field, to the last bit.
void expect_identical(const Sequence& got, const Sequence& want) {
  ASSERT_EQ(got.intervals.size(), want.intervals.size());
  for (std::size_t i = 0; i < got.intervals.size(); ++i) {
    expect_same_interval(got.intervals[i], want.intervals[i], "interval " + std::to_string(i));
  }
  EXPECT_EQ(got.count, want.count);
  EXPECT_EQ(bits(got.consistency), bits(want.consistency));
  EXPECT_EQ(bits(got.robustness), bits(want.robustness));
  expect_same_ranges(got.robustness_ranges, want.robustness_ranges, "robustness range");
  expect_same_ranges(got.consistency_ranges, want.consistency_ranges, "consistency range");
  EXPECT_EQ(bits(got.lower_bound), bits(want.lower_bound));
  EXPECT_EQ(bits(got.upper_bound), bits(want.upper_bound));
  ASSERT_EQ(got.cumulative_costs.size(), want.cumulative_costs.size());
  for (std::size_t i = 0; i < got.cumulative_costs.size(); ++i) {
    EXPECT_EQ(bits(got.cumulative_costs[i]), bits(want.cumulative_costs[i])) << "cost " << i;
  }
  EXPECT_EQ(bits(got.initial_cost), bits(want.initial_cost));
  EXPECT_EQ(got.cumulative_ready, want.cumulative_ready);
  EXPECT_EQ(got.initial_cost_ready, want.initial_cost_ready);
}

// ---------------------------------------------------------------- smooth

TEST(SmoothSequence, FiveContiguousIntervalsShapedByTheTwoWidths) {
  // ybot(3) = 0.66131681132716722, ytop(3) = 1.6153489507841584.
  const double inv_yb = 1.5121345516578425;
  const double inv_yt = 0.61906128673594511;
  const Sequence s = smooth_sequence(3, 0.25, 0.5);
  expect_intervals(s,
                   {{-inv_yb, 0},
                    {0, 0.25},
                    {0.25, 0.75},
                    {0.75, 0.75 + inv_yt},
                    {0.75 + inv_yt, 0.75 + 2 * inv_yt}},
                   kTight);
  EXPECT_NEAR(s.lower_bound, -inv_yb, kTight);
  EXPECT_NEAR(s.upper_bound, 0.75 + inv_yt, kTight);
  EXPECT_EQ(s.robustness, 0);
  EXPECT_EQ(s.consistency, 1000000);
  EXPECT_TRUE(s.robustness_ranges.empty());
  EXPECT_TRUE(s.consistency_ranges.empty());
  for (const Interval& iv : s.intervals) {
    EXPECT_FALSE(iv.deterministic);
  }
}

TEST(SmoothSequence, ZeroWidthsGivePointBids) {
  const Sequence zero_b = smooth_sequence(3, 0, 0.5);
  EXPECT_TRUE(zero_b.intervals[1].deterministic);
  EXPECT_FALSE(zero_b.intervals[2].deterministic);
  const Sequence zero_c = smooth_sequence(3, 0.5, 0);
  EXPECT_FALSE(zero_c.intervals[1].deterministic);
  EXPECT_TRUE(zero_c.intervals[2].deterministic);
  EXPECT_EQ(zero_c.intervals[2].lower, 0.5);
}

TEST(SmoothSequence, NotANumberWidthFailsTheBoundsTest) {
  for (const auto& [b, c] : {std::pair{kNaN, 0.5}, std::pair{0.5, kNaN}}) {
    try {
      smooth_sequence(3, b, c);
      ADD_FAILURE() << "no error for b = " << b << ", c = " << c;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), kBoundsMessage);
    }
  }
}

TEST(BestSmoothSequence, TakesTheSearchOrTheClosedBranchByTheGapOfTheTwoSolutions) {
  struct Case {
    double r;
    double t;            // upper end of the second interval
    double inv_yb;       // 1 / ybot(r)
    double inv_yt;       // 1 / ytop(r), the width of the third interval
    double consistency;  // e^t ytop(r) on the search branch, 1 + ybot(r) on the closed one
    double tolerance;
  };
  const Case cases[] = {
      // ytop(e) - ybot(e) = 0: search, t* = 1.
      {kE, 1, 1, 1, kE, kSearch},
      // ytop(3) - ybot(3) = 0.954: search.
      {3, 0.040268490104159345, 1.5121345516578425, 0.61906128673594511, 1.6817240577142021,
       kSearch},
      // ytop(4) - ybot(4) = 2.33: closed, the second interval is the point bid 0.
      {4, 0, 2.1532923641103496, 0.35740295618138890, 1.4644051205806222, kTight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("r = " + std::to_string(c.r));
    const Sequence s = best_smooth_sequence(c.r, 1e-11);
    const double end = c.t + c.inv_yt;
    expect_intervals(
        s, {{-c.inv_yb, 0}, {0, c.t}, {c.t, end}, {end, end + c.inv_yt}, {end + c.inv_yt, end + 2 * c.inv_yt}},
        c.tolerance);
    EXPECT_EQ(s.robustness, c.r);
    EXPECT_NEAR(s.consistency, c.consistency, c.tolerance);
    EXPECT_EQ(s.intervals[1].deterministic, c.t == 0);
  }
}

TEST(BestSmoothSequence, NonPositiveToleranceOnlyMattersOnTheSearchBranch) {
  for (const double eps : {0.0, -1.0}) {
    EXPECT_NEAR(best_smooth_sequence(4, eps).consistency, 1.4644051205806222, kTight);
    EXPECT_THROW(best_smooth_sequence(3, eps), std::invalid_argument) << eps;
  }
}

// ------------------------------------------------------------- separated

TEST(SeparatedSequence, WorkedExampleThroughBothOverloads) {
  const std::vector<double> U{2, 3};
  const std::vector<double> V{0.25, 0.75};
  const Sequence s = separated_sequence(kE, 1, 0.5, U, V);
  expect_intervals(s,
                   {{-4, -3}, {-2.5, -1.5}, {-1, 0}, {0.25, 2.25}, {3, 6}, {6, 7}, {7, 8}},
                   kExact);
  expect_ranges(s.robustness_ranges, {{-2.5, -1.5}, {0.25, 2.25}, {3, 6}, {6, 7}}, kExact);
  expect_ranges(s.consistency_ranges, {{2.25, 3}}, kExact);
  EXPECT_EQ(s.lower_bound, -4);
  EXPECT_EQ(s.upper_bound, 7);
  EXPECT_EQ(s.robustness, 0);
  EXPECT_EQ(s.consistency, 1000000);

  expect_identical(separated_sequence(kE, {1, 0.5, 2, 3}, V), s);
  // Gaps beyond the last width are ignored.
  expect_identical(separated_sequence(kE, 1, 0.5, U, {0.25, 0.75, 9}), s);
}

TEST(SeparatedSequence, WithoutSeparatedIntervalsThePrefixMeetsTheFinalPair) {
  const double w = 0.61906128673594511;  // 1 / ytop(3)
  const Bounds intervals{{-5, -3.5}, {-3.25, -1.75}, {-1.5, 0}, {0, w}, {w, 2 * w}};
  for (const Sequence& s :
       {separated_sequence(3, 1.5, 0.25, {}, {}), separated_sequence(3, {1.5, 0.25}, {7})}) {
    expect_intervals(s, intervals, kTight);
    expect_ranges(s.robustness_ranges, {{-3.25, -1.75}, {0, w}}, kTight);
    EXPECT_TRUE(s.consistency_ranges.empty());
  }
}

TEST(SeparatedSequence, ZeroPrefixWidthAndGapsGivePointBidsThatTouch) {
  const Sequence s = separated_sequence(kE, 0, 0.5, {1, 2}, {0, 0});
  expect_intervals(s, {{-1, -1}, {-0.5, -0.5}, {0, 0}, {0, 1}, {1, 3}, {3, 4}, {4, 5}},
                   kExact);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(s.intervals[i].deterministic) << i;
  }
  // The consistency range is the zero-width last gap.
  expect_ranges(s.consistency_ranges, {{1, 1}}, kExact);
}

TEST(SeparatedSequence, RefusesWhatCannotBeBuilt) {
  struct Case {
    const char* what;
    std::vector<double> P;  // (a, b, U...)
    std::vector<double> V;
    std::string message;  // empty: an index error (its text is checked in SeparatedSequenceCompat)
  };
  const Case cases[] = {
      {"gaps shorter than widths by one", {1, 0.5, 2, 3}, {0.25}, ""},
      {"no gaps at all", {1, 0.5, 2}, {}, ""},
      {"negative prefix gap", {1, -0.5, 2}, {0.25}, kBoundsMessage},
      {"negative gap", {1, 0.5, 2, 3}, {0.25, -0.5}, kBoundsMessage},
      {"gap not a number", {1, 0.5, 2}, {kNaN}, kBoundsMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> U(c.P.begin() + 2, c.P.end());
    for (int overload = 0; overload < 2; ++overload) {
      try {
        if (overload == 0) {
          separated_sequence(kE, c.P[0], c.P[1], U, c.V);
        } else {
          separated_sequence(kE, c.P, c.V);
        }
        ADD_FAILURE() << "no error, overload " << overload;
      } catch (const std::exception& e) {
        if (c.message.empty()) {
          EXPECT_NE(dynamic_cast<const std::out_of_range*>(&e), nullptr) << e.what();
        } else {
          EXPECT_EQ(e.what(), c.message) << "overload " << overload;
        }
      }
    }
  }
}

TEST(SeparatedSequence, PackedParametersNeedThePrefixWidthAndGap) {
  for (const std::vector<double>& P : {std::vector<double>{}, std::vector<double>{1}}) {
    EXPECT_THROW(separated_sequence(kE, P, {}), std::invalid_argument) << P.size();
  }
}


// --------------------------------------------------------- tight separated

// The construction as first written: every change of a gap rebuilds the whole
// sequence from scratch. The library's construction must give the same
// sequence to the last bit.
Sequence rebuilt_from_scratch(double r, const std::vector<double>& P, double eps) {
  const std::size_t n = P.size() - 2;
  std::vector<double> V(n, 0.0);
  Sequence S = separated_sequence(r, P, V);
  if (S.get_robustness(1e-6) > r) {
    throw std::invalid_argument(kInitialRobustnessMessage);
  }
  double from = -P[0];
  double to = 0;
  for (std::size_t i = 0; i < n; ++i) {
    for (;;) {
      const double M = S.find_maximum(from, to, eps, false);
      if (!(M <= r)) {
        break;
      }
      if (V[i] == 0) {
        V[i] = 1;
      } else {
        if (std::isinf(2 * V[i])) {
          throw std::invalid_argument(kUnboundedGapMessage);
        }
        V[i] = 2 * V[i];
      }
      S = separated_sequence(r, P, V);
    }
    double hi = V[i];
    double lo = hi == 1 ? 0 : 0.5 * hi;
    while (hi - lo > eps) {
      const double mid = (hi + lo) * 0.5;
      if (mid == lo || mid == hi) {
        break;
      }
      V[i] = mid;
      S = separated_sequence(r, P, V);
      const double M = S.find_maximum(from, to, eps, false);
      if (M >= r) {
        hi = mid;
      } else {
        lo = mid;
      }
    }
    V[i] = lo;
    if (i + 1 < n) {
      const double t = to;
      from = t + V[i];
      to = (t + V[i]) + P[i + 2];
    }
  }
  return separated_sequence(r, P, V);
}

// The gaps of a separated sequence with n separated intervals, read back from
// the positions of its intervals.
std::vector<double> gaps_of(const Sequence& s, std::size_t n) {
  std::vector<double> V;
  for (std::size_t i = 0; i < n; ++i) {
    V.push_back(s.intervals[3 + i].lower - s.intervals[2 + i].upper);
  }
  return V;
}

struct TightCase {
  double r;
  std::vector<double> P;
  double eps;
};

std::string describe(const TightCase& c) {
  std::ostringstream text;
  text << "r = " << c.r << ", eps = " << c.eps << ", P =";
  for (const double p : c.P) {
    text << ' ' << p;
  }
  return text.str();
}

TEST(TightSeparatedSequence, MatchesTheRebuildFromScratchToTheLastBit) {
  const double r = std::exp(1.2);
  const double r2 = std::exp(2);
  const TightCase cases[] = {
      {r, {1, 0.001, 1}, 1e-6},  // the gap's first widening, to 1, is too wide
      {r, {1, 0.001, 1, 1, 1}, 1e-6},
      {r, {1, 0.001, 1, 1, 1}, 1e-3},
      {r, {1, 0.1, 1.5}, 1e-6},
      {r2, {1, 0.001, 1.2}, 1e-6},  // the gap widens past 1
      {r2, {3, 0.1, 1.2, 0.5, 2}, 1e-6},
      {r2, {1, 0.001, 0.001, 1}, 1e-4},
      {r, {1, 0.001, 1}, 1e-300},   // the narrowing ends where doubles run out
      {2.9328493, {1, 0.001, 1.2, 1}, 1e-10},  // gaps that stay 0
      {r, {1, 0.001}, 1e-6},        // no gap to choose
      {r, {2, 0.5, 1}, 1e-6},       // refused initial sequence
      {r2, {0, 0.5, 1}, 1e-6},      // a gap that would grow without bound
      {r2, {1, 0.001, 0, 1}, 1e-6},
      {r, {1, 0.001, kNaN}, 1e-6},  // bounds error of the initial build
  };
  for (const TightCase& c : cases) {
    SCOPED_TRACE(describe(c));
    std::string want_error;
    Sequence want;
    try {
      want = rebuilt_from_scratch(c.r, c.P, c.eps);
    } catch (const std::exception& e) {
      want_error = e.what();
    }
    const std::vector<double> U(c.P.begin() + 2, c.P.end());
    for (int overload = 0; overload < 2; ++overload) {
      SCOPED_TRACE("overload " + std::to_string(overload));
      try {
        const Sequence got = overload == 0
                                 ? tight_separated_sequence(c.r, c.P[0], c.P[1], U, c.eps)
                                 : tight_separated_sequence(c.r, c.P, c.eps);
        EXPECT_EQ(want_error, "");
        expect_identical(got, want);
      } catch (const std::invalid_argument& e) {
        EXPECT_EQ(e.what(), want_error);
      }
    }
    const double value = tight_separated_sequence_functional(c.r, c.eps)(c.P);
    if (want_error.empty()) {
      EXPECT_EQ(bits(value), bits(want.get_consistency(1e-6)));
    } else {
      EXPECT_EQ(value, kInf);
    }
  }
}

TEST(TightSeparatedSequence, EachGapIsTheLowerEndOfItsLastBracket) {
  // Every gap ends within eps below the width at which its test range first
  // reaches the bound: its own test stays below r, eps more reaches it.
  const double r = std::exp(1.2);
  const double eps = 1e-6;
  const std::vector<double> P{1, 0.001, 1, 1, 1};
  Sequence s = tight_separated_sequence(r, P, eps);
  const std::vector<double> V = gaps_of(s, 3);
  double from = -P[0];
  double to = 0;
  for (std::size_t i = 0; i < V.size(); ++i) {
    SCOPED_TRACE("gap " + std::to_string(i));
    EXPECT_GT(V[i], 0);
    EXPECT_LT(s.find_maximum(from, to, eps, false), r);
    std::vector<double> wider = V;
    wider[i] += eps;
    EXPECT_GE(separated_sequence(r, P, wider).find_maximum(from, to, eps, false), r);
    from = to + V[i];
    to = from + P[i + 2];
  }
  // The first widening, to 1, is already too wide: the narrowing starts from
  // [0, 1], not [0.5, 1].
  EXPECT_LT(V[0], 0.5);
}

TEST(TightSeparatedSequence, GapWhoseFirstTestExceedsTheBoundStaysZero) {
  // The gap test approaches the junction at 0 closer (eps 1e-10) than the
  // robustness test (1e-6), so it alone sees the ratio above this bound.
  const Sequence s = tight_separated_sequence(2.9328493, {1, 0.001, 1.2}, 1e-10);
  EXPECT_EQ(s.intervals[3].lower, 0);
  EXPECT_EQ(s.intervals[2].upper, 0);
}

TEST(TightSeparatedSequence, WithoutSeparatedIntervalsIsTheSeparatedSequence) {
  const double r = std::exp(1.2);
  expect_identical(tight_separated_sequence(r, {1, 0.001}, 1e-6),
                   separated_sequence(r, {1, 0.001}, {}));
  expect_identical(tight_separated_sequence(r, 1, 0.001, {}, 1e-6),
                   separated_sequence(r, {1, 0.001}, {}));
}

TEST(TightSeparatedSequence, RefusesWhatItCannotBuild) {
  const double r = std::exp(1.2);
  const double r2 = std::exp(2);
  struct Case {
    const char* what;
    double r;
    std::vector<double> P;
    double eps;
    std::string message;  // empty: any clear message
  };
  const Case cases[] = {
      {"robustness of the initial sequence above the bound", r, {2, 0.5, 1}, 1e-6,
       kInitialRobustnessMessage},
      // Zero-width test ranges: the ratio there does not depend on the gap.
      {"zero prefix width", r2, {0, 0.5, 1}, 1e-6, kUnboundedGapMessage},
      {"zero separated width", r2, {1, 0.001, 0, 1}, 1e-6, kUnboundedGapMessage},
      {"zero eps", r, {1, 0.001, 1}, 0, ""},
      {"negative eps", r, {1, 0.001, 1}, -1e-6, ""},
      {"eps not a number", r, {1, 0.001, 1}, kNaN, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> U(c.P.begin() + 2, c.P.end());
    for (int overload = 0; overload < 2; ++overload) {
      try {
        if (overload == 0) {
          tight_separated_sequence(c.r, c.P[0], c.P[1], U, c.eps);
        } else {
          tight_separated_sequence(c.r, c.P, c.eps);
        }
        ADD_FAILURE() << "no error, overload " << overload;
      } catch (const std::invalid_argument& e) {
        if (!c.message.empty()) {
          EXPECT_EQ(e.what(), c.message) << "overload " << overload;
        }
      }
    }
    EXPECT_EQ(tight_separated_sequence_functional(c.r, c.eps)(c.P), kInf);
  }
  for (const std::vector<double>& P : {std::vector<double>{}, std::vector<double>{1}}) {
    EXPECT_THROW(tight_separated_sequence(r, P, 1e-6), std::invalid_argument) << P.size();
  }
}

TEST(TightSeparatedObjective, RefusedParametersAreWorthInfinityAndPrintNothing) {
  const double r = std::exp(1.2);
  const auto objective = tight_separated_sequence_functional(r, 1e-6);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const std::vector<std::vector<double>> refused{
      {-1, 0.001, 1}, {1, -0.001, 1}, {1, 0.001, -1}, {1, 0.001, 1, 1, -1e-300},  // negative
      {2, 0.5, 1},                                                              // robustness
      {},           {1},                                                        // too short
      {1, 0.001, kNaN},                                                         // bounds error
  };
  for (const std::vector<double>& P : refused) {
    EXPECT_EQ(objective(P), kInf) << P.size();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(TightSeparatedObjective, IsTheConsistencyOfTheTightSequence) {
  const double r = std::exp(1.2);
  const auto objective = tight_separated_sequence_functional(r, 1e-6);
  // No separated interval: no consistency range, the stored 1000000.
  EXPECT_EQ(objective({1, 0.001}), 1000000);
  // Negative zero is not below zero.
  const double with_zero = objective({1, 0, 1});
  EXPECT_EQ(bits(objective({1, -0.0, 1})), bits(with_zero));
  EXPECT_LT(with_zero, r);
  // Invocations do not influence each other.
  const double first = objective({1, 0.001, 1, 1, 1});
  objective({2, 0.5, 1});
  EXPECT_EQ(bits(objective({1, 0.001, 1, 1, 1})), bits(first));
  Sequence s = tight_separated_sequence(r, {1, 0.001, 1, 1, 1}, 1e-6);
  EXPECT_EQ(bits(first), bits(s.get_consistency(1e-6)));
}

// ------------------------------------------------------------- compatibility

// The search's refusal keeps its French text, which callers match.
TEST(BestSmoothSequenceCompat, NonPositiveToleranceMessage) {
  for (const double eps : {0.0, -1.0}) {
    try {
      best_smooth_sequence(3, eps);
      ADD_FAILURE() << "no error for eps = " << eps;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "epsilon doit être strictement positif.");
    }
  }
}

// Missing gaps are the standard library's own range checks, message and all.
TEST(SeparatedSequenceCompat, MissingGapsRaiseTheStandardRangeCheckMessage) {
  const std::pair<std::vector<double>, std::string> cases[] = {
      {{1, 0.5, 2, 3}, "vector::_M_range_check: __n (which is 1) >= this->size() (which is 1)"},
      {{1, 0.5, 2}, "vector::_M_range_check: __n (which is 0) >= this->size() (which is 0)"},
  };
  for (const auto& [P, message] : cases) {
    const std::vector<double> V(P.size() == 4 ? 1 : 0, 0.25);
    const std::vector<double> U(P.begin() + 2, P.end());
    for (int overload = 0; overload < 2; ++overload) {
      try {
        if (overload == 0) {
          separated_sequence(kE, P[0], P[1], U, V);
        } else {
          separated_sequence(kE, P, V);
        }
        ADD_FAILURE() << "no error, overload " << overload;
      } catch (const std::out_of_range& e) {
        EXPECT_EQ(e.what(), message) << "overload " << overload;
      }
    }
  }
}

}  // namespace
}  // namespace ratiolab

namespace ratiolab {
namespace {

TEST(TightSeparatedConstruction, ReportsTheGapsItChose) {
  const std::vector<double> P = {1.5, 0.2, 1, 1};
  const auto built = tight_separated_construction(4, P, 1e-6);
  const Sequence same = tight_separated_sequence(4, P, 1e-6);
  expect_identical(built.sequence, same);
  ASSERT_EQ(built.gaps.size(), 2u);
  // The sequence is the separated sequence of those very gaps.
  expect_identical(separated_sequence(4, P, built.gaps), same);
}


// The value of a callable that has seen nothing before: nothing to reuse.
double fresh_value(double r, double eps, const std::vector<double>& P) {
  return tight_separated_sequence_functional(r, eps)(P);
}

// Parameter lists in the order a coordinate search asks for them: one
// coordinate changed at a time, repeats, refused and failing lists between.
std::vector<std::vector<double>> coordinate_walk(const std::vector<double>& start) {
  std::vector<std::vector<double>> walk{start, start};
  std::vector<double> P = start;
  for (std::size_t j = 0; j < P.size(); ++j) {
    for (const double factor : {1.3, 0.7, 3.0, 0.2, 1.05, 1.0}) {
      std::vector<double> probe = P;
      probe[j] = start[j] * factor;
      walk.push_back(probe);
    }
    walk.push_back(P);
    P[j] = start[j] * 1.05;  // kept, as a search keeps a better value
    walk.push_back(P);
  }
  std::vector<double> refused = P;
  refused[0] = 2;  // robustness of the initial sequence above the bound
  walk.push_back(refused);
  walk.push_back(P);
  std::vector<double> failing = P;
  failing.back() = kNaN;
  walk.push_back(failing);
  walk.push_back(P);
  std::vector<double> longer = P;
  longer.push_back(1);
  walk.push_back(longer);
  walk.push_back(P);
  return walk;
}

TEST(TightSeparatedObjective, ReusingEarlierCallsChangesNoBit) {
  // One callable keeps what its calls found for their leading parameters; a
  // walk through lists that share them must give the values of callables that
  // start from nothing.
  const struct {
    double r;
    double eps;
    std::vector<double> start;
  } cases[] = {
      {std::exp(1.2), 1e-4, {1, 0.001, 1}},
      {std::exp(1.2), 1e-3, {1, 0.001, 1, 1, 1}},  // gaps whose last test is not their value
      {std::exp(2), 1e-6, {3, 0.1, 1.2, 0.5, 2}},
      {std::exp(2), 1e-4, {1, 0.001, 0.001, 1}},
      {std::exp(1.05), 1e-4, {1.5, 0.2, 0.8, 1.1}},
  };
  for (const auto& c : cases) {
    const auto objective = tight_separated_sequence_functional(c.r, c.eps);
    for (const std::vector<double>& P : coordinate_walk(c.start)) {
      std::ostringstream what;
      for (const double p : P) {
        what << p << ' ';
      }
      SCOPED_TRACE("r = " + std::to_string(c.r) + ", P = " + what.str());
      EXPECT_EQ(bits(objective(P)), bits(fresh_value(c.r, c.eps, P)));
    }
  }
}

TEST(TightSeparatedObjective, AParameterThatMovesARangeAboveTheBoundIsNeverReused) {
  // Each range's maximum depends on the parameters up to the width of the
  // interval after it. Each probe changes the last parameter one range
  // depends on so that its maximum crosses r: the first evaluation is refused
  // at that range and records its maximum; the next, back below, must not
  // take it, nor the one after, above again, the maximum below.
  const double r = std::exp(1.2);
  const double eps = 1e-3;
  const std::vector<double> below = {1, 0.001, 1, 1, 1};
  const struct {
    const char* range;
    std::size_t index;
    double value;
  } probes[] = {
      {"the prefix range, by the first gap b", 1, 0.5},
      {"separated interval 0, by the width after it", 3, 3},
      {"the last separated interval, by the last width", 4, 3},
  };
  ASSERT_NE(fresh_value(r, eps, below), kInf);
  for (const auto& probe : probes) {
    SCOPED_TRACE(probe.range);
    const std::vector<double> above = [&] {
      std::vector<double> P = below;
      P[probe.index] = probe.value;
      return P;
    }();
    ASSERT_EQ(fresh_value(r, eps, above), kInf);
    const auto objective = tight_separated_sequence_functional(r, eps);
    for (const std::vector<double>* P : {&above, &below, &above, &below}) {
      EXPECT_EQ(bits(objective(*P)), bits(fresh_value(r, eps, *P)))
          << (P == &above ? "above" : "below");
    }
  }
}

TEST(TightSeparatedObjective, OneCallableServesSeveralThreadsAtOnce) {
  const double r = std::exp(1.2);
  const double eps = 1e-3;
  const std::vector<std::vector<double>> walk = coordinate_walk({1, 0.001, 1, 1, 1});
  std::vector<double> want;
  for (const std::vector<double>& P : walk) {
    want.push_back(fresh_value(r, eps, P));
  }
  const auto objective = tight_separated_sequence_functional(r, eps);
  constexpr int kThreads = 4;
  std::vector<std::vector<double>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread walks from another place, so that the calls interleave.
      for (std::size_t i = 0; i < walk.size(); ++i) {
        got[t].push_back(objective(walk[(i + 7 * t) % walk.size()]));
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    for (std::size_t i = 0; i < walk.size(); ++i) {
      EXPECT_EQ(bits(got[t][i]), bits(want[(i + 7 * t) % walk.size()])) << t << ' ' << i;
    }
  }
}

}  // namespace
}  // namespace ratiolab

namespace ratiolab {
namespace {

// Every construction starts from ybot(r) or ytop(r): below e it raises their
// DomainError; the legacy forms end the process instead, printing nothing.
struct BelowTheBound {
  const char* what;
  std::function<void()> call;
  std::function<void()> legacy_call;
};

std::vector<BelowTheBound> below_the_bound() {
  static const std::vector<double> P{1, 0.5, 1};
  static const std::vector<double> U{1};
  static const std::vector<double> V{0.5};
  return {
      {"smooth", [] { smooth_sequence(2, 0, 1); }, [] { legacy::smooth_sequence(2, 0, 1); }},
      {"best smooth", [] { best_smooth_sequence(2, 1e-6); },
       [] { legacy::best_smooth_sequence(2, 1e-6); }},
      {"separated", [] { separated_sequence(2, 1, 0.5, U, V); },
       [] { legacy::separated_sequence(2, 1, 0.5, U, V); }},
      {"separated packed", [] { separated_sequence(2, P, V); },
       [] { legacy::separated_sequence(2, P, V); }},
      {"tight", [] { tight_separated_sequence(2, 1, 0.5, U, 1e-4); },
       [] { legacy::tight_separated_sequence(2, 1, 0.5, U, 1e-4); }},
      {"tight packed", [] { tight_separated_sequence(2, P, 1e-4); },
       [] { legacy::tight_separated_sequence(2, P, 1e-4); }},
      {"objective", [] { tight_separated_sequence_functional(2, 1e-4)(P); },
       [] { legacy::tight_separated_sequence_functional(2, 1e-4)(P); }},
  };
}

TEST(Constructions, BelowTheBoundRaiseTheDomainErrorOfYbotOrYtop) {
  for (const auto& c : below_the_bound()) {
    try {
      c.call();
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const DomainError& e) {
      EXPECT_NE(std::string(e.what()).find("the robustness bound x must"), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
  // The objective still prices what it refuses before building anything.
  const auto objective = tight_separated_sequence_functional(2, 1e-4);
  EXPECT_EQ(objective({-1, 0.5, 1}), kInf);
  EXPECT_EQ(objective({1}), kInf);
}

TEST(ConstructionsDeathTest, TheLegacyFormsBelowTheBoundEndTheProcessSilently) {
  for (const auto& c : below_the_bound()) {
    EXPECT_EXIT(ratiolab::testing::with_stdout_on_stderr(c.legacy_call), ::testing::ExitedWithCode(1),
                ratiolab::testing::kNothing)
        << c.what;
  }
  EXPECT_EQ(legacy::tight_separated_sequence_functional(4, 1e-4)({1, 0.5, 1}),
            tight_separated_sequence_functional(4, 1e-4)({1, 0.5, 1}));
}

}  // namespace
}  // namespace ratiolab
