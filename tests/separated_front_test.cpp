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

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

TEST(SeparatedOptions, RefusesWhatCannotRunAndNamesTheField) {
  struct Case {
    const char* name;
    void (*change)(SeparatedOptions&);
    const char* error;  // empty: accepted
  };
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
  };
  for (const auto& c : cases) {
    SeparatedOptions options;
    c.change(options);
    std::string error;
    const bool valid = options.is_valid(&error);
    EXPECT_EQ(valid, *c.error == '\0') << c.name;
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
  EXPECT_EQ(grid[3], ((1 + 0.05) + 0.05) + 0.05);
  EXPECT_NE(grid[3], 1 + 3 * 0.05);
  EXPECT_TRUE(separated_grid(2, 1, 0).empty()) << "an empty range needs no step";
  // Half the spacing of doubles at 1: a rounding tie leaves r = 1 in place.
  EXPECT_THROW(separated_grid(1, 1.0000000000000002, 1.1102230246251565e-16),
               std::invalid_argument);
  EXPECT_THROW(separated_grid(1, 2, 1e-9), std::invalid_argument) << "too many values";
}

TEST(SeparatedFront, SameBitsAsThePointsAndWhateverTheWorkers) {
  const auto grid = separated_grid(1.1, 1.3, 0.05);
  std::ostringstream silent;
  std::vector<SeparatedPoint> one_by_one;
  for (double r : grid) one_by_one.push_back(separated_point(r, quick(), silent));
  for (std::size_t jobs : {1u, 2u, 3u, 64u}) {
    std::vector<std::size_t> reported;
    SeparatedFrontCallbacks callbacks;
    callbacks.on_point = [&](std::size_t i, const SeparatedPoint& p) {
      reported.push_back(i);
      EXPECT_EQ(bits(p.consistency), bits(one_by_one[i].consistency));
    };
    const auto front = separated_front(grid, quick(), callbacks, jobs);
    ASSERT_EQ(front.size(), grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i) {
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
    callbacks.search_lines = [&lines](std::string_view line) { (lines += line) += '\n'; };
    separated_front(grid, quick(), callbacks, jobs);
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
    std::atomic<int> finished{0};
    SeparatedFrontCallbacks callbacks;
    callbacks.on_point = [&](std::size_t, const SeparatedPoint&) { ++finished; };
    callbacks.should_stop = [&] { return finished.load() >= 1; };
    EXPECT_THROW(separated_front(grid, quick(), callbacks, jobs), SeparatedFrontCancelled);
    EXPECT_LT(finished.load(), static_cast<int>(grid.size())) << jobs;
  }
}

TEST(SeparatedFront, RefusedOptionsRunNothing) {
  SeparatedOptions options = quick();
  options.width_epsilon = 0;
  int called = 0;
  SeparatedFrontCallbacks callbacks;
  callbacks.on_point = [&](std::size_t, const SeparatedPoint&) { ++called; };
  EXPECT_THROW(separated_front({1.1}, options, callbacks), std::invalid_argument);
  EXPECT_EQ(called, 0);
}

TEST(SeparatedPoint, BelowTheSmallestBoundRaisesADomainErrorNamingR) {
  std::ostringstream log;
  for (double log_R : {0.5, 0.99, -1.0}) {
    try {
      separated_point(log_R, quick(), log);
      ADD_FAILURE() << log_R << ": accepted";
    } catch (const DomainError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("separated_point: log_R = ln R must be at least 1", 0),
                0u)
          << e.what();
    }
    EXPECT_THROW(separated_point_at(std::exp(log_R), quick(), log), DomainError) << log_R;
  }
  EXPECT_EQ(log.str(), "") << "refused before the search";
}

TEST(SeparatedPoint, AtABoundIsThePointOfItsLogarithm) {
  std::ostringstream log;
  const SeparatedPoint by_log = separated_point(1.1, quick(), log);
  const SeparatedPoint at = separated_point_at(std::exp(1.1), quick(), log);
  EXPECT_EQ(at.robustness, by_log.robustness);
  EXPECT_EQ(at.consistency, by_log.consistency);
  EXPECT_EQ(at.parameters, by_log.parameters);
}

}  // namespace
}  // namespace ratiolab
