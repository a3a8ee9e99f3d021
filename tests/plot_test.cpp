/*
 * Checks Plot through its observable results: what its accessors return or throw, how its count
 * follows its points, and what it prints or writes. Index cases sit in one table that two tests
 * share, one checking only the exception type and the other its exact text. Text from operator<<
 * serves as the reference for write_in_file, so the file tests compare against printed() instead
 * of repeating the format. Tests that must see silence or an error report swap the buffers of
 * std::cout and std::cerr for the length of a scope.
 */
#include "ratiolab/plot.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/scratch_test.hpp"

namespace ratiolab {
namespace {

namespace fs = std::filesystem;

// Redirects a standard stream into a string for the lifetime of the object.
class StreamCapture {
 public:
  // Calling rdbuf with an argument installs the new buffer and returns the previous one, which is
  // kept for the destructor. Members initialize in declaration order, so buffer_ has to stay
  // declared before old_; otherwise its rdbuf() would be taken before it exists.
  explicit StreamCapture(std::ostream& stream) : stream_(stream), old_(stream.rdbuf(buffer_.rdbuf())) {}
  // Without this the stream would keep pointing at buffer_ after it is destroyed, and the next
  // write to it would be undefined behaviour.
  ~StreamCapture() { stream_.rdbuf(old_); }
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;
  std::string text() const { return buffer_.str(); }

