/*
 * Checks the ratio formulas, the sampled Pareto curves, the parameter search behind the separated
 * front and the data files written from it. Curve tests repeat the same additions as the sampled
 * loops, which lets them compare points exactly. Search and file tests take their expected values
 * from tight_separated_sequence_functional, while the golden tests compare with stored text.
 * Results, echo and progress go to separate string streams where a function accepts them;
 * otherwise the standard streams are captured. Tests that write files do so below a
 * ScratchDirectory.
 */
#include "ratiolab/pareto.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ratiolab/bidding_functions.hpp"
#include "ratiolab/smooth_sequence.hpp"

namespace ratiolab {
namespace {

TEST(UniformSeparated, ParametersLineForTheWorkedValues) {
  struct Case {
    double c;
    const char* line;
  };
  // The second row has no finite ratio; it prints inf and raises nothing.
  for (const auto& c : {Case{2, "l=0.5 h=0.546175 R=3.45327\n"},
                        Case{0.5, "l=4.77995e-09 h=100000 R=inf\n"}}) {
    std::ostringstream out;
    uniform_separated_parameters(c.c, out);
    EXPECT_EQ(out.str(), c.line);
  }
}

TEST(UniformSeparated, RatioPrintsOneLinePerCallAndReturnsThePrintedRatio) {
  std::ostringstream out;
  const double first = uniform_separated_ratio(2, out);
  const double second = uniform_separated_ratio(0.5, out);
  EXPECT_EQ(out.str(), "0.5 3.45327\n4.77995e-09 inf\n");
  // The expected value is the printed one, rounded to six significant digits, so the comparison
  // allows for 1e-5.
  EXPECT_NEAR(first, 3.45327, 1e-5);
  EXPECT_TRUE(std::isinf(second));
}

constexpr double kExact = 0;
constexpr double kE = std::numbers::e;

// Returns a copy, because the plots passed in are temporaries.
std::vector<std::pair<double, double>> points_of(const Plot& plot) { return plot.points; }

TEST(DeterministicRatio, IsTwoAtFourUndefinedBelowAndZeroAtZero) {
  EXPECT_EQ(deterministic_ratio(4), 2);
  // Between 0 and 4 the result is NaN and not an exception. NaN equals nothing, not even itself,
  // so isnan is the check.
  for (double R : {0.5, 3.0, 3.999}) {
    EXPECT_TRUE(std::isnan(deterministic_ratio(R))) << R;
  }
  // At 0 the square root is 0 and the formula gives 1 + 2 / -2.
  EXPECT_EQ(deterministic_ratio(0), kExact);
  // For large bounds the ratio comes close to 1 but stays above it.
  EXPECT_GT(deterministic_ratio(1e6), 1);
  EXPECT_LT(deterministic_ratio(1e6), 1.00001);
}

TEST(ParetoCurves, FirstPointsAndEmptyCurves) {
  using Points = std::vector<std::pair<double, double>>;
  // The limit here is on s, where x = 4 * exp(s), and it is included: a limit of 0 leaves the
  // single point s = 0, x = 4. A limit of -1 lies below the start.
  EXPECT_EQ(points_of(deterministic_pareto(0, 1)), (Points{{4, 2}}));
  EXPECT_EQ(points_of(deterministic_pareto(-1, 1)), Points{});
  // This curve and the next run over the bound itself and start at e, so the limit e gives one
  // point and the limit 2 gives none.
  EXPECT_EQ(points_of(stochastic_lower_bound(kE, 1)), (Points{{kE, 1 + 1 / kE}}));
  EXPECT_EQ(points_of(stochastic_lower_bound(2, 1)), Points{});
  EXPECT_EQ(points_of(contiguous_pareto(kE, 1)), (Points{{kE, kE}}));
  EXPECT_EQ(points_of(contiguous_pareto(2, 1)), Points{});
}

TEST(ParetoCurves, SamplesAdvanceByRepeatedAddition) {
  // 0.1 added six times is 0.5999999999999999, still within 0.6: seven
  // points, where six multiples 0.1 * i would stay within it.
  const Plot plot = deterministic_pareto(0.6, 0.1);
  ASSERT_EQ(plot.points.size(), 7u);
  // Repeats the curve's own additions, so s and the x made from it agree to the last bit and plain
  // equality holds.
  double s = 0;
  for (const auto& [x, y] : plot.points) {
    EXPECT_EQ(x, 4 * std::exp(s));
    EXPECT_EQ(y, deterministic_ratio(x));
    s += 0.1;
  }
  const Plot contiguous = contiguous_pareto(kE + 0.5, 0.25);
  // The points are e, e + 0.25 and e + 0.5; the last one meets the limit and is kept.
  ASSERT_EQ(contiguous.points.size(), 3u);
  EXPECT_EQ(contiguous.points[2].first, (kE + 0.25) + 0.25);
  EXPECT_EQ(contiguous.points[2].second, contiguous_ratio((kE + 0.25) + 0.25));
}

TEST(ParetoCurves, UniformSeparatedReachesAOneExactlyAndPrintsALinePerPoint) {
  std::ostringstream out;
  const Plot plot = uniform_separated_pareto(0.5, out);
  ASSERT_EQ(plot.points.size(), 2u);
  std::ostringstream expected_out;
  for (std::size_t i = 0; i < 2; ++i) {
    // The exponent starts at the step and not at 0, so a step of 0.5 gives exp(0.5) and exp(1).
    const double c = std::exp(0.5 * static_cast<double>(i + 1));
    EXPECT_EQ(plot.points[i].second, c);
    // The expected ratio is computed with its own stream, which gathers the lines that the curve
    // should have printed, in the same order.
    EXPECT_EQ(plot.points[i].first, uniform_separated_ratio(c, expected_out));
  }
  EXPECT_EQ(plot.points[1].second, kE);
  EXPECT_EQ(out.str(), expected_out.str());

  std::ostringstream silent;
  // A step of 2 passes 1 with the first value, so there is neither a point nor a line.
  EXPECT_TRUE(uniform_separated_pareto(2, silent).points.empty());
  EXPECT_EQ(silent.str(), "");
}

// Each row has a range that would be entered and a step that could not carry the loop to its end.
// The refusal must come as an exception, before any output.
TEST(ParetoCurves, StepThatCannotMoveTheLoopIsRefusedWhenTheLoopWouldRun) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::pair<const char*, std::function<Plot()>>> refused = {
      {"deterministic zero step", [] { return deterministic_pareto(1, 0); }},
      {"deterministic negative step", [] { return deterministic_pareto(1, -0.5); }},
      {"deterministic NaN step", [] { return deterministic_pareto(1, kNaN); }},
      {"deterministic step lost at the limit", [] { return deterministic_pareto(1e300, 1); }},
      {"lower bound zero step", [] { return stochastic_lower_bound(5, 0); }},
      {"contiguous negative step", [] { return contiguous_pareto(5, -1); }},
      {"uniform zero step", [] { return uniform_separated_pareto(0); }},
      {"uniform negative step", [] { return uniform_separated_pareto(-0.1); }},
      {"uniform step lost at 1", [] { return uniform_separated_pareto(1e-300); }},
      // e + 2^-52 rounds up to the next double, which the same addition then
      // rounds back to: the loop stalls inside the range.
      {"lower bound stalled by rounding",
       [] {
         // Doubles between 2 and 4 lie 2^-51 apart, so a step of 2^-52 is half a gap and each sum
         // is a tie, settled towards the even neighbour. The limit is two doubles above e, so the
         // stall happens before the loop could leave the range.
         const double limit = std::nextafter(std::nextafter(kE, 4.0), 4.0);
         return stochastic_lower_bound(limit, std::ldexp(1.0, -52));
       }},
  };
  for (const auto& [name, call] : refused) {
    // Some rows call the overload without a stream, which prints to standard output. The capture
    // is ended in each round before the next one begins.
    testing::internal::CaptureStdout();
    EXPECT_THROW(call(), std::invalid_argument) << name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << name;
  }
  // No run, no refusal.
  EXPECT_TRUE(deterministic_pareto(-1, 0).points.empty());
  // The limit 2 lies below the start e, so the unusable step is never applied.
  EXPECT_TRUE(stochastic_lower_bound(2, -1).points.empty());
  EXPECT_TRUE(contiguous_pareto(2, 0).points.empty());
}

// ---- Separated consistency and its data files ----

constexpr double kBound = 3.3201169227365472;  // e^1.2
constexpr double kPrecision = 0.01;

// A fresh directory under the system's temporary directory, removed afterwards.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ratiolab-XXXXXX").string();
    // mkdtemp writes the name it chose over the six X characters, so it needs a writable buffer,
    // and it creates the directory in the same step.
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot create a scratch directory");
    }
    path_ = pattern;
  }
  // The overload with an error code does not throw for file system errors, which matters because a
  // destructor that throws ends the program.
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the directory while the other object still uses it.
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A file that cannot be opened reads as an empty string, so a test for emptiness needs its own
// check that the file exists.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Uses the stream's default of six significant digits, as the data file does: e becomes 2.71828.
std::string formatted(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

TEST(SeparatedConsistency, WithoutSweepsReturnsTheStartAndItsFunctionalValue) {
  const auto functional = tight_separated_sequence_functional(kBound, kPrecision);
  // There are k + 2 parameters, and a negative k counts as 0: k = 3 gives five, k = -1 gives two.
  for (const auto& [k, size] : {std::pair{0, 2u}, std::pair{3, 5u}, std::pair{-1, 2u}}) {
    std::ostringstream progress;
    const auto [parameters, consistency] =
        separated_consistency(kBound, k, 0, kPrecision, 1e-3, 1e-3, progress);
    std::vector<double> start(size, 1.0);
    start[1] = 0.001;  // below the precision: the start is not moved into the box
    EXPECT_EQ(parameters, start) << "k = " << k;
    // Exact equality holds because both sides evaluate the same functional at the same point and
    // precision.
    EXPECT_EQ(consistency, functional(start)) << "k = " << k;
    EXPECT_EQ(progress.str(), "") << "k = " << k;
  }
}

TEST(SeparatedConsistency, ResultPairsTheFoundParametersWithTheirFunctionalValue) {
  std::ostringstream progress;
  const auto [parameters, consistency] =
      separated_consistency(kBound, 1, 1, kPrecision, 1e-3, 0.05, progress);
  ASSERT_EQ(parameters.size(), 3u);
  const auto functional = tight_separated_sequence_functional(kBound, kPrecision);
  EXPECT_EQ(consistency, functional(parameters));
  // Worse steps are undone, so the search ends no worse than where it began.
  EXPECT_TRUE(std::isfinite(consistency));
  EXPECT_LE(consistency, functional({1, 0.001, 1}));
  const std::string lines = progress.str();
  // k = 1 means three parameters, each with one line in the single sweep, and the sweep adds a
  // line of its own.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4) << "three steps and the sweep";
}

TEST(SeparatedParetoFile, OneLinePerBoundWithEveryNumberFollowedByASpace) {
  ScratchDirectory scratch;
  const auto functional = tight_separated_sequence_functional(kE, kPrecision);
  for (int k : {0, 1}) {
    const auto path = scratch.path() / ("front_" + std::to_string(k) + ".txt");
    std::ostringstream echo;
    std::ostringstream progress;
    write_separated_pareto(path.string(), echo, progress, 1, 2, 0.5, k, 0, kPrecision, 1e-3, 1e-3);
    std::vector<double> start(static_cast<std::size_t>(k) + 2, 1.0);
    start[1] = 0.001;
    std::string expected_file;
    std::string expected_echo;
    // The range is half open: from 1 to 2 by 0.5 it holds 1 and 1.5. The file gives the bound as
    // exp(r), so its first number is 2.71828.
    for (double R : {std::exp(1.0), std::exp(1.5)}) {
      const std::string c =
          formatted(tight_separated_sequence_functional(R, kPrecision)(start));
      // A line holds the bound, the value and then the k + 2 parameters, each followed by a space;
      // for k = 1 it ends in "1 0.001 1 ". The echo has only the first two numbers and no space at
      // the end.
      expected_file += formatted(R) + " " + c + " 1 0.001 " + (k == 1 ? "1 " : "") + "\n";
      expected_echo += formatted(R) + " " + c + "\n";
    }
    EXPECT_EQ(read_file(path), expected_file) << "k = " << k;
    EXPECT_EQ(echo.str(), expected_echo) << "k = " << k;
    EXPECT_TRUE(expected_file.starts_with("2.71828 ")) << expected_file;
    // Without sweeps there are no steps to report.
    EXPECT_EQ(progress.str(), "");
  }
}

TEST(SeparatedParetoFile, SearchProgressAndEchoGoToTheirOwnStreams) {
  ScratchDirectory scratch;
  const auto path = scratch.path() / "front.txt";
  std::ostringstream echo;
  std::ostringstream progress;
  // The range holds only r = 1.2, since 1.7 is past the end; exp(1.2) prints as 3.32012.
  write_separated_pareto(path.string(), echo, progress, 1.2, 1.3, 0.5, 0, 1, kPrecision, 1e-3,
                         0.05);
  const std::string lines = progress.str();
  // With k = 0 there are two parameters: two step lines and one line for the sweep.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
  EXPECT_TRUE(lines.starts_with("   from ")) << lines;
  const std::string echoed = echo.str();
  EXPECT_TRUE(echoed.starts_with("3.32012 ")) << echoed;
  EXPECT_EQ(std::count(echoed.begin(), echoed.end(), '\n'), 1) << echoed;
}

TEST(SeparatedParetoFile, EmptyRangeTruncatesTheFileAndRunsNothing) {
  ScratchDirectory scratch;
  const auto path = scratch.path() / "front.txt";
  // Old content makes the truncation visible in the first round.
  std::ofstream(path) << "old line\n";
  // With equal ends nothing runs, because the end is excluded; in the second pair the end lies
  // before the start.
  for (const auto& [start, end] : {std::pair{2.0, 2.0}, std::pair{3.0, 1.0}}) {
    std::ostringstream echo;
    std::ostringstream progress;
    // A non-advancing step is harmless when the loop does not run.
    write_separated_pareto(path.string(), echo, progress, start, end, 0, 1, 5, kPrecision, 1e-3,
                           1e-3);
    // Checked separately, since read_file gives an empty string for a missing file as well.
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(read_file(path), "");
    EXPECT_EQ(echo.str(), "");
    EXPECT_EQ(progress.str(), "");
  }
}

TEST(SeparatedParetoFile, MissingDirectoryIsReportedAndEveryEchoLineStillWritten) {
  ScratchDirectory scratch;
  const auto path = scratch.path() / "missing" / "front.txt";
  std::ostringstream echo;
  std::ostringstream progress;
  testing::internal::CaptureStderr();
  write_separated_pareto(path.string(), echo, progress, 1, 2, 0.5, 0, 0, kPrecision, 1e-3, 1e-3);
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
  // The two bounds r = 1 and r = 1.5 are still computed and echoed although no file could be
  // opened.
  const std::string echoed = echo.str();
  EXPECT_EQ(std::count(echoed.begin(), echoed.end(), '\n'), 2) << echoed;
  // The missing directory is not created either.
  EXPECT_FALSE(std::filesystem::exists(path));
}

// The report keeps its French text, which callers match.
TEST(SeparatedParetoFileCompat, UnopenableFileReportText) {
  ScratchDirectory scratch;
  std::ostringstream echo;
  std::ostringstream progress;
  testing::internal::CaptureStderr();
  write_separated_pareto((scratch.path() / "missing" / "front.txt").string(), echo, progress, 1,
                         2, 0.5, 0, 0, kPrecision, 1e-3, 1e-3);
  // The whole captured text is compared, so the report must appear once and nothing may come with
  // it, even though two bounds were run.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Le fichier n'est pas ouvert\n");
}

TEST(SeparatedParetoFile, RefusedArgumentsCreateNoFile) {
  ScratchDirectory scratch;
  const auto path = scratch.path() / "front.txt";
  struct Case {
    const char* name;
    double start, end, step;
    int k;
  };
  // In the last row 1e300 + 1 rounds back to 1e300: the step works at the start of the range but
  // is lost at its end.
  for (const auto& c : {Case{"negative k", 1, 2, 0.5, -1}, Case{"zero step", 1, 2, 0, 0},
                        Case{"negative step", 1, 2, -0.5, 0},
                        Case{"step lost at the end", 1, 1e300, 1, 0}}) {
    std::ostringstream echo;
    std::ostringstream progress;
    EXPECT_THROW(write_separated_pareto(path.string(), echo, progress, c.start, c.end, c.step,
                                        c.k, 0, kPrecision, 1e-3, 1e-3),
                 std::invalid_argument)
        << c.name;
    // The arguments have to be checked before the file is opened, because opening it would already
    // create it.
    EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
    EXPECT_EQ(echo.str(), "") << c.name;
  }
  // The overload that picks its own file name refuses a negative k in the same way.
  EXPECT_THROW(write_separated_pareto(0, 1, 0.5, -1, 0, kPrecision, 1e-3, 1e-3),
               std::invalid_argument);
}

// Runs in a working directory beside an outputs/ directory, restoring the
// original working directory afterwards.
class BesideOutputs {
 public:
  // previous_ is set in the initializer list, before the body changes the working directory.
  explicit BesideOutputs(const std::filesystem::path& root) : previous_(std::filesystem::current_path()) {
    std::filesystem::create_directories(root / "run");
    std::filesystem::create_directories(root / "outputs");
    std::filesystem::current_path(root / "run");
  }
  // The working directory is shared by the whole process, so later tests would otherwise start in
  // a directory that has been removed.
  ~BesideOutputs() { std::filesystem::current_path(previous_); }
  // A copy would restore the directory a second time, possibly after others have changed it.
  BesideOutputs(const BesideOutputs&) = delete;
  BesideOutputs& operator=(const BesideOutputs&) = delete;

 private:
  std::filesystem::path previous_;
};

TEST(SeparatedParetoFile, DefaultFileIsNamedAfterKInTheOutputsDirectoryBesideTheRun) {
  ScratchDirectory scratch;
  std::string echoed;
  {
    // The inner block ends before scratch does, so the process has left the directory before it is
    // removed, and the file is then read from the original working directory.
    BesideOutputs beside(scratch.path());
    testing::internal::CaptureStdout();
    // Only r = 1 runs, because 1 + 0.5 reaches the excluded end 1.5.
    write_separated_pareto(1, 1.5, 0.5, 3, 0, kPrecision, 1e-3, 1e-3);
    echoed = testing::internal::GetCapturedStdout();
  }
  const std::string line = read_file(scratch.path() / "outputs" / "separated_pareto_3.txt");
  EXPECT_TRUE(line.starts_with("2.71828 ")) << line;
  // k = 3 gives five parameters, all still at their start values because there are no sweeps.
  EXPECT_TRUE(line.ends_with(" 1 0.001 1 1 1 \n")) << line;
  EXPECT_EQ(std::count(echoed.begin(), echoed.end(), '\n'), 1) << echoed;
  EXPECT_TRUE(echoed.starts_with("2.71828 ")) << echoed;
}

// ---- Golden output of the separated front ----

// The front for k = 1 and 2 on r = 1, 1.1, 1.2, 1.3 with two sweeps at the
// command line's default tolerances, as the code wrote it before any of the
// speed work: the data file, the echo lines and the progress lines byte for
// byte, and every result's bits as hexadecimal floats (six significant digits
// would hide a change in the last bits).
std::string golden(const std::string& name) {
  // The macro names the directory of stored files and has to be defined when this test is
  // compiled.
  const std::filesystem::path path = std::filesystem::path(RATIOLAB_SEPARATED_FRONT_GOLDEN) / name;
  // read_file would return an empty string here, and the test would then show a puzzling
  // difference instead of the missing name.
  if (!std::filesystem::exists(path)) {
    throw std::runtime_error("missing golden file " + path.string());
  }
  return read_file(path);
}

// %a writes the binary value exactly, so two doubles that differ in the last bit give different
// texts. The longest finite result has about 24 characters, well within the buffer.
std::string hexadecimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

constexpr double kGoldenFrom = 1;
// The end is excluded. Repeated addition gives 1, 1.1, 1.2000000000000002 and 1.3000000000000003,
// and the next sum, 1.4000000000000004, is past it: four bounds.
constexpr double kGoldenTo = 1.4;
constexpr double kGoldenStep = 0.1;
constexpr int kGoldenSweeps = 2;
constexpr double kGoldenPrecision = 0.001;
constexpr double kGoldenValueEps = 1e-5;
constexpr double kGoldenWidthEps = 1e-4;

// Compares three texts for each k: the data file, the echo and the progress lines. A change in the
// order or number of search steps shows in the last even when the results agree.
TEST(SeparatedFrontGolden, DataFileEchoAndProgressLinesAreUnchangedByteForByte) {
  ScratchDirectory scratch;
  for (const int k : {1, 2}) {
    const std::string stem = "k" + std::to_string(k);
    const auto path = scratch.path() / (stem + ".dat");
    std::ostringstream echo;
    std::ostringstream progress;
    write_separated_pareto(path.string(), echo, progress, kGoldenFrom, kGoldenTo, kGoldenStep, k,
                           kGoldenSweeps, kGoldenPrecision, kGoldenValueEps, kGoldenWidthEps);
    EXPECT_EQ(read_file(path), golden(stem + ".dat")) << "k = " << k;
    EXPECT_EQ(echo.str(), golden(stem + ".echo")) << "k = " << k;
    EXPECT_EQ(progress.str(), golden(stem + ".progress")) << "k = " << k;
  }
}

TEST(SeparatedFrontGolden, ResultsAreUnchangedToTheLastBit) {
  for (const int k : {1, 2}) {
    std::string bits;
    // The bounds must come from the same repeated addition as the stored values. Computing 1 + i *
    // 0.1 could change the last bits of r, and with them the results.
    for (double r = kGoldenFrom; r < kGoldenTo; r = r + kGoldenStep) {
      // The progress lines are collected only to keep them off the test output; the test above
      // compares them.
      std::ostringstream progress;
      const auto [parameters, consistency] =
          separated_consistency(std::exp(r), k, kGoldenSweeps, kGoldenPrecision, kGoldenValueEps,
                                kGoldenWidthEps, progress);
      // Each line starts with the value and goes on with the parameters, separated by single
      // spaces.
      bits += hexadecimal(consistency);
      for (const double p : parameters) {
        bits += ' ';
        bits += hexadecimal(p);
      }
      bits += "\n";
    }
    EXPECT_EQ(bits, golden("k" + std::to_string(k) + ".bits")) << "k = " << k;
  }
}

}  // namespace
}  // namespace ratiolab

