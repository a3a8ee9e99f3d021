#include "ratiolab/property_check.hpp"

#include "ratiolab/lambert_w.hpp"
#include "ratiolab/legacy/process_end.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

#include <iostream>
#include <sstream>
#include <string>

namespace ratiolab {
namespace {

TEST(CheckRCExpansion, PrintsTheResidualOfTheBestSmoothConsistency) {
  // x = 1 takes the closed branch of the best smooth sequence, the others the search.
  struct Case {
    double x;
    const char* line;
  };
  for (const Case& c : {Case{1, "-3.12959\n"}, Case{0.01, "-0.447631\n"},
                        Case{0.0001, "-0.0473085\n"}}) {
    std::ostringstream out;
    check_RC_expansion(c.x, out);
    EXPECT_EQ(out.str(), c.line) << "x = " << c.x;
  }
}

TEST(CheckRCExpansion, WritesToStandardOutputByDefault) {
  testing::internal::CaptureStdout();
  check_RC_expansion(1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "-3.12959\n");
}

TEST(CheckRCExpansion, AtTheBoundTheResidualIsNotFinite) {
  // e - C is within the search tolerance of 0 and is divided by sqrt(0).
  std::ostringstream out;
  check_RC_expansion(0, out);
  const std::string line = out.str();
  EXPECT_TRUE(line == "inf\n" || line == "-inf\n" || line == "nan\n" || line == "-nan\n") << line;
}

TEST(CheckRCExpansion, BelowTheBoundRaisesADomainErrorAndPrintsNothing) {
  for (double x : {-0.5, -1e-12}) {
    std::ostringstream out;
    EXPECT_THROW(check_RC_expansion(x, out), DomainError) << x;
    EXPECT_EQ(out.str(), "") << x;
  }
}

TEST(CheckRCExpansionDeathTest, TheLegacyFormBelowTheBoundEndsTheProcessWithStatusOnePrintingNothing) {
  // The residual would go to standard error here: nothing may reach it.
  EXPECT_EXIT(legacy::check_RC_expansion(-0.5, std::cerr), testing::ExitedWithCode(1), "^$");
  EXPECT_EXIT(legacy::check_RC_expansion(-1e-12, std::cerr), testing::ExitedWithCode(1), "^$");
  std::ostringstream out;
  legacy::check_RC_expansion(1, out);
  EXPECT_EQ(out.str(), "-3.12959\n");
}

}  // namespace
}  // namespace ratiolab

namespace ratiolab {
namespace {

TEST(ExpansionResidual, IsThePrintedResidualAndRefusesAnUnreachableBound) {
  for (double x : {0.01, 0.5}) {
    std::ostringstream line;
    check_RC_expansion(x, line);
    std::ostringstream expected;
    expected << expansion_residual(x) << '\n';
    EXPECT_EQ(line.str(), expected.str());
  }
  EXPECT_EQ(expansion_bound(0.5), 1.5 * 2.718281828459045);
  EXPECT_THROW(expansion_residual(1e308), DomainError);
}

}  // namespace
}  // namespace ratiolab
