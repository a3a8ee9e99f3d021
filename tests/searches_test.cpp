/*
 * Runs the ternary searches on a simple quadratic and checks which stopping settings they refuse,
 * and that their progress text is the same through a stream or a line callback. The last test
 * feeds the stream adapter behind such callbacks directly. No test checks how close a search comes
 * to the true minimum.
 */
#include "ratiolab/searches.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ratiolab {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kIntMax = std::numeric_limits<int>::max();

// Smallest where each coordinate is 0.3. The coordinates do not interact, so improving one at a
// time leads to the minimum.
const ListObjective kBowl = [](const std::vector<double>& x) {
  double sum = 0;
  for (double v : x) sum += (v - 0.3) * (v - 0.3);
  return sum;
};

TEST(Searches, ToleranceThatNeverStopsNeedsABoundedCap) {
  std::vector<double> point{0};
  std::vector<double> reference{0};
  // No interval width is below 0 or -1, and a comparison with NaN is false, so with these values
  // only the iteration cap can end the search.
  for (double epsilon : {0.0, -1.0, kNaN}) {
    EXPECT_THROW(ternary_search(kBowl, point, reference, 0, 0, 1, kIntMax, epsilon),
                 std::invalid_argument)
        << epsilon;
    // A bounded cap still runs as before.
    EXPECT_NO_THROW(ternary_search(kBowl, point, reference, 0, 0, 1,
                                   kMaxTernaryIterationsWithoutTolerance / 10000, epsilon));
  }
  std::ostringstream progress;
  for (double epsilon : {0.0, kNaN}) {
    // The bad tolerance sits in the fifth argument here and in the fourth in the next call, with
    // 1e-6 in the other place, so either one alone must cause the refusal. This call is refused
    // although its third argument is only 1.
    EXPECT_THROW(multidimensional_ternary_search(kBowl, {{0, 1}, {0, 1}}, 1, 1e-6, epsilon,
                                                 progress),
                 std::invalid_argument);
    EXPECT_THROW(multidimensional_ternary_search(kBowl, {{0, 1}, {0, 1}}, kIntMax, epsilon,
                                                 1e-6, progress),
                 std::invalid_argument);
  }
  EXPECT_EQ(progress.str(), "") << "refused before any line";
}

TEST(Searches, ProgressLinesCallbackReceivesTheStreamsLines) {
  std::ostringstream stream;
  const auto by_stream =
      multidimensional_ternary_search(kBowl, {{0, 1}, {0, 1}, {0, 1}}, 3, 1e-9, 1e-6, stream);
  std::string lines;
  const auto by_callback = multidimensional_ternary_search(
      kBowl, {{0, 1}, {0, 1}, {0, 1}}, 3, 1e-9, 1e-6,
      ProgressLines([&lines](std::string_view line) { (lines += line) += '\n'; }));
  EXPECT_EQ(by_callback, by_stream);
  EXPECT_EQ(lines, stream.str());
  // An empty receiver silences the search and changes nothing else.
  EXPECT_EQ(multidimensional_ternary_search(kBowl, {{0, 1}, {0, 1}, {0, 1}}, 3, 1e-9, 1e-6,
                                            ProgressLines{}),
            by_stream);
}

TEST(LineStream, HandsOverWholeLinesAndTheUnfinishedLastOne) {
  std::vector<std::string> lines;
  {
    // The inner scope matters: bc has no line end and is handed over only when the stream is
    // destroyed, so the lines are compared after the closing brace. The second line end in a row
    // yields an empty line.
    LineStream out([&lines](std::string_view line) { lines.emplace_back(line); });
    out << "a " << 1.5 << "\n\nb";
    out << 'c';
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"a 1.5", "", "bc"}));
}

}  // namespace
}  // namespace ratiolab
