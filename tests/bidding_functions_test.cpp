/*
 * Pins down the numeric routines behind the bidding model: ternary search along one coordinate,
 * coordinate sweeps over a box, bisection, and closed forms built on the equation y e^(1/y) = x.
 * Small lambdas count calls or record probes, so the tests fix evaluation counts, tie handling and
 * what has been written when an error is raised, besides the results. The sweep tests rely on the
 * tie rule of the one-coordinate search, and the R0 and contiguous ratio tests rely on ybot and
 * ytop. Suites ending in Compat compare whole error texts, so rewording a message breaks them.
 */
#include "ratiolab/bidding_functions.hpp"
#include "ratiolab/lambert_w.hpp"

#include <gtest/gtest.h>
#include <bit>
#include <cstdint>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ratiolab/legacy/process_end.hpp"
#include "support/silent_death.hpp"

namespace ratiolab {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Counts evaluations of a one-coordinate objective.
struct CountingObjective {
  std::function<double(double)> f;
  int calls = 0;
  // The returned lambda captures this, so the counter must stay alive and in place while the
  // objective is used. Copies of the std::function still count into this one object.
  ListObjective bind() {
    return [this](const std::vector<double>& x) {
      ++calls;
      return f(x[0]);
    };
  }
};

TEST(TernarySearch, ConvergesOnAUnimodalMinimum) {
  CountingObjective counter{[](double t) { return (t - 0.3) * (t - 0.3); }};
  const auto objective = counter.bind();
  // Braces make a one-element vector holding 5, not five elements. The value lies outside [-1, 2]
  // and must not influence the result.
  std::vector<double> point{5};
  std::vector<double> reference{};  // never read: no tie occurs
  const double result = ternary_search(objective, point, reference, 0, -1, 2, 1000, 1e-9);
  EXPECT_NEAR(result, 0.3, 1e-9);
  // The first step is 3/3 = 1. If a round keeps two thirds of the bracket, the step passes below
  // 1e-9 after about 52 rounds, so some 104 calls.
  EXPECT_LT(counter.calls, 2 * 100);  // stopped by the width test, not the cap
}

TEST(TernarySearch, WritesOnlyTheSearchedCoordinateAndLeavesTheLastUpperProbe) {
  std::vector<double> seen_last;
  const ListObjective objective = [&seen_last](const std::vector<double>& x) {
    seen_last = x;
    return std::abs(x[1] - 1.0);
  };
  std::vector<double> point{7, 0, 9};
  std::vector<double> reference{0, 0, 0};
  // Epsilon 0 leaves the cap of 5 rounds in charge. The objective copies each point it receives,
  // so seen_last ends up as the vector of the very last call.
  const double result = ternary_search(objective, point, reference, 1, 0, 3, 5, 0);
  EXPECT_EQ(point[0], 7);
  EXPECT_EQ(point[2], 9);
  EXPECT_EQ(point[1], seen_last[1]) << "the point keeps the last m2";
  // The result is the middle of the final bracket while the point still holds a probe. A caller
  // that wants the minimum in the point has to store the result there itself.
  EXPECT_NE(point[1], result);
}

TEST(TernarySearch, TieKeepsTheThirdNearestTheReference) {
  // A constant objective ties at every iteration: the reference steers.
  const ListObjective constant = [](const std::vector<double>&) { return 1.0; };
  struct Case {
    double reference;
    double expected;
  };
  const std::vector<Case> cases = {
      {0.4, 0.4},  // inside [a, b]: converges to it
      {-5, 0},     // below a: the bracket shrinks to [a, a + w/3^k]
      {9, 1},      // above b: tends to b
  };
  for (const auto& c : cases) {
    std::vector<double> point{0};
    std::vector<double> reference{c.reference};
    // Each tie keeps one third, so a width of 1 falls below 1e-10 after about 21 rounds, far from
    // the cap of 200.
    const double result = ternary_search(constant, point, reference, 0, 0, 1, 200, 1e-10);
    EXPECT_NEAR(result, c.expected, 1e-10) << "reference " << c.reference;
  }
}

TEST(TernarySearch, TieOnSymmetricProbesFollowsTheReferenceNotTheObjective) {
  // |t - 1.5| on [0, 3]: the probes 1 and 2 tie exactly; a reference below
  // keeps [0, 1], which does not hold the minimum, and one above keeps [2, 3].
  const ListObjective v = [](const std::vector<double>& x) { return std::abs(x[0] - 1.5); };
  for (const auto& [ref, expected] : {std::pair{-1.0, 0.5}, std::pair{4.0, 2.5}, std::pair{1.5, 1.5}}) {
    std::vector<double> point{0};
    std::vector<double> reference{ref};
    // With a single round the result is the middle of the surviving third: 0.5 for [0, 1], 2.5 for
    // [2, 3], and 1.5 when the reference 1.5 keeps [1, 2]. These numbers are exact in binary, so
    // plain equality holds.
    EXPECT_EQ(ternary_search(v, point, reference, 0, 0, 3, 1, 0), expected) << ref;
  }
}

TEST(TernarySearch, CrossesAnInfinitePlateauTowardAReferenceBelow) {
  const ListObjective objective = [](const std::vector<double>& x) {
    return x[0] > 2 ? kInf : (x[0] - 1) * (x[0] - 1);
  };
  std::vector<double> point{0};
  std::vector<double> reference{0};
  // Two infinite probes compare equal and count as a tie. Reference 0 therefore cuts [0, 100] to
  // about [0, 33.3], [0, 11.1] and [0, 3.7]; the next probes, 1.23 and 2.47, give a finite and an
  // infinite value, and the objective takes over.
  const double result = ternary_search(objective, point, reference, 0, 0, 100, 1000, 1e-9);
  EXPECT_NEAR(result, 1, 1e-8);
}

TEST(TernarySearch, NonPositiveIterationCapReturnsTheMiddleWithoutEvaluating) {
  CountingObjective counter{[](double t) { return t; }};
  const auto objective = counter.bind();
  for (int cap : {0, -3}) {
    std::vector<double> point{42};
    std::vector<double> reference{0};
    // No round runs, so the result is (1 + 4) / 2 = 2.5 and the point keeps its 42.
    EXPECT_EQ(ternary_search(objective, point, reference, 0, 1, 4, cap, 1e-3), 2.5);
    EXPECT_EQ(point[0], 42);
  }
  EXPECT_EQ(counter.calls, 0);
}

TEST(TernarySearch, NonPositiveEpsilonRunsEveryIteration) {
  for (double epsilon : {0.0, -1.0}) {
    CountingObjective counter{[](double t) { return t * t; }};
    const auto objective = counter.bind();
    std::vector<double> point{0};
    std::vector<double> reference{0};
    // A width cannot drop below zero or a negative number, so only the cap ends the loop: 37
    // rounds with two evaluations each make 74 calls.
    ternary_search(objective, point, reference, 0, -1, 1, 37, epsilon);
    EXPECT_EQ(counter.calls, 2 * 37);
  }
}

TEST(TernarySearch, SignedWidthIsKeptForAReversedBracket) {
  // With a > b the probes run from a downward and the stop test uses |d|.
  const ListObjective objective = [](const std::vector<double>& x) { return (x[0] - 0.3) * (x[0] - 0.3); };
  std::vector<double> point{0};
  std::vector<double> reference{0};
  std::vector<double> probes;
  const ListObjective recording = [&](const std::vector<double>& x) {
    probes.push_back(x[0]);
    return objective(x);
  };
  ternary_search(recording, point, reference, 0, 1, -1, 1, 0);
  ASSERT_EQ(probes.size(), 2u);
  // The signed step is d = (-1 - 1) / 3 = -2/3, so the probes are a + d = 1/3 and b - d = -1/3.
  // Using |d| here would put the first probe at 5/3, outside the bracket.
  EXPECT_DOUBLE_EQ(probes[0], 1 - 2.0 / 3);
  EXPECT_DOUBLE_EQ(probes[1], -1 + 2.0 / 3);
}

TEST(TernarySearch, EmptyObjectiveRaisesBadFunctionCallAfterWritingTheFirstProbe) {
  const ListObjective empty;
  std::vector<double> point{0};
  std::vector<double> reference{0};
  EXPECT_THROW(ternary_search(empty, point, reference, 0, 0, 3, 10, 1e-6), std::bad_function_call);
  // The first probe, 0 + 3/3 = 1, is stored before the call that throws, and it is not rolled
  // back.
  EXPECT_EQ(point[0], 1);
}

TEST(TernarySearch, ShortReferenceFailsOnlyOnATie) {
  const ListObjective slope = [](const std::vector<double>& x) { return x[1]; };
  const ListObjective constant = [](const std::vector<double>&) { return 0.0; };
  std::vector<double> point{0, 0};
  std::vector<double> reference{0};
  // The objective equals the searched coordinate, so two distinct probes never tie and the missing
  // reference[1] is never read. The constant objective below ties in the first round and needs it.
  EXPECT_NO_THROW(ternary_search(slope, point, reference, 1, 0, 1, 50, 1e-6));
  EXPECT_THROW(ternary_search(constant, point, reference, 1, 0, 1, 50, 1e-6), std::out_of_range);
}

// The failure is the standard library's own range check, message and all.
TEST(TernarySearchCompat, ShortReferenceTieRaisesTheStandardRangeCheckMessage) {
  const ListObjective constant = [](const std::vector<double>&) { return 0.0; };
  std::vector<double> point{0, 0};
  std::vector<double> reference{0};
  try {
    ternary_search(constant, point, reference, 1, 0, 1, 50, 1e-6);
    FAIL() << "expected std::out_of_range";
  } catch (const std::out_of_range& e) {
    // The text is the wording of libstdc++, so this test also ties the suite to that standard
    // library.
    EXPECT_STREQ(e.what(), "vector::_M_range_check: __n (which is 1) >= this->size() (which is 1)");
  }
}

TEST(TernarySearch, IndexOutsideThePointIsRefusedBeforeWriting) {
  CountingObjective counter{[](double t) { return t; }};
  const auto objective = counter.bind();
  std::vector<double> point{3};
  // The reference is long enough for index 1, so the exception for that index can only come from
  // the point.
  std::vector<double> reference{0, 0, 0};
  for (int index : {1, -1}) {
    EXPECT_THROW(ternary_search(objective, point, reference, index, 0, 1, 10, 1e-6), std::out_of_range);
  }
  EXPECT_EQ(point, std::vector<double>{3});
  EXPECT_EQ(counter.calls, 0);
}

// ---- Coordinate search over a box ----

// Width tolerance handed to the one-coordinate searches, hence their accuracy.
constexpr double kWidth = 1e-9;

// Flat-bottomed valleys, [0.75, 2.25] in x0 and [0.7, 1.7] in x1: the
// searches tie there, so their results show where each tie reference points.
double flat_bottomed_valleys(const std::vector<double>& x) {
  return std::max(std::abs(x[0] - 1.5), 0.75) + std::max(std::abs(x[1] - 1.2), 0.5);
}

TEST(MultidimensionalTernarySearch, OneSweepOverTwoRangesWritesTwoStepLinesAndASweepLine) {
  std::ostringstream progress;
  // The start (1, 0.001) costs 0.75 + 1.199 = 1.949. Moving x0 along its flat floor gains nothing,
  // while x1 = 0.7 brings its term down to 0.5 and the total to 1.25.
  const auto x = multidimensional_ternary_search(flat_bottomed_valleys, {{0, 4}, {0, 4}}, 1, 1e-6,
                                                 kWidth, progress);
  // Coordinate 0 is steered toward 1, coordinate 1 toward its range's lower end 0.
  EXPECT_EQ(progress.str(),
            "   from 1.949 to 1.949 by changing 1 by 1\n"
            "   from 1.949 to 1.25 by changing 0.001 by 0.7\n"
            "went from 1.949 to 1.25\n");
  ASSERT_EQ(x.size(), 2u);
  EXPECT_NEAR(x[0], 1, kWidth);
  EXPECT_NEAR(x[1], 0.7, kWidth);
}

TEST(MultidimensionalTernarySearch, NoSweepReturnsTheStartWithoutEvaluatingOrWriting) {
  int calls = 0;
  const ListObjective counting = [&calls](const std::vector<double>&) { return ++calls; };
  for (int sweeps : {0, -2}) {
    std::ostringstream progress;
    const auto x = multidimensional_ternary_search(counting, {{3, 4}, {5, 6}, {7, 8}, {9, 10}},
                                                   sweeps, 1e-6, 1e-6, progress);
    // The start is 1 in every coordinate but the second, which is 0.001. It does not depend on the
    // ranges, and here it lies outside all four.
    EXPECT_EQ(x, (std::vector<double>{1, 0.001, 1, 1}));
    EXPECT_EQ(progress.str(), "");
  }
  EXPECT_EQ(calls, 0);
}

TEST(MultidimensionalTernarySearch, WorseStepIsReportedThenUndoneEvenOutsideTheBox) {
  // The ranges exclude the start, and the objective grows inside them:
  // both attempts are worse, shown, and undone.
  const ListObjective sum = [](const std::vector<double>& x) { return x[0] + x[1]; };
  std::ostringstream progress;
  // Three sweeps are allowed but one sweep line is expected: with both steps undone the total
  // stays at 1.001, and a sweep without gain ends the search.
  const auto x = multidimensional_ternary_search(sum, {{3, 4}, {0.5, 1}}, 3, 1e-6, kWidth, progress);
  EXPECT_EQ(progress.str(),
            "   from 1.001 to 3.001 by changing 1 by 3\n"
            "   from 1.001 to 1.5 by changing 0.001 by 0.5\n"
            "went from 1.001 to 1.001\n");
  EXPECT_EQ(x, (std::vector<double>{1, 0.001}));
}

TEST(MultidimensionalTernarySearch, InfiniteObjectiveRunsEverySweep) {
  const ListObjective infinite = [](const std::vector<double>&) { return kInf; };
  std::ostringstream progress;
  // The gain of a sweep would be inf - inf, which is not a number. The test expects that not to
  // count as a gain below 1e-6, so the early stop stays silent.
  multidimensional_ternary_search(infinite, {{0, 4}, {0, 4}}, 3, 1e-6, 1e-6, progress);
  const std::string out = progress.str();
  const std::string sweep_line = "went from inf to inf\n";
  int sweep_lines = 0;
  // Step lines also contain "from inf to inf", so the leading "went" and the line end are what
  // single out the sweep lines.
  for (auto at = out.find(sweep_line); at != std::string::npos; at = out.find(sweep_line, at + 1)) {
    ++sweep_lines;
  }
  EXPECT_EQ(sweep_lines, 3);
  // A sweep writes one line per coordinate and one for itself, so 3 sweeps over 2 ranges give 9
  // lines.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3 * 3);
}

TEST(MultidimensionalTernarySearch, ConstantObjectiveSettlesOnTheReferencesAndStopsAfterOneSweep) {
  const ListObjective constant = [](const std::vector<double>&) { return 7.0; };
  std::ostringstream progress;
  // 1 lies inside range 0 and below range 2; range 1 pulls toward its lower end.
  const auto x = multidimensional_ternary_search(constant, {{0, 4}, {0.2, 4}, {2, 5}}, 5, 1e-6,
                                                 kWidth, progress);
  ASSERT_EQ(x.size(), 3u);
  EXPECT_NEAR(x[0], 1, kWidth);
  EXPECT_NEAR(x[1], 0.2, kWidth);
  EXPECT_NEAR(x[2], 2, kWidth);
  const std::string out = progress.str();
  // Three step lines and one sweep line: the other four permitted sweeps do not run, because the
  // value stays at 7.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << out;
  EXPECT_TRUE(out.ends_with("went from 7 to 7\n")) << out;
}

TEST(MultidimensionalTernarySearch, BoxWithoutASecondRangeIsRefusedBeforeAnyOutput) {
  int calls = 0;
  const ListObjective counting = [&calls](const std::vector<double>&) { return ++calls; };
  // Coordinate 1 takes its tie reference from the second range, so a box with fewer than two
  // ranges cannot be searched at all.
  for (const Box& box : {Box{}, Box{{0, 1}}}) {
    std::ostringstream progress;
    EXPECT_THROW(multidimensional_ternary_search(counting, box, 2, 1e-6, 1e-6, progress),
                 std::out_of_range);
    EXPECT_EQ(progress.str(), "");
  }
  EXPECT_EQ(calls, 0);
}

// The refusal is the standard library's own range check, message and all.
TEST(MultidimensionalTernarySearchCompat, ShortBoxRaisesTheStandardRangeCheckMessage) {
  const ListObjective zero = [](const std::vector<double>&) { return 0.0; };
  // Both texts name index 1, even for the empty box, so the second range is asked for before the
  // first one is touched.
  const std::vector<std::pair<Box, std::string>> cases = {
      {{}, "vector::_M_range_check: __n (which is 1) >= this->size() (which is 0)"},
      {{{0, 1}}, "vector::_M_range_check: __n (which is 1) >= this->size() (which is 1)"},
  };
  for (const auto& [box, message] : cases) {
    std::ostringstream progress;
    try {
      multidimensional_ternary_search(zero, box, 2, 1e-6, 1e-6, progress);
      FAIL() << "expected std::out_of_range";
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

TEST(MultidimensionalTernarySearch, EmptyObjectiveRaisesBadFunctionCallBeforeAnyOutput) {
  std::ostringstream progress;
  // The objective is called for the start value before any line is written. The box is valid here,
  // so the empty function is the only cause of the exception.
  EXPECT_THROW(multidimensional_ternary_search(ListObjective{}, {{0, 1}, {0, 1}}, 1, 1e-6, 1e-6,
                                               progress),
               std::bad_function_call);
  EXPECT_EQ(progress.str(), "");
}

// ---- End of coordinate search ----

// ---------------------------------------------------------------------------
// Bisection, closed forms of the bidding model, R0 and the contiguous ratio.
// ---------------------------------------------------------------------------
namespace closed_forms {


constexpr double kE = 2.718281828459045;
// As a tolerance for EXPECT_NEAR, zero demands equality, which lets exact and approximate cases
// share one table.
constexpr double kExact = 0;
constexpr double kTight = 1e-14;
// y e^(1/y) = x amplifies the relative error of y by |1 - 1/y|, at most about 4
// for the bounds below.
constexpr double kEquation = 1e-13;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using ratiolab::testing::kNothing;
using ratiolab::testing::with_stdout_on_stderr;

TEST(BiddingFormulas, YbotAndYtopMeetAtOneAtE) {
  // For positive y, y e^(1/y) has its minimum e at y = 1. The two solutions merge there, and a
  // positive x below e has none.
  EXPECT_EQ(ybot(kE), 1);
  EXPECT_EQ(ytop(kE), 1);
}

TEST(BiddingFormulas, YbotAndYtopAreTheTwoSolutionsOfYExpOneOverY) {
  // The bounds start above e so that the two solutions are distinct. The tolerance is scaled by x,
  // which makes the check relative, from 2.8 up to 100.
  for (const double x : {2.8, 3.0, 3.05, 4.0, 10.0, 100.0}) {
    const double bottom = ybot(x);
    const double top = ytop(x);
    EXPECT_LT(bottom, 1) << x;
    EXPECT_GT(top, 1) << x;
    EXPECT_NEAR(bottom * std::exp(1 / bottom), x, kEquation * x) << x;
    EXPECT_NEAR(top * std::exp(1 / top), x, kEquation * x) << x;
  }
}

TEST(BiddingFormulas, KnownValuesOfYbotAndYtop) {
  EXPECT_EQ(ybot(3), 0.661316811327167);
  EXPECT_EQ(ytop(3), 1.6153489507841592);
  // With 1 added this is the contiguous ratio at 4; the ContiguousRatio table expects the same
  // digits.
  EXPECT_EQ(ybot(4) + 1, 1.464405120580622);
  // The gap crosses 1 between 3 and 3.05.
  EXPECT_NEAR(ytop(3) - ybot(3), 0.954, 1e-3);
  EXPECT_NEAR(ytop(3.05) - ybot(3.05), 1.043, 1e-3);
  // A negative bound is no domain violation for ytop.
  EXPECT_EQ(ytop(-1), -1.7632228343518968);
}

TEST(BiddingFormulas, LocalRatioAndNextCostOfAnIntervalWidth) {
  struct Case {
    double a, b, local, next;
  };
  // The expected values fit local = a + (e^b - 1) / b and next = local / e^b. At b = 0 that
  // quotient is 0/0, so its limit 1 has to be supplied separately, which gives 0.5 + 1 = 1.5 for
  // both.
  const std::vector<Case> cases = {
      {0.5, 0.0, 1.5, 1.5},              // zero width: one deterministic bid
      {0.5, -0.0, 1.5, 1.5},             // -0 is a zero width too
      {0.5, 1.0, kE - 0.5, (kE - 0.5) / kE},
      {0.0, 1.0, kE - 1, 1 - 1 / kE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(local_ratio(c.a, c.b), c.local) << c.a << ", " << c.b;
    EXPECT_NEAR(next_cost(c.a, c.b), c.next, kTight) << c.a << ", " << c.b;
  }
  EXPECT_TRUE(std::isnan(local_ratio(0.5, kNaN)));
  EXPECT_TRUE(std::isnan(next_cost(0.5, kNaN)));
}

TEST(BiddingFormulas, RevertExpIntegralInvertsTheMeanCostOfAWidth) {
  EXPECT_EQ(revert_exp_integral(1), 0);
  // This solves (e^y - 1) / y = x for y: e^1.2564 is about 3.513, and 2.513 / 1.2564 = 2. For x =
  // 1 the solution is the limit y = 0.
  EXPECT_EQ(revert_exp_integral(2), 1.2564312086261697);
  EXPECT_EQ(revert_exp_integral(10), 3.614950427087531);
  for (const double x : {1.5, 2.0, 10.0, 1000.0}) {
    const double y = revert_exp_integral(x);
    EXPECT_NEAR((std::exp(y) - 1) / y, x, kEquation * x) << x;
  }
  // Below 1 the lower branch returns -1/x itself: the trivial root, up to rounding.
  EXPECT_NEAR(revert_exp_integral(0.5), 0, 1e-15);
  // Zero gives a quiet not-a-number, unlike negative arguments, which are refused.
  EXPECT_TRUE(std::isnan(revert_exp_integral(0.0)));
}

// Where lambert_w is not defined at the argument a formula hands it.
struct OutsideCase {
  const char* what;
  double (*formula)(double);
  // Takes the same x as formula but reports the violation differently: formula throws DomainError,
  // while this one ends the process.
  double (*legacy_formula)(double);
  double x;
  // Only a fragment that has to occur somewhere in the error text, so some rows check just the
  // printed argument.
  const char* message;
};

// One table feeds both the exception test and the death test, so a new row must hold for the
// checked and the legacy form alike. The domains differ: ybot refuses infinity and negative
// bounds, whereas ytop accepts both and refuses only what lies from zero up to e.
std::vector<OutsideCase> outside_cases() {
  return {
      {"ybot just below e", ybot, legacy::ybot, std::nextafter(kE, 0.0),
       "ybot: the robustness bound x must be finite and at least e (2.718281828459045), got "
       "2.7182818284590446"},
      {"ybot at +0", ybot, legacy::ybot, 0.0, "ybot: the robustness bound x"},
      {"ybot below 0", ybot, legacy::ybot, -1, "got -1"},
      {"ybot at infinity", ybot, legacy::ybot, kInf, "got inf"},
      {"ytop between 0 and e", ytop, legacy::ytop, 2,
       "ytop: the robustness bound x must be at least e (2.718281828459045), got 2"},
      {"ytop at +0", ytop, legacy::ytop, 0.0, "got 0"},
      {"ytop at -0", ytop, legacy::ytop, -0.0, "got -0"},
      {"contiguous_ratio below e", contiguous_ratio, legacy::contiguous_ratio, 2.7,
       "contiguous_ratio: the robustness bound x must be at least e (2.718281828459045), got "
       "2.7"},
      {"contiguous_ratio below 0", contiguous_ratio, legacy::contiguous_ratio, -1, "got -1"},
      {"revert_exp_integral below 0", revert_exp_integral, legacy::revert_exp_integral, -1,
       "revert_exp_integral: x must not be negative, got -1"},
  };
}

TEST(BiddingFormulas, OutsideTheDomainADomainErrorNamesTheFormulaAndItsArgument) {
  for (const auto& c : outside_cases()) {
    // A formula that returns normally reaches ADD_FAILURE, and the loop goes on to the remaining
    // rows.
    try {
      c.formula(c.x);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const DomainError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
  // ytop of a negative bound is the model's value, not a refusal.
  EXPECT_NEAR(ytop(-1), -1.7632228343518968, 1e-15);
}

TEST(BiddingFormulasDeathTest, TheLegacyFormsEndTheProcessSilentlyWithStatusOne) {
  for (const auto& c : outside_cases()) {
    // EXPECT_EXIT runs the call in a child process, so the loop survives each exit. It matches
    // only stderr, so stdout has to be sent there for printed text to be noticed as well.
    EXPECT_EXIT(with_stdout_on_stderr([&c] { c.legacy_formula(c.x); }),
                ::testing::ExitedWithCode(1), kNothing)
        << c.what;
  }
  // Inside the domain the legacy forms must agree with the checked ones to the last bit.
  EXPECT_EQ(legacy::ybot(3), ybot(3));
  EXPECT_EQ(legacy::contiguous_ratio(3), contiguous_ratio(3));
}

// Turns the outcome into a string so that texts can be compared directly. Other exception types
// pass through and fail the calling test, and the root found on success is dropped.
std::string dichotomy_error(const std::function<double(double)>& f, double c, double epsilon,
                            double a, double b, bool increasing) {
  try {
    dichotomy(f, c, epsilon, a, b, increasing);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "no error";
}

// With f(t) = t the level c is also the root, so expected results can be read off the arguments.
const std::function<double(double)> kIdentity = [](double t) { return t; };

TEST(Dichotomy, RefusesANonPositiveEpsilonBeforeCallingF) {
  int calls = 0;
  const std::function<double(double)> f = [&calls](double t) {
    ++calls;
    return t;
  };
  // -0.0 compares equal to zero and must be refused like it.
  for (const double epsilon : {0.0, -0.0, -1.0}) {
    EXPECT_THROW(dichotomy(f, 0.5, epsilon, 0, 1, true), std::invalid_argument);
  }
  EXPECT_EQ(calls, 0);
}

TEST(Dichotomy, RefusesALevelOutsideTheBracket) {
  for (const double c : {2.0, -1.0}) {
    for (const bool increasing : {true, false}) {
      EXPECT_THROW(dichotomy(kIdentity, c, 1e-6, 0, 1, increasing), std::invalid_argument);
    }
  }
  EXPECT_THROW(dichotomy(kIdentity, 5, 1e-6, 1, 0, true), std::invalid_argument);
  // A value that is not a number never fails the check.
  const std::function<double(double)> nan_at_a = [](double t) { return t == 0 ? kNaN : t; };
  // 5 lies above f(1) = 1, so it is the not-a-number at 0 alone that lets this call through.
  EXPECT_NO_THROW(dichotomy(nan_at_a, 5, 1e-6, 0, 1, true));
}

// The bisection's refusals keep their French texts, which callers match.
TEST(DichotomyCompat, NonPositiveEpsilonMessage) {
  for (const double epsilon : {0.0, -0.0, -1.0}) {
    // The comparison is byte by byte, so the accented letter must keep the same encoding here and
    // in the message.
    EXPECT_EQ(dichotomy_error(kIdentity, 0.5, epsilon, 0, 1, true),
              "epsilon doit être strictement positif.");
  }
}

TEST(DichotomyCompat, RangeCheckMessageFollowsTheStatedDirection) {
  for (const double c : {2.0, -1.0}) {
    // The text depends on the increasing flag alone: the same f, level and bracket give the two
    // interval names in swapped order below.
    EXPECT_EQ(dichotomy_error(kIdentity, c, 1e-6, 0, 1, true),
              "c n'est pas dans l'intervalle [f(a), f(b)] ou [f(b), f(a)].");
    EXPECT_EQ(dichotomy_error(kIdentity, c, 1e-6, 0, 1, false),
              "c n'est pas dans l'intervalle [f(b), f(a)] ou [f(a), f(b)].");
  }
  // A reversed or narrow bracket is still checked.
  EXPECT_EQ(dichotomy_error(kIdentity, 5, 1e-6, 1, 0, true),
            "c n'est pas dans l'intervalle [f(a), f(b)] ou [f(b), f(a)].");
  // A value that is not a number never fails the check.
  const std::function<double(double)> nan_at_a = [](double t) { return t == 0 ? kNaN : t; };
  EXPECT_EQ(dichotomy_error(nan_at_a, 5, 1e-6, 0, 1, true), "no error");
}

TEST(Dichotomy, FindsTheLevelInTheStatedDirection) {
  constexpr double kEpsilon = 1e-6;
  EXPECT_NEAR(dichotomy(kIdentity, 0.3, kEpsilon, 0, 1, true), 0.3, kEpsilon);
  const std::function<double(double)> falling = [](double t) { return -t; };
  EXPECT_NEAR(dichotomy(falling, -0.3, kEpsilon, 0, 1, false), 0.3, kEpsilon);
  // The wrong direction passes the range check and walks away to b.
  EXPECT_NEAR(dichotomy(kIdentity, 0.3, kEpsilon, 0, 1, false), 1, kEpsilon);
}

TEST(Dichotomy, ALevelAtAnEndIsSearchedNotReturnedAtOnce) {
  constexpr double kEpsilon = 1e-3;
  // Midpoints stay above 0, so only the upper end moves: ten halvings give a width of 1/1024, just
  // under 1e-3, and an answer strictly inside the bracket.
  const double at_a = dichotomy(kIdentity, 0, kEpsilon, 0, 1, true);
  EXPECT_GT(at_a, 0);
  EXPECT_LE(at_a, kEpsilon);
  const double at_b = dichotomy(kIdentity, 1, kEpsilon, 0, 1, true);
  EXPECT_LT(at_b, 1);
  EXPECT_GE(at_b, 1 - kEpsilon);
}

TEST(Dichotomy, ReversedOrNarrowBracketReturnsItsMiddleAfterTwoEvaluations) {
  int calls = 0;
  const std::function<double(double)> f = [&calls](double t) {
    ++calls;
    return t;
  };
  // The width b - a is -1 and never exceeds epsilon, so no halving takes place. The two calls are
  // the range check at the ends.
  EXPECT_EQ(dichotomy(f, 0.5, 1e-6, 1, 0, true), 0.5);
  EXPECT_EQ(calls, 2);
  calls = 0;
  EXPECT_EQ(dichotomy(f, 0.2, 0.5, 0, 0.4, true), 0.2);
  EXPECT_EQ(calls, 2);
}

TEST(Dichotomy, EndsWhenTheBracketCanNoLongerShrink) {
  // With epsilon below the spacing of doubles (or not a number), and with
  // brackets whose midpoint is not inside them, the search stops on its own.
  int calls = 0;
  const std::function<double(double)> square = [&calls](double t) {
    ++calls;
    return t * t;
  };
  struct Case {
    double epsilon, a, b;
  };
  // A not-a-number epsilon is not refused, because it does not compare as zero or less. Such a
  // search has to end through the bracket itself.
  for (const Case& c : {Case{1e-300, 1, 2}, Case{kNaN, 1, 2}}) {
    calls = 0;
    const double root = dichotomy(square, 2, c.epsilon, c.a, c.b, true);
    EXPECT_LE(std::abs(root - std::sqrt(2.0)), std::nextafter(std::sqrt(2.0), 2) - std::sqrt(2.0));
    // Doubles in [1, 2] are 2^-52 apart, so about 52 halvings exhaust the bracket; 64 leaves some
    // room, and 2 covers the calls at the ends.
    EXPECT_LE(calls, 2 + 64);
  }
  // The midpoint of 0 and infinity is infinity, which equals the upper end, so the bracket cannot
  // shrink. In the two cases below the midpoint is not a number.
  EXPECT_EQ(dichotomy(square, 2, 1e-6, 0, kInf, true), kInf);
  EXPECT_TRUE(std::isnan(dichotomy(square, 2, 1e-6, kNaN, 2, true)));
  EXPECT_TRUE(std::isnan(dichotomy(kIdentity, 2, 1e-6, -kInf, kInf, true)));
}

TEST(Dichotomy, EmptyFunctionAndErrorsOfFPropagate) {
  const std::function<double(double)> empty;
  EXPECT_THROW(dichotomy(empty, 0.5, 1e-6, 0, 1, true), std::bad_function_call);
  // The ends 0 and 1 pass, so the throw comes from the first midpoint 0.5, inside the loop rather
  // than in the range check.
  const std::function<double(double)> failing = [](double t) -> double {
    if (t > 0.4 && t < 0.6) {
      throw std::runtime_error("probe");
    }
    return t;
  };
  EXPECT_THROW(dichotomy(failing, 0.3, 1e-6, 0, 1, true), std::runtime_error);
}

TEST(ComputeR0, FindsTheBoundWhereTheGapReachesOne) {
  const double r0 = compute_R0();
  EXPECT_NEAR(r0, 3.0253439779, 1e-10);
  EXPECT_NEAR(ytop(r0) - ybot(r0), 1, 1e-8);
  // While the gap ytop - ybot is at most 1 the objective is -x, and beyond that it is the penalty
  // 1000. Minimising it therefore looks for the largest bound whose gap does not exceed 1.
  EXPECT_EQ(r0_objective({3}), -3);
  EXPECT_EQ(r0_objective({3.05}), 1000);
  EXPECT_TRUE(std::isnan(r0_objective({kNaN}))) << "a gap that is not a number counts as at most 1";
}

TEST(ComputeR0, RunsFortySixIterationsWithoutATieAndNeverBelowE) {
  std::vector<std::pair<double, double>> probes;  // (argument, value)
  const ListObjective recording = [&probes](const std::vector<double>& point) {
    const double value = r0_objective(point);
    probes.emplace_back(point[0], value);
    return value;
  };
  EXPECT_EQ(compute_R0(recording), compute_R0());
  ASSERT_EQ(probes.size(), 2u * 46);
  double lowest = probes[0].first;
  // Entries come in pairs, the two probes of one round. Equal values would appear if both probes
  // fell on the 1000 plateau, and the result would then depend on the tie reference.
  for (std::size_t i = 0; i < probes.size(); i += 2) {
    EXPECT_NE(probes[i].second, probes[i + 1].second) << "tie at iteration " << i / 2 + 1;
    lowest = std::min({lowest, probes[i].first, probes[i + 1].first});
  }
  // This stays above e = 2.71828..., which matters because the objective needs ybot and ytop, and
  // both refuse bounds just below e.
  EXPECT_EQ(lowest, 2.7222222222222223);
}

TEST(ContiguousRatio, FallsFromEThroughTheBisectionThenFollowsYbotPlusOne) {
  struct Case {
    double x, expected, tolerance;
  };
  // Below R0 the gap is under 1 and ybot + 1 is not the answer: at 3 it would give 1.6613 where
  // 1.6817 is expected. The rows next to R0 check that the switch happens on the correct side.
  const std::vector<Case> cases = {
      {kE, kE, kExact},                              // returned unchanged
      {std::nextafter(kE, 3.0), kE, 1e-7},           // t close to 1
      {3, 1.6817240577, 1e-10},                      // bisection, t about 0.0402685
      {3.0253, 1.6508429, 1e-7},                     // just below R0
      {3.02534399, ybot(3.02534399) + 1, kExact},    // gap just above 1
      {3.03, ybot(3.03) + 1, kExact},                // just above R0
      {3.03, 1.6489363, 1e-7},
      {4, 1.464405120580622, kExact},
      {10, 1.2795519961468256, kExact},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(contiguous_ratio(c.x), c.expected, c.tolerance) << c.x;
  }
  // The two formulas meet at R0.
  const double r0 = compute_R0();
  // The two arguments lie on either side of the switch, so a jump between bisection and closed
  // form would show up here.
  EXPECT_NEAR(contiguous_ratio(r0 - 1e-9), contiguous_ratio(r0 + 1e-9), 1e-8);
}

}  // namespace closed_forms

}  // namespace
}  // namespace ratiolab

namespace ratiolab {
namespace {

TEST(ClosedFormsAtInfinity, TheirLimits) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // As x grows ybot tends to 0, so ybot + 1 tends to 1. The checked ybot refuses infinity itself,
  // yet this formula has to accept it.
  EXPECT_EQ(contiguous_ratio(kInf), 1);
  EXPECT_EQ(ytop(kInf), kInf);
  EXPECT_EQ(lambert_w(kInf, 0, 0), kInf);
}

}  // namespace
}  // namespace ratiolab
