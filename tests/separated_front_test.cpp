/*
 * Checks the search for separated sequences over a grid of log robustness values, from option
 * validation to the finished front. Single points computed with separated_point serve as the
 * reference, and separated_front must reproduce them bit for bit for different numbers of workers.
 * Other tests drive its callbacks: points reported, search lines passed on, and cancellation
 * between and inside values. The cost estimate is held against evaluations counted on a repeat of
 * the same search. Inputs outside the domain must be refused before any search runs.
 */
#include "ratiolab/separated_front.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ratiolab/lambert_w.hpp"
#include "ratiolab/pareto.hpp"
#include "ratiolab/tight_construction.hpp"
#include "ratiolab/searches.hpp"

namespace ratiolab {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Quick settings: one sweep on one separated interval.
SeparatedOptions quick() {
  SeparatedOptions options;
  options.k = 1;
  options.sweeps = 1;
  options.precision = 0.01;
  options.value_epsilon = 1e-3;
  options.width_epsilon = 0.01;
  return options;
}

// Comparing bit patterns is stricter than comparing doubles: 0.0 and -0.0 differ here, although ==
// calls them equal.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

TEST(SeparatedOptions, RefusesWhatCannotRunAndNamesTheField) {
  // Each case starts from default options and changes one field. The change is a plain function
  // pointer, so its lambda cannot capture anything.
  struct Case {
    const char* name;
    void (*change)(SeparatedOptions&);
    const char* error;  // empty: accepted
  };
  // The interval count has two limits: one just past the cap is told the maximum, while a billion
  // gets the memory message instead. The width tolerance must be strictly above the spacing of
  // doubles in [4, 8), which is 2^-50 or about 8.88e-16; that value itself is refused and the next
  // double up is accepted.
  const Case cases[] = {
      {"defaults", [](SeparatedOptions&) {}, ""},
      {"no interval", [](SeparatedOptions& o) { o.k = 0; }, ""},
      {"negative k", [](SeparatedOptions& o) { o.k = -1; },
       "k: the number of separated intervals must be at least 0"},
      {"k beyond time", [](SeparatedOptions& o) { o.k = kMaxSeparatedIntervals + 1; },
       "k: the number of separated intervals must be at most 1000"},
      {"k beyond memory", [](SeparatedOptions& o) { o.k = 1'000'000'000; },
       "k: the number of separated intervals needs more memory"},
      {"negative sweeps", [](SeparatedOptions& o) { o.sweeps = -1; }, "sweeps: must be at least 0"},
      {"endless sweeps", [](SeparatedOptions& o) { o.sweeps = kMaxSeparatedSweeps + 1; },
       "sweeps: must be at most"},
      {"zero precision", [](SeparatedOptions& o) { o.precision = 0; },
       "precision: must lie in (0, 5), the search box, got 0"},
      {"NaN precision", [](SeparatedOptions& o) { o.precision = kNaN; }, "precision: must lie"},
      {"zero value tolerance", [](SeparatedOptions& o) { o.value_epsilon = 0; },
       "value_epsilon: must be positive, got 0"},
      {"NaN width tolerance", [](SeparatedOptions& o) { o.width_epsilon = kNaN; },
       "width_epsilon: must be positive, got nan"},
      // Below the spacing of doubles in the box the searches would each run
      // their whole iteration cap.
      {"subnormal width tolerance", [](SeparatedOptions& o) { o.width_epsilon = 1e-320; },
       "width_epsilon: must be above 8.881784197001252e-16, the spacing of doubles at 5"},
      {"smallest double", [](SeparatedOptions& o) { o.width_epsilon = 4.9e-324; },
       "width_epsilon: must be above"},
      {"smallest normal double", [](SeparatedOptions& o) { o.width_epsilon = 2.2e-308; },
       "width_epsilon: must be above"},
      {"the spacing at 5 itself",
       [](SeparatedOptions& o) { o.width_epsilon = kSmallestSeparatedWidthEpsilon; },
       "width_epsilon: must be above"},
      {"just above the spacing at 5",
       [](SeparatedOptions& o) { o.width_epsilon = std::nextafter(0x1p-50, 1.0); }, ""},
  };
  for (const auto& c : cases) {
    SeparatedOptions options;
    c.change(options);
    std::string error;
    const bool valid = options.is_valid(&error);
    EXPECT_EQ(valid, *c.error == '\0') << c.name;
    // Only the start of the message is compared, so the texts above may stop early. For accepted
    // cases the expected start is empty and this check passes whatever the text; the validity
    // check before it decides.
    EXPECT_TRUE(error.starts_with(c.error)) << c.name << ": " << error;
    if (!valid) {
      EXPECT_THROW(options.validate(), std::invalid_argument) << c.name;
    }
  }
}

TEST(SeparatedGrid, AccumulatesAndRefusesAStallingStep) {
  // Accumulated, not multiplied: the fourth value is 1.1500000000000001.
  const auto grid = separated_grid(1, 1.2, 0.05);
  ASSERT_EQ(grid.size(), 4u);
  // The additions must run in this order, since each one rounds. Multiplying the step by 3 rounds
  // differently and gives another double, as the next line confirms.
  EXPECT_EQ(grid[3], ((1 + 0.05) + 0.05) + 0.05);
  EXPECT_NE(grid[3], 1 + 3 * 0.05);
  EXPECT_TRUE(separated_grid(2, 1, 0).empty()) << "an empty range needs no step";
  // Half the spacing of doubles at 1: a rounding tie leaves r = 1 in place.
  EXPECT_THROW(separated_grid(1, 1.0000000000000002, 1.1102230246251565e-16),
               std::invalid_argument);
  // A step of 1e-9 over a range of length 1 would need about a billion values.
  EXPECT_THROW(separated_grid(1, 2, 1e-9), std::invalid_argument) << "too many values";
}

TEST(SeparatedFront, SameBitsAsThePointsAndWhateverTheWorkers) {
  const auto grid = separated_grid(1.1, 1.3, 0.05);
  std::ostringstream silent;
  std::vector<SeparatedPoint> one_by_one;
  for (double r : grid) one_by_one.push_back(separated_point(r, quick(), silent));
  // 64 workers are more than the grid has values, which must change neither the results nor the
  // number of reports.
  for (std::size_t jobs : {1u, 2u, 3u, 64u}) {
    std::vector<std::size_t> reported;
    SeparatedFrontCallbacks callbacks;
    // The index, not the order of arrival, ties a report to its grid value, because several
    // workers may finish out of order. The vector is filled without a lock, so this test relies on
    // reports not overlapping.
    callbacks.on_point = [&](std::size_t i, const SeparatedPoint& p) {
      reported.push_back(i);
      EXPECT_EQ(bits(p.consistency), bits(one_by_one[i].consistency));
    };
    const auto front = separated_front(grid, quick(), callbacks, jobs);
    ASSERT_EQ(front.size(), grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i) {
      // The grid holds ln R, while a point stores R itself.
      EXPECT_EQ(bits(front[i].robustness), bits(std::exp(grid[i])));
      EXPECT_EQ(bits(front[i].consistency), bits(one_by_one[i].consistency)) << jobs;
      EXPECT_EQ(front[i].parameters, one_by_one[i].parameters) << jobs;
    }
    EXPECT_EQ(reported.size(), grid.size()) << jobs;
  }
}

TEST(SeparatedFront, SearchLinesMatchTheStreamWithOneWorkerOrMany) {
  const auto grid = separated_grid(1.1, 1.2, 0.05);
  std::ostringstream expected;
  for (double r : grid) separated_point(r, quick(), expected);
  for (std::size_t jobs : {1u, 2u}) {
    std::string lines;
    SeparatedFrontCallbacks callbacks;
    // Lines arrive without their line break, so it is added back to match what the stream version
    // writes.
    callbacks.search_lines = [&lines](std::string_view line) { (lines += line) += '\n'; };
    separated_front(grid, quick(), callbacks, jobs);
    // One worker handles the values in grid order, so the text must match exactly. With two, the
    // values may come in either order and only the total length is compared.
    if (jobs == 1) {
      EXPECT_EQ(lines, expected.str());
    } else {
      EXPECT_EQ(lines.size(), expected.str().size()) << "each value's lines in one piece";
    }
  }
}

TEST(SeparatedFront, CancelStopsBeforeTheNextValue) {
  const auto grid = separated_grid(1.1, 1.3, 0.05);
  for (std::size_t jobs : {1u, 2u}) {
    // Atomic because the callbacks may be reached from different worker threads.
    std::atomic<int> finished{0};
    SeparatedFrontCallbacks callbacks;
    callbacks.on_point = [&](std::size_t, const SeparatedPoint&) { ++finished; };
    // Asks to stop as soon as one point has been reported, so at least one grid value must remain
    // unfinished.
    callbacks.should_stop = [&] { return finished.load() >= 1; };
    EXPECT_THROW(separated_front(grid, quick(), callbacks, jobs), SeparatedFrontCancelled);
    EXPECT_LT(finished.load(), static_cast<int>(grid.size())) << jobs;
  }
}

// should_stop is asked inside a value too (before every 16th evaluation): a
// run of one value stops inside it, its point never reported.
TEST(SeparatedFront, CancelActsInsideAValue) {
  for (std::size_t jobs : {1u, 2u}) {
    int asked = 0;
    int finished = 0;
    SeparatedFrontCallbacks callbacks;
    callbacks.on_point = [&](std::size_t, const SeparatedPoint&) { ++finished; };
    callbacks.should_stop = [&] { return ++asked > 1; };  // the value starts, then stop
    EXPECT_THROW(separated_front({1.5}, quick(), callbacks, jobs), SeparatedFrontCancelled);
    // Exactly two questions: the first lets the value start, the second stops it. A third would
    // mean the search went on after being told to stop.
    EXPECT_EQ(asked, 2) << jobs;
    EXPECT_EQ(finished, 0) << jobs;
  }
}

// The estimate bounds the evaluations a front's search makes (counted on the
// same search, its result checked to the bit against separated_consistency),
// and grows as values x sweeps x k^2 in seconds.
TEST(SeparatedCost, BoundsTheEvaluationsAndGrowsWithTheSize) {
  struct Case {
    int k;
    int sweeps;
    double width_epsilon;
  };
  // The cases vary the number of intervals, the sweeps and the width tolerance, since a tighter
  // tolerance means more evaluations in each one-dimensional search.
  for (const Case& c : {Case{1, 1, 0.01}, Case{1, 3, 1e-5}, Case{3, 2, 1e-5}, Case{2, 2, 1e-12}}) {
    SeparatedOptions options = quick();
    options.k = c.k;
    options.sweeps = c.sweeps;
    options.width_epsilon = c.width_epsilon;
    options.value_epsilon = 1e-12;  // every sweep runs
    const std::vector<double> grid = {1.2, 1.8};
    double evaluations = 0;
    for (double r : grid) {
      // The search box of separated_consistency: a in [1, 5], the others in [precision, 5].
      Box box{{1, 5}};
      // The loop adds k + 1 ranges, so with the one for a the box has k + 2 dimensions: 3 for k =
      // 1, 5 for k = 3.
      for (int j = 0; j <= c.k; ++j) box.emplace_back(options.precision, 5);
      const auto functional = tight_separated_sequence_functional(std::exp(r), options.precision);
      // Wraps the objective only to count calls. The check below calls functional directly, so
      // evaluating the best point again does not raise the count.
      const ListObjective counted = [&](const std::vector<double>& point) {
        ++evaluations;
        return functional(point);
      };
      std::ostringstream silent;
      const auto best = multidimensional_ternary_search(counted, box, options.sweeps,
                                                        options.value_epsilon,
                                                        options.width_epsilon, silent);
      std::ostringstream also_silent;
      const auto [parameters, consistency] =
          separated_consistency(std::exp(r), options.k, options.sweeps, options.precision,
                                options.value_epsilon, options.width_epsilon, also_silent);
      // Without this equality the count could belong to a different search, and the bounds below
      // would say nothing about separated_consistency.
      ASSERT_EQ(bits(functional(best)), bits(consistency)) << "the same search";
    }
    const SeparatedCost cost = separated_cost(options, grid.size());
    // The estimate must cover the work for both grid values, yet stay within twice the real count
    // so that it remains useful.
    EXPECT_GE(cost.evaluations, evaluations) << "k = " << c.k;
    EXPECT_LE(cost.evaluations, 2 * evaluations) << "k = " << c.k << ": a loose bound";
  }
  SeparatedOptions options;
  const SeparatedCost one = separated_cost(options, 1);
  EXPECT_DOUBLE_EQ(separated_cost(options, 10).seconds, 10 * one.seconds);
  options.sweeps *= 2;
  EXPECT_DOUBLE_EQ(separated_cost(options, 1).seconds, 2 * one.seconds);
  // Restores the sweeps so that the last comparison changes k alone.
  options.sweeps /= 2;
  // From k = 3 the box grows from 5 to 100 dimensions, so the square goes from 25 to 10000, a
  // factor of 400. The check asks for more than 300 to leave room for parts that grow more slowly.
  options.k = 98;  // (k + 2)^2 grows twentyfold from k = 3
  EXPECT_GT(separated_cost(options, 1).seconds, 300 * one.seconds);
}

TEST(SeparatedFront, RefusedOptionsRunNothing) {
  SeparatedOptions options = quick();
  options.width_epsilon = 0;
  int called = 0;
  SeparatedFrontCallbacks callbacks;
  callbacks.on_point = [&](std::size_t, const SeparatedPoint&) { ++called; };
  EXPECT_THROW(separated_front({1.1}, options, callbacks), std::invalid_argument);
  // Validation comes before the first value, so no point is reported.
  EXPECT_EQ(called, 0);
}

TEST(SeparatedPoint, BelowTheSmallestBoundRaisesADomainErrorNamingR) {
  std::ostringstream log;
  // The smallest allowed bound is R = e, where ln R = 1; 0.99 lies just below it.
  for (double log_R : {0.5, 0.99, -1.0}) {
    try {
      separated_point(log_R, quick(), log);
      ADD_FAILURE() << log_R << ": accepted";
    } catch (const DomainError& e) {
      // Searching backwards from position 0 can only match at the start, so this tests for a
      // prefix.
      EXPECT_EQ(std::string(e.what()).rfind("separated_point: log_R = ln R must be at least 1", 0),
                0u)
          << e.what();
    }
    // This form takes R itself, so the same bounds are passed through exp and must be refused too.
    EXPECT_THROW(separated_point_at(std::exp(log_R), quick(), log), DomainError) << log_R;
  }
  EXPECT_EQ(log.str(), "") << "refused before the search";
}

TEST(SeparatedPoint, AtABoundIsThePointOfItsLogarithm) {
  std::ostringstream log;
  const SeparatedPoint by_log = separated_point(1.1, quick(), log);
  const SeparatedPoint at = separated_point_at(std::exp(1.1), quick(), log);
  // The equalities are exact: going through exp(1.1) must not shift the result by even one
  // rounding step.
  EXPECT_EQ(at.robustness, by_log.robustness);
  EXPECT_EQ(at.consistency, by_log.consistency);
  EXPECT_EQ(at.parameters, by_log.parameters);
}

}  // namespace
}  // namespace ratiolab
