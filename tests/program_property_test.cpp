// Seeded random steps, tolerances and ranges through every loop of the
// program (the front families, eval's curve and searches, build), each run
// under a watchdog: it must end, with success, a failure or a refusal, and
// say why in one line when it does not succeed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cli/io/numbers.hpp"
#include "support/scratch_test.hpp"
#include "support/spawn_program.hpp"

namespace {

namespace fs = std::filesystem;
using ratiolab::cli::exact;
using ratiolab::testing::spawn_program;
using ratiolab::testing::SpawnOptions;

// Fixed so that a failing run can be repeated. The engine's output is set by the standard, but the
// distributions' is not, so another standard library may draw other values from the same seed.
constexpr std::uint64_t kSeed = 20261216;
// Applies to each spawned run, not to a whole test.
constexpr double kWatchdogSeconds = 20;
// Multiplied inside the tests: the closed-form fronts make 4 * 14 = 56 runs, eval 3 * 14 = 42, and
// build two per turn, 28.
constexpr int kRunsPerLoop = 14;

class Draw {
 public:
  explicit Draw(std::uint64_t seed) : engine_(seed) {}
  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(engine_); }
  // Spreads draws evenly over orders of magnitude, so 1e-12 to 1e-11 is as likely as 0.1 to 1.
  // Both bounds must be positive because their logarithms are taken.
  double log_uniform(double a, double b) { return std::exp(uniform(std::log(a), std::log(b))); }
  int integer(int a, int b) { return std::uniform_int_distribution<int>(a, b)(engine_); }
  bool chance(double p) { return uniform(0, 1) < p; }

  // A step: mostly one that gives a moderate number of values, sometimes one
  // at the edge of what moves the loop variable near `end`, or an invalid one.
  double step(double end) {
    // The gap between end and the next larger double, about 2.2e-16 for an end of 1. Adding half
    // of it is a rounding tie that can leave end unchanged, while adding all of it moves end by
    // one representable value.
    const double spacing = std::nextafter(end, std::numeric_limits<double>::infinity()) - end;
    switch (integer(0, 9)) {
      case 0: return spacing / 2;
      case 1: return spacing;
      // The smallest positive double: valid as a positive number, yet adding it to a value of
      // ordinary size changes nothing.
      case 2: return 4.9406564584124654e-324;
      case 3: return -uniform(0, 1);
      case 4: return 0;
      // Five of the ten outcomes land here; each special case above has one in ten.
      default: return log_uniform(1e-3, 5);
    }
  }

 private:
  std::mt19937_64 engine_;
};

// Runs the program once and checks how it ended. The assertion on the timeout returns from this
// function only, so the calling loop goes on with its next draw.
void expect_ends(const std::vector<std::string>& args, const std::string& input_note = "") {
  std::ostringstream command;
  for (const auto& a : args) command << ' ' << a;
  SpawnOptions options;
  options.timeout_seconds = kWatchdogSeconds;
  const auto r = spawn_program(RATIOLAB_PROGRAM, args, options);
  const std::string context = "ratiolab" + command.str() + input_note;
  ASSERT_FALSE(r.timed_out) << context << ": did not end within " << kWatchdogSeconds << " s";
  EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 2) << context << ": " << r.status;
  if (r.status != 0) {
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << context << ": one line\n" << r.err;
  }
}

class EveryLoop : public ratiolab::testing::ScratchTest {
 protected:
  // GoogleTest builds a new fixture for each test, so every test starts from the same seed and its
  // draws don't depend on which other tests ran.
  Draw draw_{kSeed};
};

TEST_F(EveryLoop, TheClosedFormFrontsEndOrAreRefused) {
  for (const char* family : {"deterministic", "lower-bound", "contiguous", "uniform-separated"}) {
    for (int i = 0; i < kRunsPerLoop; ++i) {
      const double limit = draw_.chance(0.2) ? draw_.uniform(2.5, 2.8) : draw_.log_uniform(2.72, 1e4);
      expect_ends({"front", family, "--limit", exact(limit), "--step", exact(draw_.step(limit)),
                   "-o", (dir_ / "front.dat").string()});
    }
  }
}

