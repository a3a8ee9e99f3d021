#include "ratiolab/lambert_w.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ratiolab/legacy/process_end.hpp"
#include "support/silent_death.hpp"

namespace ratiolab {
namespace {

// The accuracy promised wherever x + 1/e >= kBranchPointZone.
constexpr double kTight = 1e-14;
constexpr double kBranchPointZone = 1e-4;
// The evaluator's 1/e is the double 0.36787944117144233, 1.2428e-17 above 1/e.
// An argument that carries that rounding (x + 1/e formed in plain form, x = p - 1/e
// in shifted form) moves W by about 1.2428e-17 / (|x| |1 + W|) relative, which
// is sqrt(e/2) * 1.2428e-17 / sqrt(x + 1/e) near the branch point. Twice that
// covers the second-order terms there.
constexpr double kOneOverERounding = 2 * 1.2428e-17;
constexpr double kOneOverE = 0.36787944117144233;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

constexpr int kPrincipal = 0;
constexpr int kLower = 1;
constexpr int kPlain = 0;
constexpr int kShifted = 1;

struct ReferenceRow {
  std::string range;
  int branch = 0;
  int shifted = 0;
  double argument = 0;
  double w = 0;
};

std::vector<ReferenceRow> read_reference_table() {
  std::ifstream in(RATIOLAB_LAMBERT_W_TABLE);
  std::vector<ReferenceRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::istringstream fields(line);
    std::string argument;
    std::string w;
    ReferenceRow row;
    fields >> row.range >> row.branch >> row.shifted >> argument >> w;
    // strtod reads the shortest round-trip form back to the same double.
    row.argument = std::strtod(argument.c_str(), nullptr);
    row.w = std::strtod(w.c_str(), nullptr);
    rows.push_back(row);
  }
  return rows;
}

// The relative error the row may show: kTight, plus the movement of W under the
// rounding of 1/e where the evaluator's argument carries it. In plain form that
// is x + 1/e, used by the branch-point fractions; in shifted form it is
// x = p - 1/e, used everywhere but there (p itself is exact), so shifted
// arguments lose accuracy as x nears 0.
double allowed_error(const ReferenceRow& row) {
  if (row.shifted == kShifted) {
    if (row.argument < kBranchPointZone) {
      return kTight;
    }
    const double x = row.argument - kOneOverE;
    return kTight + kOneOverERounding / (std::abs(x) * std::abs(1 + row.w));
  }
  const double distance = row.argument + kOneOverE;
  if (distance >= kBranchPointZone) {
    return kTight;
  }
  return kTight + kOneOverERounding * std::sqrt(std::exp(1.0) / 2) / std::sqrt(distance);
}

TEST(LambertW, MatchesTheReferenceTableWithinThePromisedAccuracy) {
  const std::vector<ReferenceRow> rows = read_reference_table();
  std::map<std::string, int> rows_per_range;
  for (const auto& row : rows) {
    ++rows_per_range[row.range];
    const double w = lambert_w(row.argument, row.branch, row.shifted);
    const double error = std::abs(w - row.w) / std::abs(row.w);
    EXPECT_LE(error, allowed_error(row))
        << row.range << " branch " << row.branch << " shifted " << row.shifted << " argument "
        << row.argument << ": got " << w << ", expected " << row.w;
  }
  // Guards against a table that failed to load or lost a range.
  for (const char* range : {"w0_small", "w0_branch_point", "w0_middle", "w0_large",
                            "wm1_branch_point", "wm1_middle", "wm1_small", "shifted_w0",
                            "shifted_wm1"}) {
    EXPECT_GE(rows_per_range[range], 30) << range;
  }
}

struct Case {
  const char* what;
  double x;
  int branch;
  int shifted;
  double expected;
};

TEST(LambertW, KnownValuesAndCaseBoundariesToTheLastBit) {
  const std::vector<Case> cases = {
      {"W0(1), middle fit and refinement", 1, kPrincipal, kPlain, 0.5671432904097838},
      {"W-1(-0.1), lower fit and refinement", -0.1, kLower, kPlain, -3.5771520639572976},
      {"W-1(-1e-100), small-argument form", -1e-100, kLower, kPlain, -235.72115887568532},
      {"plain branch point, W0", -kOneOverE, kPrincipal, kPlain, -1},
      {"plain branch point, W-1", -kOneOverE, kLower, kPlain, -1},
      {"shifted branch point, W0", 0, kPrincipal, kShifted, -1},
      {"shifted branch point, W-1", 0, kLower, kShifted, -1},
      {"shifted -0 is the branch point", -0.0, kLower, kShifted, -1},
      // Each inclusive boundary takes its own case; where the neighbouring
      // case would round differently, its value is given for contrast.
      {"2^(-29/3): small fraction (middle fit: ...458158)", 0.0012303916502879625, kPrincipal,
       kPlain, 0.0012288805745458164},
      {"-2^(-29/3): small fraction (middle fit: ...949302)", -0.0012303916502879625, kPrincipal,
       kPlain, -0.0012319083139949295},
      {"20: middle fit", 20, kPrincipal, kPlain, 2.2050032780240603},
      {"W0 branch-point fraction end", -0.36766871970031223, kPrincipal, kPlain,
       -0.9665293220324718},
      {"W-1 branch-point fraction end (lower fit: ...2154)", -0.36766871970031223, kLower, kPlain,
       -1.034234620852151},
      {"-e^(-9): lower fit (small form: ...7561)", -0.00012340980408667956, kLower, kPlain,
       -11.436839697575612},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lambert_w(c.x, c.branch, c.shifted), c.expected) << c.what;
  }
}