namespace ratiolab {
namespace {

TEST(ParetoCurves, UnfinishableLoopsAreRefusedBeforeAnyPoint) {
  // In the first row the step does move the loop, and the number of points is what is refused. In
  // the last row no finite sum can reach the limit, so the loop could not end either.
  const std::pair<const char*, std::function<Plot()>> cases[] = {
      {"deterministic, 1e15 points", [] { return deterministic_pareto(1e15, 1); }},
      {"contiguous, tie at e", [] { return contiguous_pareto(2.718281828459046, 2.220446049250313e-16); }},
      {"lower bound, tie at e", [] { return stochastic_lower_bound(2.718281828459046, 2.220446049250313e-16); }},
      {"deterministic, infinite limit", [] { return deterministic_pareto(std::numeric_limits<double>::infinity(), 1); }},
  };
  for (const auto& [name, call] : cases) {
    EXPECT_THROW(call(), std::invalid_argument) << name;
  }
}

TEST(SeparatedParetoFile, StallingStepOrEndlessToleranceCreatesNoFile) {
  ScratchDirectory scratch;
  const auto path = scratch.path() / "front.txt";
  std::ostringstream echo;
  std::ostringstream progress;
  // The step is 2^-53, half the gap between 1 and the next double, so 1 + step is a tie that
  // rounds back to 1. The end is that next double, so the loop would be entered and never move.
  EXPECT_THROW(write_separated_pareto(path.string(), echo, progress, 1, 1.0000000000000002,
                                      1.1102230246251565e-16, 1, 1, kPrecision, 1e-3, 1e-3),
               std::invalid_argument);
  // Range and step are fine here; only the last tolerance, 0, is refused.
  EXPECT_THROW(write_separated_pareto(path.string(), echo, progress, 1, 2, 0.5, 1, 1, kPrecision,
                                      1e-3, 0),
               std::invalid_argument);
  // Checked after both calls, so neither of them may have opened the file.
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(echo.str() + progress.str(), "");
  std::ostringstream lines;
  // The search refuses this tolerance when called directly too, not only by way of the function
  // that writes the file.
  EXPECT_THROW(separated_consistency(kBound, 1, 1, kPrecision, 1e-3, 0, lines),
               std::invalid_argument);
}

}  // namespace
}  // namespace ratiolab