TEST_F(EveryLoop, TheSeparatedFrontEndsOrIsRefused) {
  for (int i = 0; i < kRunsPerLoop; ++i) {
    const double from = draw_.uniform(0.9, 2);
    // The offset can be negative, so about a quarter of the ranges run backwards, and the program
    // has to end on those too.
    const double to = from + draw_.uniform(-0.1, 0.3);
    // Elements of a braced list are evaluated left to right, so the draws are taken in the order
    // written; reordering the options changes every later input.
    expect_ends({"front", "separated", "--from", exact(from), "--to", exact(to), "--step",
                 exact(draw_.chance(0.5) ? draw_.step(to) : draw_.uniform(0.05, 0.3)), "--k",
                 std::to_string(draw_.integer(-1, 1)), "--sweeps", std::to_string(draw_.integer(0, 2)),
                 "--precision", exact(draw_.log_uniform(1e-4, 6)), "--value-eps",
                 exact(draw_.chance(0.1) ? 0 : draw_.log_uniform(1e-8, 1)), "--width-eps",
                 exact(draw_.log_uniform(1e-6, 1)), "-q", "-o", (dir_ / "front.dat").string()});
  }
}

TEST_F(EveryLoop, EvalCurvesAndSearchesEndOrAreRefused) {
  for (int i = 0; i < 3 * kRunsPerLoop; ++i) {
    // A strategy of a few bids, points or intervals, at growing positions.
    std::ostringstream strategy;
    std::vector<double> ends;
    double x = draw_.uniform(-5, 5);
    for (int n = draw_.integer(2, 6); n > 0; --n) {
      // Two in five entries have zero width, which writes the same number twice on the line.
      const double width = draw_.chance(0.4) ? 0 : draw_.log_uniform(1e-12, 3);
      strategy << exact(x) << ' ' << exact(x + width) << '\n';
      // Holds the left end of each entry, so the range drawn below stops at the start of the last
      // entry, not at its right end.
      ends.push_back(x);
      // One time in ten there is no gap: the next entry begins exactly where this one stops, or
      // repeats its position if the width is zero.
      x = x + width + (draw_.chance(0.1) ? 0 : draw_.log_uniform(1e-12, 4));
    }
    const fs::path file = dir_ / "strategy.txt";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // program is started on it.
    std::ofstream(file) << strategy.str();
    const double low = ends.front();
    const double high = ends.back();
    const double a = draw_.uniform(low, high);
    // Drawing from a upwards keeps a <= b. The first draw is in order as well, because the
    // positions never decrease.
    const double b = draw_.uniform(a, high);
    std::vector<std::string> args = {"eval", file.string(), "-o", (dir_ / "eval.dat").string()};
    // Takes turns between a curve with a drawn step, a curve without the step option, and the two
    // searches, 14 runs each.
    switch (i % 3) {
      case 0:
        args.insert(args.end(), {"--curve", "--step", exact(draw_.step(b)), "--from", exact(a),
                                 "--to", exact(b)});
        break;
      case 1:
        args.insert(args.end(), {"--curve", "--from", exact(a), "--to", exact(b)});
        break;
      default:
        args.insert(args.end(), {"--robustness", exact(a) + ":" + exact(b), "--consistency",
                                 exact(a) + ":" + exact(b), "--eps",
                                 exact(draw_.chance(0.2) ? 5e-324 : draw_.log_uniform(1e-300, 1))});
    }
    // The strategy is added to the failure message because the next turn overwrites the file.
    expect_ends(args, "\nstrategy:\n" + strategy.str());
  }
}

TEST_F(EveryLoop, BuildEndsOrIsRefused) {
  for (int i = 0; i < kRunsPerLoop; ++i) {
    const double r = draw_.chance(0.2) ? draw_.uniform(2.7, 2.72) : draw_.log_uniform(2.72, 100);
    expect_ends({"build", "smooth", "--r", exact(r), "--eps", exact(draw_.log_uniform(1e-14, 1)),
                 "-o", (dir_ / "built.txt").string()});
    std::string params = exact(draw_.log_uniform(1e-3, 3)) + "," + exact(draw_.log_uniform(1e-3, 3));
    // Adds up to three more values to the two above, so a list has between two and five.
    for (int n = draw_.integer(0, 3); n > 0; --n) {
      params += ',';
      params += exact(draw_.log_uniform(1e-3, 3));
    }
    expect_ends({"build", "tight", "--r", exact(r), "--params", params, "--eps",
                 exact(draw_.log_uniform(1e-12, 1)), "-o", (dir_ / "built.txt").string()});
  }
}

}  // namespace