TEST(LambertW, ZeroKeepsItsSignOnThePrincipalBranch) {
  EXPECT_EQ(lambert_w(0.0, kPrincipal, kPlain), 0.0);
  EXPECT_TRUE(std::signbit(lambert_w(-0.0, kPrincipal, kPlain)));
}

TEST(LambertW, ShiftedAndPlainFormsAgreeAwayFromTheBranchPoint) {
  for (const double p : {0.3, 0.1, 0.01}) {
    for (const int branch : {kPrincipal, kLower}) {
      EXPECT_EQ(lambert_w(p, branch, kShifted), lambert_w(p - kOneOverE, branch, kPlain))
          << "p " << p << " branch " << branch;
    }
  }
  EXPECT_NEAR(lambert_w(0.3, kLower, kShifted), -4.1013344732874, 1e-12);
}

TEST(LambertW, AnyNonZeroBranchSelectsTheLowerBranchAndAnyOtherShiftIsPlain) {
  EXPECT_EQ(lambert_w(-0.1, -7, kPlain), lambert_w(-0.1, kLower, kPlain));
  EXPECT_EQ(lambert_w(-0.1, kLower, 2), lambert_w(-0.1, kLower, kPlain));
  EXPECT_EQ(lambert_w(-0.1, kPrincipal, -1), lambert_w(-0.1, kPrincipal, kPlain));
}

TEST(LambertW, NotANumberPassesThrough) {
  for (const int branch : {kPrincipal, kLower}) {
    for (const int shifted : {kPlain, kShifted}) {
      EXPECT_TRUE(std::isnan(lambert_w(kNaN, branch, shifted)));
    }
  }
}

struct Violation {
  const char* what;
  double x;
  int branch;
  int shifted;
};

std::vector<Violation> domain_violations() {
  return {
      {"plain W0 just below -1/e", std::nextafter(-kOneOverE, -1.0), kPrincipal, kPlain},
      {"plain W-1 just below -1/e", std::nextafter(-kOneOverE, -1.0), kLower, kPlain},
      {"plain W0 at -0.4", -0.4, kPrincipal, kPlain},
      {"plain W0 at -infinity", -std::numeric_limits<double>::infinity(), kPrincipal, kPlain},
      {"plain W-1 at 0", 0.0, kLower, kPlain},
      {"plain W-1 at -0", -0.0, kLower, kPlain},
      {"plain W-1 at 1", 1.0, kLower, kPlain},
      {"shifted W0 below 0", -1e-300, kPrincipal, kShifted},
      {"shifted W-1 below 0", -0.5, kLower, kShifted},
      {"shifted W-1 at 1/e", kOneOverE, kLower, kShifted},
      {"shifted W-1 above 1/e", 1.0, kLower, kShifted},
  };
}

TEST(LambertW, EveryDomainViolationRaisesADomainErrorNamingTheArgument) {
  for (const auto& v : domain_violations()) {
    EXPECT_FALSE(try_lambert_w(v.x, v.branch, v.shifted).has_value()) << v.what;
    try {
      lambert_w(v.x, v.branch, v.shifted);
      ADD_FAILURE() << v.what << ": accepted";
    } catch (const DomainError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("lambert_w: the ", 0), 0u) << message;
      EXPECT_NE(message.find(v.shifted == kShifted ? "shifted argument p" : "argument x"),
                std::string::npos)
          << message;
      EXPECT_NE(message.find(v.branch == kPrincipal ? "principal branch" : "lower branch"),
                std::string::npos)
          << message;
    }
  }
  EXPECT_EQ(try_lambert_w(1, kPrincipal, kPlain), lambert_w(1, kPrincipal, kPlain));
}

using ratiolab::testing::kNothing;
using ratiolab::testing::with_stdout_on_stderr;

TEST(LambertWDeathTest, TheLegacyFormEndsTheProcessSilentlyWithStatusOne) {
  for (const auto& v : domain_violations()) {
    EXPECT_EXIT(with_stdout_on_stderr([&v] { legacy::lambert_w(v.x, v.branch, v.shifted); }),
                ::testing::ExitedWithCode(1), kNothing)
        << v.what;
  }
  EXPECT_EQ(legacy::lambert_w(1, kPrincipal, kPlain), lambert_w(1, kPrincipal, kPlain));
}

TEST(LambertWDeathTest, TheSilenceCheckSeesStandardOutput) {
  // The harness above must notice a byte written to standard output.
  EXPECT_EXIT(with_stdout_on_stderr([] {
                std::fputs("x", stdout);
                std::exit(1);
              }),
              ::testing::ExitedWithCode(1), "^x$");
}

}  // namespace
}  // namespace ratiolab

namespace ratiolab {
namespace {

TEST(TryLambertW, PrincipalBranchAtInfinityIsInfinity) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(try_lambert_w(kInf, 0, 0), kInf);
  EXPECT_EQ(try_lambert_w(kInf, 0, 1), kInf) << "shifted";
  EXPECT_FALSE(try_lambert_w(kInf, 1, 0).has_value()) << "the lower branch ends below 0";
  EXPECT_FALSE(try_lambert_w(-kInf, 0, 0).has_value());
}

}  // namespace
}  // namespace ratiolab
