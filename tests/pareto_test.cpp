#include "pareto.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace ratiolab {
namespace {

TEST(UniformSeparated, ParametersLineForTheWorkedValues) {
  struct Case {
    double c;
    const char* line;
  };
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
  EXPECT_NEAR(first, 3.45327, 1e-5);
  EXPECT_TRUE(std::isinf(second));
}

}  // namespace
}  // namespace ratiolab