 private:
  std::ostream& stream_;
  std::ostringstream buffer_;
  std::streambuf* old_;
};

// A fresh directory for one test, removed afterwards.
class PlotFiles : public ratiolab::testing::ScratchTest {
 protected:
  static std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// Rebuilds the text libstdc++ gives when vector::at fails, so the compat test can compare whole
// messages; another standard library words it differently.
std::string range_message(std::size_t index, std::size_t size) {
  return "vector::_M_range_check: __n (which is " + std::to_string(index) +
         ") >= this->size() (which is " + std::to_string(size) + ")";
}

std::string printed(const Plot& plot) {
  std::ostringstream out;
  out << plot;
  return out.str();
}

// An index outside the points, asked of one accessor.
struct BadIndex {
  const char* accessor;
  int index;
  std::string message;  // the standard library's, the index read as unsigned
};

// Sizes are fixed at 3, so these rows only fit a plot of three points. On a 64-bit size_t, -1
// widens to 2^64 - 1 = 18446744073709551615 and -2 to one less, while 3 is the first index past
// the end.
const BadIndex kBadIndices[] = {
    {"get", -1, range_message(18446744073709551615u, 3)},
    {"get", 3, range_message(3, 3)},
    {"get_x", 3, range_message(3, 3)},
    {"get_y", -2, range_message(18446744073709551614u, 3)},
};

// Any name other than get and get_x falls through to get_y. Results are dropped because callers
// care only whether the call throws.
void call_accessor(const Plot& plot, const std::string& accessor, int index) {
  if (accessor == "get") {
    plot.get(index);
  } else if (accessor == "get_x") {
    plot.get_x(index);
  } else {
    plot.get_y(index);
  }
}

TEST(Plot, AccessorsRefuseAnIndexOutsideThePoints) {
  const Plot three({{1, 10}, {2, 20}, {3, 30}});
  EXPECT_EQ(three.get(1), std::make_pair(2.0, 20.0));
  EXPECT_EQ(three.get_x(2), 3);
  EXPECT_EQ(three.get_y(0), 10);
  for (const BadIndex& c : kBadIndices) {
    EXPECT_THROW(call_accessor(three, c.accessor, c.index), std::out_of_range)
        << c.accessor << "(" << c.index << ")";
  }
  EXPECT_EQ(three.count, 3);
  EXPECT_THROW(Plot().get(0), std::out_of_range);
}

// The refusal is the standard library's own range check, message and all: a
// negative index is named as the huge unsigned value it widens to.
TEST(PlotCompat, AccessorsNameABadIndexAsUnsigned) {
  const Plot three({{1, 10}, {2, 20}, {3, 30}});
  for (const BadIndex& c : kBadIndices) {
    try {
      call_accessor(three, c.accessor, c.index);
      // Reached only when the accessor returns normally; without it, a missing exception would let
      // the test pass.
      ADD_FAILURE() << c.accessor << "(" << c.index << ") was accepted";
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(e.what(), c.message) << c.accessor << "(" << c.index << ")";
    }
  }
  try {
    Plot().get(0);
    ADD_FAILURE() << "get(0) on an empty plot was accepted";
  } catch (const std::out_of_range& e) {
    EXPECT_EQ(e.what(), range_message(0, 0));
  }
}

TEST(Plot, OwnsACopyOfItsPointsAndCountsWhatIsAdded) {
  std::vector<std::pair<double, double>> pts{{0, 1}, {1, 2}, {2, 3}, {3, 4}};
  Plot plot(pts);
  EXPECT_EQ(plot.count, 4);
  // Both an overwritten element and a push_back that may reallocate are tried on the source
  // vector, so a plot that merely referred to it would show a changed first point.
  pts[0] = {9, 9};
  pts.push_back({5, 5});
  EXPECT_EQ(plot.get(0), std::make_pair(0.0, 1.0));
  EXPECT_EQ(plot.count, 4);

  plot.add({4, 5});
  EXPECT_EQ(plot.count, 5);
  EXPECT_EQ(plot.points.size(), 5u);
  EXPECT_EQ(plot.get(4), std::make_pair(4.0, 5.0));
  EXPECT_EQ(Plot().count, 0);
}

TEST(Plot, PrintsOneLinePerPointInTheStreamsOwnFormat) {
  const Plot plot({{1, 0.5}, {2, 1000000}, {0.0001, 0.00001}});
  EXPECT_EQ(printed(plot), "1 0.5\n2 1e+06\n0.0001 1e-05\n");
  EXPECT_EQ(printed(Plot()), "");

  // The caller's formatting is used, and left as it was.
  std::ostringstream fixed;
  fixed.setf(std::ios::fixed);
  fixed.precision(2);
  fixed << Plot({{1, 0.5}});
  EXPECT_EQ(fixed.str(), "1.00 0.50\n");
  EXPECT_EQ(fixed.precision(), 2);
  EXPECT_TRUE(fixed.flags() & std::ios::fixed);
}

TEST(Plot, DisplayWritesNothingAndChangesNothing) {
  Plot plot({{1, 2}, {3, 4}});
  const std::vector<std::pair<double, double>> before = plot.points;
  std::string out, err;
  {
    // The text has to be copied out inside this scope, because the buffers die with the captures
    // at its end.
    const StreamCapture capture_out(std::cout);
    const StreamCapture capture_err(std::cerr);
    plot.display();
    out = capture_out.text();
    err = capture_err.text();
  }
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  EXPECT_EQ(plot.points, before);
  EXPECT_EQ(plot.count, 2);
}

TEST_F(PlotFiles, WriteInFileWritesThePrintedLinesAndTruncates) {
  const fs::path file = dir_ / "curve.txt";
  {
    // The scope closes the stream, so the stale line is on disk before write_in_file opens the
    // same path.
    std::ofstream old(file);
    old << "stale content that must go\n";
  }
  const Plot plot({{1, 0.5}, {2, 1000000}});
  plot.write_in_file(file.string());
  EXPECT_EQ(read(file), printed(plot));

  // An empty plot still opens and truncates the file: the two lines written just before are gone,
  // and the file itself remains.
  Plot().write_in_file(file.string());
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(read(file), "");
}

// What write_in_file reports on standard error and standard output for a
// file it cannot open.
std::pair<std::string, std::string> unopenable_file_report(const Plot& plot,
                                                           const fs::path& file) {
  const StreamCapture capture_out(std::cout);
  const StreamCapture capture_err(std::cerr);
  EXPECT_NO_THROW(plot.write_in_file(file.string()));
  // Standard error comes first in the pair, the reverse of the order in which the captures are
  // declared. Both strings are built before the captures are destroyed.
  return {capture_err.text(), capture_out.text()};
}

TEST_F(PlotFiles, WriteInFileIntoAMissingDirectoryReportsOnStandardErrorAndReturns) {
  const fs::path file = dir_ / "missing" / "curve.txt";
  const Plot plot({{1, 0.5}});
  const auto [err, out] = unopenable_file_report(plot, file);
  EXPECT_NE(err, "");
  EXPECT_EQ(out, "");
  // Opening a file for writing does not create its parent directory, and this confirms that the
  // failed call did not add it either.
  EXPECT_FALSE(fs::exists(file.parent_path()));
  EXPECT_EQ(plot.count, 1);
}

// The report keeps its French text, which callers match.
class PlotFilesCompat : public PlotFiles {};

TEST_F(PlotFilesCompat, UnopenableFileReportText) {
  const auto [err, out] = unopenable_file_report(Plot({{1, 0.5}}), dir_ / "missing" / "curve.txt");
  EXPECT_EQ(err, "Le fichier n'est pas ouvert\n");
}

}  // namespace
}  // namespace ratiolab
