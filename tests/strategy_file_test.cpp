/*
 * Checks that strategies survive being written and read back, and that bad input is refused with a
 * message locating the fault. Most cases go through an in-memory stream, with refusals turned into
 * strings for comparison; the fixture's scratch directory serves those needing a real path,
 * descriptor or FIFO. Two kinds of failure are kept apart: a text or path that is refused raises
 * StrategyFileError, while a failing read raises another runtime error.
 */
#include "ratiolab/strategy_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "ratiolab/smooth_sequence.hpp"

namespace ratiolab {
namespace {

namespace fs = std::filesystem;

// A scratch directory per test, removed afterwards.
class StrategyFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/ratiolab-strategy-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// The name "text" is what the expected messages start with, as in "text:2:".
Sequence read_text(const std::string& text) {
  std::istringstream in(text);
  return read_strategy(in, "text");
}

// Only StrategyFileError becomes a string; any other exception escapes and fails the calling test.
std::string refusal(const std::string& text) {
  try {
    read_text(text);
  } catch (const StrategyFileError& e) {
    return e.what();
  }
  return "accepted";
}

// Comparing bit patterns tells -0 from 0, which == would treat as equal. The sizes are asserted
// first because the loop indexes both sequences by the length of the first.
void expect_same_bits(const Sequence& a, const Sequence& b) {
  ASSERT_EQ(a.intervals.size(), b.intervals.size());
  for (std::size_t i = 0; i < a.intervals.size(); ++i) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.intervals[i].lower),
              std::bit_cast<std::uint64_t>(b.intervals[i].lower));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.intervals[i].upper),
              std::bit_cast<std::uint64_t>(b.intervals[i].upper));
    EXPECT_EQ(a.intervals[i].deterministic, b.intervals[i].deterministic);
  }
}

TEST(StrategyFile, WrittenStrategiesReadBackBitForBit) {
  const Sequence strategies[] = {
      best_smooth_sequence(4, 1e-11),
      best_smooth_sequence(2.9, 1e-11),
      tight_separated_sequence(4, {1.5, 0.2, 1, 1}, 1e-6),
      separated_sequence(4, {1, 0.5, 2, 3}, {0.25, 0.75}),
      read_text("-0 0\n1e-300 0.1\n0.30000000000000004 1e300\n"),
  };
  for (const Sequence& s : strategies) {
    const std::string text = strategy_text(s);
    expect_same_bits(read_text(text), s);
    std::ostringstream written;
    write_strategy(written, s);
    EXPECT_EQ(written.str(), text);
  }
  // A line with one number is a bid whose two ends coincide, so 2 is written back as "[ 2 - 2 ]".
  EXPECT_EQ(strategy_text(read_text("0 1\n2\n")), "[ 0 - 1 ]\n[ 2 - 2 ]\n");
  Sequence overflowed;
  overflowed.add_interval(Interval(0, 1));
  overflowed.add_interval(Interval(2, std::numeric_limits<double>::infinity()));
  EXPECT_THROW(strategy_text(overflowed), std::invalid_argument);
}

TEST(StrategyFile, RefusesHostileTextsWithTheNameAndLine) {
  struct Case {
    std::string text;
    const char* message;
  };
  // The explicit length 15 carries the text past its embedded NUL, where a plain literal would
  // end. The run of 100000 NULs is also over the line limit, yet the NUL is what gets reported.
  // Blank and comment lines count towards line numbers; the last row has none because the shortage
  // shows only at the end.
  const Case cases[] = {
      {std::string("0\n0 1\0garbage\n", 15), "text:2: the line holds a NUL byte"},
      {std::string(5000, ' ') + "\n", "text:1: the line is longer than 4096 bytes"},
      {std::string("0\n") + std::string(100000, '\0'), "text:2: the line holds a NUL byte"},
      {"0\n1 2 3\n", "text:2: expected \"lower upper\", one number or \"[ lower - upper ]\""},
      {"0\n1x\n", "text:2: \"1x\" is not a number"},
      {"0 2\n\n1 3\n", "text:3: the interval starts at 1, before the previous one ends (2)"},
      {"# c\n0 1\n3 2\n", "text:3: the lower end 3 is above the upper end 2"},
      {"# only one\n0 1", "text: a strategy needs at least two intervals, found 1"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(refusal(c.text).starts_with(c.message)) << refusal(c.text);
  }
  // A line at the limit is still read.
  EXPECT_EQ(refusal(std::string(kMaxStrategyLineLength - 1, ' ') + "0\n1\n"), "accepted");
}

TEST_F(StrategyFiles, DirectoriesMissingFilesAndReadErrorsAreErrors) {
  try {
    read_strategy_file(dir_.string());
    ADD_FAILURE() << "a directory was read";
  } catch (const StrategyFileError& e) {
    EXPECT_EQ(e.where(), dir_.string());
    EXPECT_EQ(e.reason(), "is a directory");
  }
  EXPECT_THROW(read_strategy_file((dir_ / "missing").string()), StrategyFileError);

  // A descriptor open for writing only fails every read.
  const fs::path file = dir_ / "strategy.txt";
  std::ofstream(file) << "0\n1\n";
  // Opening the file for writing only makes read fail although the file holds a valid strategy, so
  // an error cannot be confused with bad content.
  const int fd = ::open(file.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  try {
    read_strategy_descriptor(fd, "named");
    ADD_FAILURE() << "a read error was taken for the end of the file";
  } catch (const StrategyFileError&) {
    ADD_FAILURE() << "a read error was taken for a refused text";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("named: read error: ")) << e.what();
  }
  ::close(fd);
  // Read by path, the same file is accepted, so the failure above came from the descriptor alone.
  expect_same_bits(read_strategy_file(file.string()), read_text("0\n1\n"));
}

TEST_F(StrategyFiles, EndlessInputStopsAtTheSizeLimit) {
  // A FIFO fed with blank lines stands for a device that never ends (lines
  // of blanks: a comment-free text that never holds an interval).
  const fs::path fifo = dir_ / "endless";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    std::string blanks;
    // Each line has 4000 blanks, below the 4096-byte line limit, so the total size is what stops
    // the reader. One write offers 16 * 4001 = 64016 bytes, so reaching 1073741824 takes about
    // 16,800 of them.
    for (int i = 0; i < 16; ++i) blanks += std::string(4000, ' ') + '\n';
    while (::write(fd, blanks.data(), blanks.size()) > 0) {
    }
    // _exit keeps the forked child from running the test program's exit handlers or flushing its
    // copied buffers.
    _exit(0);
  }
  try {
    read_strategy_file(fifo.string());
    ADD_FAILURE() << "an endless input was read to its end";
  } catch (const StrategyFileError& e) {
    EXPECT_EQ(e.reason(), "the strategy is larger than 1073741824 bytes");
  }
  // SIGKILL ends the child even if it is blocked opening or writing the FIFO. The wait comes
  // second, since an unreaped child keeps its process id from being reused.
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
}

}  // namespace
}  // namespace ratiolab
