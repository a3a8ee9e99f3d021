#include "bidding_functions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ratiolab {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Counts evaluations of a one-coordinate objective.
struct CountingObjective {
  std::function<double(double)> f;
  int calls = 0;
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
  std::vector<double> point{5};
  std::vector<double> reference{};  // never read: no tie occurs
  const double result = ternary_search(objective, point, reference, 0, -1, 2, 1000, 1e-9);
  EXPECT_NEAR(result, 0.3, 1e-9);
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
  const double result = ternary_search(objective, point, reference, 1, 0, 3, 5, 0);
  EXPECT_EQ(point[0], 7);
  EXPECT_EQ(point[2], 9);
  EXPECT_EQ(point[1], seen_last[1]) << "the point keeps the last m2";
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
    EXPECT_EQ(ternary_search(v, point, reference, 0, 0, 3, 1, 0), expected) << ref;
  }
}

TEST(TernarySearch, CrossesAnInfinitePlateauTowardAReferenceBelow) {
  const ListObjective objective = [](const std::vector<double>& x) {
    return x[0] > 2 ? kInf : (x[0] - 1) * (x[0] - 1);
  };
  std::vector<double> point{0};
  std::vector<double> reference{0};
  const double result = ternary_search(objective, point, reference, 0, 0, 100, 1000, 1e-9);
  EXPECT_NEAR(result, 1, 1e-8);
}

TEST(TernarySearch, NonPositiveIterationCapReturnsTheMiddleWithoutEvaluating) {
  CountingObjective counter{[](double t) { return t; }};
  const auto objective = counter.bind();
  for (int cap : {0, -3}) {
    std::vector<double> point{42};
    std::vector<double> reference{0};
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
  EXPECT_DOUBLE_EQ(probes[0], 1 - 2.0 / 3);
  EXPECT_DOUBLE_EQ(probes[1], -1 + 2.0 / 3);
}

TEST(TernarySearch, EmptyObjectiveRaisesBadFunctionCallAfterWritingTheFirstProbe) {
  const ListObjective empty;
  std::vector<double> point{0};
  std::vector<double> reference{0};
  EXPECT_THROW(ternary_search(empty, point, reference, 0, 0, 3, 10, 1e-6), std::bad_function_call);
  EXPECT_EQ(point[0], 1);
}

TEST(TernarySearch, ShortReferenceFailsOnlyOnATie) {
  const ListObjective slope = [](const std::vector<double>& x) { return x[1]; };
  const ListObjective constant = [](const std::vector<double>&) { return 0.0; };
  std::vector<double> point{0, 0};
  std::vector<double> reference{0};
  EXPECT_NO_THROW(ternary_search(slope, point, reference, 1, 0, 1, 50, 1e-6));
  try {
    ternary_search(constant, point, reference, 1, 0, 1, 50, 1e-6);
    FAIL() << "expected std::out_of_range";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "vector::_M_range_check: __n (which is 1) >= this->size() (which is 1)");
  }
}

TEST(TernarySearch, IndexOutsideThePointIsRefusedBeforeWriting) {
  CountingObjective counter{[](double t) { return t; }};
  const auto objective = counter.bind();
  std::vector<double> point{3};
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
  multidimensional_ternary_search(infinite, {{0, 4}, {0, 4}}, 3, 1e-6, 1e-6, progress);
  const std::string out = progress.str();
  const std::string sweep_line = "went from inf to inf\n";
  int sweep_lines = 0;
  for (auto at = out.find(sweep_line); at != std::string::npos; at = out.find(sweep_line, at + 1)) {
    ++sweep_lines;
  }
  EXPECT_EQ(sweep_lines, 3);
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
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4) << out;
  EXPECT_TRUE(out.ends_with("went from 7 to 7\n")) << out;
}

TEST(MultidimensionalTernarySearch, BoxWithoutASecondRangeIsRefusedBeforeAnyOutput) {
  int calls = 0;
  const ListObjective counting = [&calls](const std::vector<double>&) { return ++calls; };
  const std::vector<std::pair<Box, std::string>> cases = {
      {{}, "vector::_M_range_check: __n (which is 1) >= this->size() (which is 0)"},
      {{{0, 1}}, "vector::_M_range_check: __n (which is 1) >= this->size() (which is 1)"},
  };
  for (const auto& [box, message] : cases) {
    std::ostringstream progress;
    try {
      multidimensional_ternary_search(counting, box, 2, 1e-6, 1e-6, progress);
      FAIL() << "expected std::out_of_range";
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(e.what(), message);
    }
    EXPECT_EQ(progress.str(), "");
  }
  EXPECT_EQ(calls, 0);
}

TEST(MultidimensionalTernarySearch, EmptyObjectiveRaisesBadFunctionCallBeforeAnyOutput) {
  std::ostringstream progress;
  EXPECT_THROW(multidimensional_ternary_search(ListObjective{}, {{0, 1}, {0, 1}}, 1, 1e-6, 1e-6,
                                               progress),
               std::bad_function_call);
  EXPECT_EQ(progress.str(), "");
}

// ---- End of coordinate search ----

}  // namespace
}  // namespace ratiolab
