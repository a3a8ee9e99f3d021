#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.hpp"

namespace {

using ratiolab::testing::run_program;

struct EntryCase {
  std::vector<std::string> args;
  std::string out;
};

TEST(Program, PrintsTheUniformSeparatedResultLine) {
  const std::vector<EntryCase> cases = {
      {{"2"}, "l=0.5 h=0.546175 R=3.45327\n"},
      {{"0.5"}, "l=4.77995e-09 h=100000 R=inf\n"},
      {{"2", "7"}, "l=0.5 h=0.546175 R=3.45327\n"},        // further arguments are ignored
      {{"  2abc"}, "l=0.5 h=0.546175 R=3.45327\n"},       // strtod: numeric prefix only
      {{"abc"}, "l=4.77995e-09 h=100000 R=-nan\n"},      // no number: c = 0, and 0 * inf
      {{"-1"}, "l=4.58953e-09 h=-0.693147 R=-0.5\n"},   // negative numbers go through unchanged
  };
  for (const auto& c : cases) {
    const auto result = run_program(RATIOLAB_PROGRAM, c.args);
    EXPECT_EQ(result.out, c.out) << c.args.front();
    EXPECT_EQ(result.err, "") << c.args.front();
    EXPECT_EQ(result.status, 0) << c.args.front();
  }
}

TEST(Program, WithoutArgumentPrintsUsageOnStandardErrorAndExits2) {
  const auto result = run_program(RATIOLAB_PROGRAM, {});
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("usage: ratiolab"), std::string::npos);
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line";
  EXPECT_EQ(result.status, 2);
}

}  // namespace
