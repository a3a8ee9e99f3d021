// What the double arithmetic cannot evaluate is refused, never printed as
// inf or nan: the strategy rules of the requests, and eval's and calc's
// refusals on the built program.

#include "ratiolab/strategy_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/number_text.hpp"
#include "ratiolab/sequence.hpp"
#include "support/run_program.hpp"

namespace ratiolab {
namespace {

using ratiolab::testing::run_program;

// Probes the edge of the double range from two sides: direct calls to evaluability_problem,
// compute_ratio and default_curve_step, and runs of the built program with a strategy piped to its
// standard input. A refused strategy must end in status 2 with an empty standard output and a
// message on standard error, while an accepted request must exit with 0 and print finite figures.
// Where both sides see the same strategy, the printed figures are matched against the library's
// own. The tests share no state, so their order does not matter.
TEST(EvaluableStrategies, OverflowingPositionsAndRatiosAreRefusedBeforeComputing) {
  struct Case {
    // One bid per line: two numbers are the ends of an interval, a single number is a point bid.
    const char* strategy;
    std::vector<std::string> options;
    const char* fragment;
  };
  // The whole strategy is judged, not just the target asked for: 705.5 lies inside the second bid,
  // yet the bid at 720 still gets it refused. At the other end, e^-800 is about 1e-348, below the
  // smallest subnormal double, so it becomes 0.
  const std::vector<Case> cases = {
      {"0 1\n705 706\n720\n", {"--at", "710"}, "the bid at 720 lies above 709.78"},
      {"0 1\n705 706\n720\n", {"--at", "705.5"}, "the bid at 720 lies above 709.78"},
      {"0 1\n705 706\n720\n", {"--curve"}, "the bid at 720 lies above"},
      {"-1e308\n0\n1e308\n", {"--robustness", "0:1e308"}, "the bid at -1e+308 lies below"},
      {"0\n1e-300 1e308\n", {"--curve"}, "the bid at 1e+308 lies above"},
      {"-800\n0\n", {"--at", "0"}, "where e^x underflows"},
      // Every target after the bid at -700 costs about e^700 over e^-700.
      {"-700\n700 701\n", {"--at", "0"}, "the ratios after the bid at -700 exceed"},
      // Copies of a bid with no gap before it cost without end.
      {"0\n0\n1\n", {"--at", "1"}, "the implicit bids before the first one is not finite"},
  };
  for (const Case& c : cases) {
    // The "-" makes eval read the strategy from standard input, which is why the messages must
    // name that source.
    std::vector<std::string> args = {"eval", "-"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = run_program(RATIOLAB_PROGRAM, args, c.strategy);
    EXPECT_EQ(r.status, 2) << c.strategy << r.out << r.err;
    EXPECT_EQ(r.out, "") << c.strategy;
    EXPECT_NE(r.err.find("standard input: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cannot be evaluated in double arithmetic"), std::string::npos) << r.err;
  }
}

// What no reader lets through but a strategy laid out by hand may hold.
TEST(EvaluableStrategies, BidsOutOfOrderOrNotNumbersHaveNoRatio) {
  const double nan = std::nan("");
  struct Case {
    std::vector<Interval> bids;
    const char* reason;
  };
  // The reasons are compared whole, so a change in wording or number format fails here.
  const std::vector<Case> cases = {
      {{Interval(0, 1), Interval(0.5, 2)}, "the bid [0.5, 2] starts before the bid before it ends (1)"},
      {{Interval(0, 1), Interval(2, 1.5)}, "the bid [2, 1.5] ends before it starts"},
      {{Interval(0, nan), Interval(2)}, "the bid [0, nan] has an end that is not a number"},
      {{Interval(0), Interval(nan)}, "the bid [nan, nan] has an end that is not a number"},
  };
  for (const Case& c : cases) {
    Sequence s;
    // Assigned directly instead of through add_interval, so the check sees the bids exactly as
    // listed.
    s.intervals = c.bids;
    EXPECT_EQ(evaluability_problem(s), c.reason);
  }
}

TEST(EvaluableStrategies, RatiosJustInsideTheRangeAreTheLibrarysFiniteValues) {
  Sequence s;
  s.add_interval(Interval(0, 1));
  s.add_interval(Interval(700, 701));
  s.add_interval(Interval(709));
  EXPECT_FALSE(evaluability_problem(s));
  // The same three bids as s, in text form. The targets are the middle of the second bid and the
  // last point bid, just under the limit of 709.78.
  const auto r = run_program(RATIOLAB_PROGRAM, {"eval", "-", "--format", "csv", "--at", "700.5",
                                                "--at", "709"},
                             "0 1\n700 701\n709\n");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const double x : {700.5, 709.0}) {
    const double ratio = s.compute_ratio(x);
    ASSERT_TRUE(std::isfinite(ratio)) << x;
    EXPECT_NE(r.out.find("ratio," + shortest_text(x) + "," + shortest_text(x) + "," +
                         shortest_text(ratio)),
              std::string::npos)
        << r.out;
  }
}

TEST(CurveStep, TheDefaultStepNeverFailsInTheNameOfAnAbsentStep) {
  EXPECT_EQ(default_curve_step(0, 1000, 1000), 1);
  // An empty range would give a step of 0 by division, so 1 is expected instead.
  EXPECT_EQ(default_curve_step(3, 3, 1000), 1);
  // Two neighbouring doubles: the curve is its two ends.
  EXPECT_EQ(default_curve_step(1, std::nextafter(1.0, 2.0), 1000), std::nextafter(1.0, 2.0) - 1);
  const auto r = run_program(RATIOLAB_PROGRAM, {"eval", "-", "--curve", "--format", "csv"},
                             "1\n1.0000000000000002\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("curve,1,1,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("curve,1.0000000000000002,"), std::string::npos) << r.out;
}

TEST(CalcResults, AValueWhoseFormulaOverflowsIsComputedAnotherWay) {
  // The model's formula overflows here; the true value is about 709.8.
  for (const char* x : {"2.6e305", "1e300", "1.7976931348623157e308"}) {
    // An infinite value could show up as inf in text or as null in JSON, which has no infinity, so
    // both spellings are ruled out in both formats.
    for (const char* format : {"dat", "json"}) {
      const auto accepted =
          run_program(RATIOLAB_PROGRAM, {"calc", "revert-exp-integral", x, "--format", format});
      EXPECT_EQ(accepted.status, 0) << accepted.err;
      EXPECT_EQ(accepted.out.find("inf"), std::string::npos) << accepted.out;
      EXPECT_EQ(accepted.out.find("null"), std::string::npos) << accepted.out;
    }
  }
  EXPECT_EQ(run_program(RATIOLAB_PROGRAM, {"calc", "revert-exp-integral", "2.6e305"}).out,
            "709.809\n");
}

}  // namespace
}  // namespace ratiolab
