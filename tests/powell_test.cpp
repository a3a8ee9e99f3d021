/*
 * Tests the vector arithmetic, line_search and powell, mostly by watching where and how often the
 * objective is evaluated. Each RecordingObjective wraps a function and logs its points in call
 * order, so the tests can turn an evaluation number into a place in the algorithm. That rests on
 * fixed costs: a line search makes 100 evaluations, and a full powell iteration on two coordinates
 * makes 303. A change in the number or order of evaluations therefore breaks these tests even when
 * the minimum found stays the same.
 */
#include "ratiolab/legacy/powell.hpp"

#include <gtest/gtest.h>
#include <limits>

#include <functional>
#include <stdexcept>
#include <vector>

namespace ratiolab {
namespace {

constexpr double kExact = 0;
// The line search narrows its bracket to 0.666666^50 (about 1.6e-9) of its width.
constexpr double kLineSearch = 1.6e-9;

// Records every point the objective is evaluated at.
struct RecordingObjective {
  // The member order matters to the tests, which brace-initialize the struct with the function
  // alone and leave points empty.
  std::function<double(const Vector&)> f;
  std::vector<Vector> points = {};
  VectorObjective bind() {
    // The returned function holds a pointer to this object, so the recorder must outlive it and
    // must not be moved while it is in use.
    return [this](Vector v) {
      points.push_back(v);
      return f(v);
    };
  }
};

double shifted_bowl(const Vector& v) {
  return (v[0] - 0.3) * (v[0] - 0.3) + (v[1] + 0.2) * (v[1] + 0.2);
}

TEST(VectorArithmetic, ElementWiseOperationsTakeTheFirstOperandsLength) {
  const Vector u{1, 2};
  const Vector longer{10, 20, 30};
  EXPECT_EQ(u + longer, (Vector{11, 22}));
  EXPECT_EQ(u - longer, (Vector{-9, -18}));
  EXPECT_EQ(2.5 * longer, (Vector{25, 50, 75}));
  EXPECT_EQ(Vector{} + Vector{}, Vector{});
  EXPECT_EQ(Vector{} - longer, Vector{});
  EXPECT_EQ(u, (Vector{1, 2}));
  EXPECT_EQ(longer, (Vector{10, 20, 30}));
}

TEST(VectorArithmetic, ShorterSecondOperandIsRefused) {
  const Vector u{1, 2, 3};
  const Vector shorter{1, 2};
  EXPECT_THROW(u + shorter, std::invalid_argument);
  EXPECT_THROW(u - shorter, std::invalid_argument);
  EXPECT_THROW(u + Vector{}, std::invalid_argument);
}

TEST(VectorArithmetic, NormIsEuclidean) {
  EXPECT_EQ(norm(Vector{}), kExact);
  EXPECT_EQ(norm(Vector{3, 4}), 5);
  EXPECT_EQ(norm(Vector{-2}), 2);
}

TEST(LineSearch, FindsTheStepOrTheNearerEndAfterExactlyOneHundredEvaluations) {
  struct Case {
    double a, b, expected;
  };
  // The parabola has its minimum at 0.3. It lies inside [-1, 1], but beyond [-1, 0.2], where the
  // search must close in on the upper end, 0.2.
  for (const auto& c : {Case{-1, 1, 0.3}, Case{-1, 0.2, 0.2}}) {
    RecordingObjective objective{[](const Vector& v) { return (v[0] - 0.3) * (v[0] - 0.3); }};
    const double t = line_search(Vector{0}, Vector{1}, objective.bind(), c.a, c.b);
    EXPECT_NEAR(t, c.expected, kLineSearch) << "[" << c.a << ", " << c.b << "]";
    EXPECT_EQ(objective.points.size(), 100u);
  }
}

TEST(LineSearch, FirstProbesSitNearTheThirdsAlongTheDirection) {
  RecordingObjective objective{[](const Vector& v) { return v[0] + v[1]; }};
  line_search(Vector{5, 7}, Vector{0, 2}, objective.bind(), -1, 1);
  ASSERT_GE(objective.points.size(), 2u);
  // On [-1, 1] the first probes are 1 - 0.666666 * 2 = -0.333332 and its mirror image. The
  // direction {0, 2} leaves the first coordinate at 5 and doubles the step in the second. The
  // comparison is exact, so the long literals carry the rounding of that arithmetic.
  EXPECT_EQ(objective.points[0], (Vector{5, 7 + 2 * -0.33333199999999996}));
  EXPECT_EQ(objective.points[1], (Vector{5, 7 + 2 * 0.33333199999999996}));
}

TEST(LineSearch, TiesMoveTheLowerEndSoAConstantObjectiveEndsNearTheUpperEnd) {
  const VectorObjective constant = [](Vector) { return 1.0; };
  const double t = line_search(Vector{0}, Vector{1}, constant, -2, 3);
  EXPECT_LT(t, 3);
  // The bracket is 5 wide, so what is left of it after the search is 5 times the relative width,
  // about 8e-9.
  EXPECT_NEAR(t, 3, kLineSearch * 5);
}

TEST(LineSearch, EqualEndsGiveThatEndAfterProbingOnlyThere) {
  RecordingObjective objective{[](const Vector& v) { return v[0]; }};
  // With both ends at 0.25 every probe lands on 1 + 0.25 * 2 = 1.5, and the search still spends
  // its full 100 evaluations.
  EXPECT_EQ(line_search(Vector{1}, Vector{2}, objective.bind(), 0.25, 0.25), 0.25);
  EXPECT_EQ(objective.points.size(), 100u);
  for (const auto& p : objective.points) {
    EXPECT_EQ(p, Vector{1.5});
  }
}

TEST(LineSearch, DirectionShorterThanThePointIsRefusedBeforeEvaluating) {
  RecordingObjective objective{[](const Vector&) { return 0.0; }};
  EXPECT_THROW(line_search(Vector{0, 0}, Vector{1}, objective.bind(), -1, 1),
               std::invalid_argument);
  // An empty log shows that the length mismatch was found while forming the first point, or
  // earlier, and not after a call to the objective.
  EXPECT_TRUE(objective.points.empty());
}

TEST(LineSearch, EmptyObjectiveRaisesBadFunctionCall) {
  EXPECT_THROW(line_search(Vector{0}, Vector{1}, VectorObjective{}, -1, 1),
               std::bad_function_call);
}

TEST(Powell, SeparableBowlIsReachedInTheFirstSweepAndStopsInTheSecond) {
  RecordingObjective objective{shifted_bowl};
  const Vector x = powell(Vector{0, 0}, objective.bind(), 1e-6, 10);
  ASSERT_EQ(x.size(), 2u);
  EXPECT_NEAR(x[0], 0.3, kLineSearch);
  EXPECT_NEAR(x[1], -0.2, kLineSearch);
  // 1 + 2 * 101 + 100 for the first iteration, 1 + 2 * 101 for the second.
  EXPECT_EQ(objective.points.size(), 506u);
}

TEST(Powell, NarrowValleyIsFollowedOneCappedStepPerIteration) {
  RecordingObjective objective{[](const Vector& v) {
    return (v[0] - 2.5) * (v[0] - 2.5) + 10 * ((v[1] - v[0]) * (v[1] - v[0]));
  }};
  // From the origin, the search along the first coordinate stops at 2.5 / 11, about 0.2273, and
  // the second coordinate follows it. The search along that displacement is capped at one more
  // length, which gives 0.4545 per iteration. Five such steps reach about 2.27, and the sixth
  // iteration covers the rest.
  const Vector x = powell(Vector{0, 0}, objective.bind(), 1e-7, 50);
  ASSERT_EQ(x.size(), 2u);
  EXPECT_NEAR(x[0], 2.5, 1e-8);
  EXPECT_NEAR(x[1], 2.5, 1e-8);
  // Six full iterations of 303 evaluations, the seventh stops after its sweep.
  EXPECT_EQ(objective.points.size(), 6 * 303u + 203u);
  // Each full iteration starts about 0.4545 further along the valley.
  for (int iteration = 1; iteration < 5; ++iteration) {
    // Entry 303 * i is the first evaluation of iteration i counted from zero, made at the point
    // where that iteration starts.
    const Vector& start = objective.points[303 * iteration];
    const Vector& previous = objective.points[303 * (iteration - 1)];
    EXPECT_NEAR(start[0] - previous[0], 0.4545, 1e-3) << "iteration " << iteration;
  }
}

TEST(Powell, DisplacementTakesTheSlotOfTheLargestDecrease) {
  // Direction 1 gives the larger decrease, so direction 0 stays the unit
  // vector: the second iteration's first line search moves only coordinate 0.
  RecordingObjective objective{[](const Vector& v) {
    return (v[0] - 0.1) * (v[0] - 0.1) + (v[1] - 0.5) * (v[1] - 0.5);
  }};
  // The tolerance is tiny so that the cap of two iterations ends the run; the assertion on 606
  // evaluations confirms it before the log is indexed.
  powell(Vector{0, 0}, objective.bind(), 1e-30, 2);
  ASSERT_EQ(objective.points.size(), 2 * 303u);
  // Entry 303 is the starting point of the second iteration, and entries 304 to 403 are the 100
  // probes of its first line search. Had the displacement replaced direction 0, the second
  // coordinate would vary among them.
  const double fixed = objective.points[303][1];
  for (std::size_t i = 304; i < 404; ++i) {
    EXPECT_EQ(objective.points[i][1], fixed) << "evaluation " << i;
  }
}

TEST(Powell, NoDecreaseReplacesDirectionZero) {
  // Every line search on a constant ends near +1 along its direction.
  // Iteration 1: e0, e1, then d = (1, 1) → about (2, 2), and d replaces e0.
  // Iteration 2: (1, 1), e1 → (3, 4), then d = (1, 2) → about (4, 6).
  // Replacing e1 instead would end near (6, 4).
  const VectorObjective constant = [](Vector) { return 0.0; };
  const Vector x = powell(Vector{0, 0}, constant, 0, 2);
  EXPECT_NEAR(x[0], 4, 1e-7);
  EXPECT_NEAR(x[1], 6, 1e-7);
}

TEST(Powell, IterationCapAndTolerance) {
  struct Case {
    int max_iter;
    double tol;
    std::size_t evaluations;
  };
  // One iteration on two coordinates costs 1 + 2 * 101 + 100 evaluations.
  for (const auto& c : {Case{0, 1e-6, 0}, Case{-1, 1e-6, 0}, Case{3, 0, 3 * 303},
                        Case{2, -1, 2 * 303}}) {
    RecordingObjective objective{shifted_bowl};
    const Vector x = powell(Vector{7, 8}, objective.bind(), c.tol, c.max_iter);
    EXPECT_EQ(objective.points.size(), c.evaluations) << c.max_iter << " " << c.tol;
    if (c.evaluations == 0) {
      EXPECT_EQ(x, (Vector{7, 8}));
    }
  }
}

TEST(Powell, EmptyStartNeedsAPositiveTolerance) {
  RecordingObjective objective{[](const Vector&) { return 2.0; }};
  EXPECT_EQ(powell(Vector{}, objective.bind(), 1e-6, 5), Vector{});
  EXPECT_EQ(objective.points.size(), 1u);
  for (double tol : {0.0, -1.0}) {
    EXPECT_THROW(powell(Vector{}, objective.bind(), tol, 5), std::invalid_argument);
  }
  // The same recorder is used throughout, so a count still at 1 proves that both refused calls
  // threw before evaluating anything.
  EXPECT_EQ(objective.points.size(), 1u);
}

TEST(Powell, EmptyObjectiveRaisesBadFunctionCall) {
  EXPECT_THROW(powell(Vector{0}, VectorObjective{}, 1e-6, 3), std::bad_function_call);
}

}  // namespace
}  // namespace ratiolab

namespace ratiolab {
namespace {

TEST(Powell, ToleranceThatNeverStopsNeedsABoundedCap) {
  const VectorObjective bowl = [](Vector x) { return x[0] * x[0]; };
  // Comparisons with NaN are false, so like 0 it gives no usable stopping test. A zero tolerance
  // is accepted with a cap of 3 in the iteration cap test; here it is the largest int as cap that
  // makes the call refused.
  for (double tol : {0.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_THROW(powell(Vector{1}, bowl, tol, std::numeric_limits<int>::max()),
                 std::invalid_argument);
  }
}

}  // namespace
}  // namespace ratiolab
