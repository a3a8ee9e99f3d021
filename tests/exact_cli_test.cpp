/*
 * Runs the built command-line program as a separate process and compares what it prints with the
 * library called directly on the same strategy. The eval tests feed a strategy through standard
 * input and check the extremes, where they are reached and the optional search and enclosure
 * columns. The build and front tests check that the exact values printed there agree with eval or
 * with a RatioProfile of the rebuilt strategy. Most values are read from JSON; dat and csv output
 * is checked mainly for its layout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/number_text.hpp"
#include "ratiolab/ratio_profile.hpp"
#include "ratiolab/sequence.hpp"
#include "ratiolab/smooth_sequence.hpp"
#include "ratiolab/strategy_file.hpp"
#include "support/run_program.hpp"

namespace {

using ratiolab::testing::ProgramResult;
using Json = nlohmann::json;

constexpr double kE = std::numbers::e;

// The input becomes the program's standard input, which the commands below read where they are
// given "-" as the file.
ProgramResult ratiolab_run(const std::vector<std::string>& args, const std::string& input = "") {
  return ratiolab::testing::run_program(RATIOLAB_PROGRAM, args, input);
}

// Parses the same text in this process, so that expected values come from the library and not from
// the program under test.
ratiolab::Sequence read_text(const std::string& text) {
  std::istringstream in(text);
  return ratiolab::read_strategy(in, "test");
}

// Takes the arguments by value, because the format option is added to them. The status is checked
// first so that the program's own error text is reported before parsing fails on its output.
Json run_json(std::vector<std::string> args, const std::string& input = "") {
  args.insert(args.end(), {"--format", "json"});
  const ProgramResult result = ratiolab_run(args, input);
  EXPECT_EQ(result.status, 0) << result.err;
  return Json::parse(result.out);
}

// A final newline does not produce an extra empty line, so the counts below are those of printed
// lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) all.push_back(line);
  return all;
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> all;
  std::istringstream in(line);
  for (std::string word; in >> word;) all.push_back(word);
  return all;
}

// A sawtooth whose largest tooth, just above 0.1727, the ternary search misses.
constexpr const char* kSawtooth = "0\n0.1727\n2.093\n3.5\n5\n";
// Equally spaced bids, for which the ratio has a simple closed form.
constexpr const char* kPointBids = "0\n1\n2\n";

TEST(ExactEval, FindsTheToothTheSearchMisses) {
  const Json json = run_json({"eval", "-", "--robustness", "0:5", "--method", "search"}, kSawtooth);
  const Json& r = json["robustness"][0];
  const ratiolab::Extreme exact = ratiolab::RatioProfile(read_text(kSawtooth)).sup(0, 5);
  // Exact equality also requires the JSON text to carry enough digits to read back as the same
  // double.
  EXPECT_EQ(r["value"].get<double>(), exact.value);
  EXPECT_EQ(r["target"].get<double>(), 0.1727);
  EXPECT_EQ(r["reached"], "approached");
  // The search's value beside it, far below.
  EXPECT_LT(r["search"].get<double>(), 0.6 * exact.value);
  // The arguments must be those the program passes to its own search, as the comparison allows no
  // difference.
  EXPECT_EQ(r["search"].get<double>(), read_text(kSawtooth).find_maximum(0, 5, 1e-6, false));
}

// Between two bids the cost stays fixed while the target grows, so the ratio falls as e^-x. Over
// 0.5:1 the supremum is therefore at the left end, e^2/(e-1) * e^-0.5 = e^1.5/(e-1), about 2.608.
// Over 0.25:0.75 the infimum is at the right end, 4.300 * e^-0.75, about 2.031. A range that
// starts at bid 0 only approaches its supremum, from above that bid, so the target printed is 0.
TEST(ExactEval, SaysWhereAndHowEachExtremeIsReached) {
  // Point bids 0, 1, 2: the ratio jumps up to e^2/(e-1) just above each bid
  // and is e/(e-1) at the bids themselves.
  struct Case {
    const char* option;
    const char* range;
    double value;
    double target;
    const char* reached;
  };
  const double above_bid = kE * kE / (kE - 1);
  const double at_bid = kE / (kE - 1);
  const std::vector<Case> cases = {
      {"--robustness", "0:0.5", above_bid, 0, "approached"},
      {"--robustness", "0.5:1", std::exp(1.5) / (kE - 1), 0.5, "attained"},
      {"--robustness", "1:1", at_bid, 1, "attained"},
      {"--consistency", "0.5:1.5", at_bid, 1, "attained"},
      {"--consistency", "0.25:0.75", above_bid * std::exp(-0.75), 0.75, "attained"},
  };
  for (const Case& c : cases) {
    const std::string context = std::string(c.option) + " " + c.range;
    const ProgramResult dat = ratiolab_run({"eval", "-", c.option, c.range}, kPointBids);
    ASSERT_EQ(dat.status, 0) << context << dat.err;
    // "robustness A B VALUE at TARGET attained|approached"
    const auto fields = words(lines(dat.out).at(1));
    ASSERT_EQ(fields.size(), 7u) << context << dat.out;
    EXPECT_EQ(fields[0], std::string(c.option).substr(2)) << context;
    EXPECT_EQ(fields[4], "at") << context;
    EXPECT_EQ(fields[6], c.reached) << context;

    const Json json = run_json({"eval", "-", c.option, c.range}, kPointBids);
    const Json& r = json[std::string(c.option).substr(2)][0];
    EXPECT_NEAR(r["value"].get<double>(), c.value, 1e-14 * c.value) << context;
    // The target is compared exactly: in these cases it is a bid or an end of the range, not a
    // result of rounding.
    EXPECT_EQ(r["target"].get<double>(), c.target) << context;
    EXPECT_EQ(r["reached"], c.reached) << context;
    // The search value belongs to --method search and must not appear without it.
    EXPECT_FALSE(r.contains("search")) << context;
  }
}

// The header has to hold in builds with and without enclosures, so the program is first asked with
// --certify whether it supports them, and the expected columns follow from the answer.
TEST(ExactEval, CsvCarriesTheNewColumns) {
  std::vector<std::string> args = {"eval", "-", "--at", "1", "--robustness", "0:5",
                                   "--consistency", "1:2", "--method", "search", "--format", "csv"};
  if (ratiolab::testing::run_program(RATIOLAB_PROGRAM, {"eval", "-", "--certify"}, kSawtooth)
          .status == 0) {
    args.push_back("--certify");
  }
  const ProgramResult result = ratiolab_run(args, kSawtooth);
  ASSERT_EQ(result.status, 0) << result.err;
  const auto rows = lines(result.out);
  // The last argument is "--certify" if the probe succeeded and "csv" otherwise.
  const bool certified = args.back() == "--certify";
  EXPECT_EQ(rows.at(0), certified ? "quantity,from,to,value,target,reached,search,lo,hi,width"
                                  : "quantity,from,to,value,target,reached,search");
  // A single target fills both range columns, so --at 1 gives 1,1.
  EXPECT_EQ(rows.at(2).rfind("ratio,1,1,", 0), 0u) << rows.at(2);
  EXPECT_EQ(rows.at(3).rfind("robustness,0,5,", 0), 0u) << rows.at(3);
  EXPECT_NE(rows.at(3).find(",0.1727,approached,"), std::string::npos) << rows.at(3);
  EXPECT_EQ(rows.at(4).rfind("consistency,1,2,", 0), 0u) << rows.at(4);
}

// Status 2 marks a refused command line, and the message must name the option at fault.
TEST(ExactEval, RefusesAnUnknownMethod) {
  const ProgramResult result = ratiolab_run({"eval", "-", "--method", "ternary"}, kSawtooth);
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("--method"), std::string::npos) << result.err;
}

#ifdef RATIOLAB_HAVE_CERTIFIED

// The seven words of a plain line are followed by five more, "enclosure LO HI width W", which
// makes twelve and puts the two labels at positions 7 and 10.
TEST(ExactEval, CertifyEnclosesTheDoubleValue) {
  const ProgramResult dat =
      ratiolab_run({"eval", "-", "--robustness", "0:5", "--consistency", "0.1:2", "--certify"},
                   kSawtooth);
  ASSERT_EQ(dat.status, 0) << dat.err;
  for (const std::string& line : {lines(dat.out).at(1), lines(dat.out).at(2)}) {
    // "... approached enclosure LO HI width W"
    const auto fields = words(line);
    ASSERT_EQ(fields.size(), 12u) << line;
    EXPECT_EQ(fields[7], "enclosure") << line;
    EXPECT_EQ(fields[10], "width") << line;
  }
  const Json json = run_json(
      {"eval", "-", "--robustness", "0:5", "--consistency", "0.1:2", "--certify"}, kSawtooth);
  for (const char* key : {"robustness", "consistency"}) {
    const Json& r = json[key][0];
    const double lo = r["lo"].get<double>();
    const double hi = r["hi"].get<double>();
    // Stricter than the library tests, which allow for the reported error: for this strategy the
    // printed double must lie inside the enclosure itself.
    EXPECT_LE(lo, r["value"].get<double>()) << key;
    EXPECT_GE(hi, r["value"].get<double>()) << key;
    // The width must equal the difference of the two printed ends exactly, so all three have to
    // survive the trip through text.
    EXPECT_EQ(r["width"].get<double>(), hi - lo) << key;
    EXPECT_LT(hi - lo, 1e-12 * hi) << key;
  }
}

#else

// Compiled in place of the test above when enclosures are not built in: the option is then refused
// with a reason, not ignored.
TEST(ExactEval, CertifyIsRefusedWithoutArb) {
  const ProgramResult result =
      ratiolab_run({"eval", "-", "--robustness", "0:5", "--certify"}, kSawtooth);
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("--certify: needs the Arb library"), std::string::npos) << result.err;
}

#endif

// Sends the output of build straight into eval and expects the same value, target and way of
// reaching it, with no tolerance. This holds only if the strategy's numbers, its comment lines and
// the ranges all pass through text without loss.
TEST(ExactBuild, EvalShowsExactlyTheBuildsRobustness) {
  // A smooth strategy has no robustness ranges: its exact robustness is over
  // every target. A tight one over its ranges, which eval is given one by one.
  const ratiolab::Sequence tight =
      ratiolab::tight_separated_construction(4, {1.5, 0.2, 1, 1}, 1e-6).sequence;
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<double, double>> ranges;
  };
  ratiolab::Sequence smooth = ratiolab::best_smooth_sequence(4, 1e-11);
  std::vector<std::pair<double, double>> tight_ranges;
  // Only the bounds are used; the flag that goes with each range is dropped, as eval is given
  // plain ranges.
  for (const auto& [range, flag] : tight.robustness_ranges) {
    tight_ranges.emplace_back(range.lower, range.upper);
  }
  const std::vector<Case> cases = {
      {{"build", "smooth", "--r", "4"}, {{smooth.lower_bound, smooth.upper_bound}}},
      {{"build", "tight", "--r", "4", "--params", "1.5,0.2,1,1"}, tight_ranges},
  };
  for (const Case& c : cases) {
    const ProgramResult built = ratiolab_run(c.args);
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_NE(built.out.find("\n# exact robustness "), std::string::npos) << built.out;
    const Json built_json = run_json(c.args);
    const double exact = built_json["exact_robustness"]["value"].get<double>();

    std::vector<std::string> eval = {"eval", "-"};
    for (const auto& [a, b] : c.ranges) {
      // The bounds must read back as the same doubles, since the results are compared exactly.
      // Joined by "=", a range that begins with a minus sign stays part of its option.
      eval.push_back("--robustness=" + ratiolab::shortest_text(a) + ":" +
                     ratiolab::shortest_text(b));
    }
    const Json evaluated = run_json(eval, built.out);
    // Ratios are positive, so the first range replaces -1. The comparison is strict, and on a tie
    // the earlier range keeps its target.
    double largest = -1;
    Json at;
    for (const Json& r : evaluated["robustness"]) {
      if (r["value"].get<double>() > largest) {
        largest = r["value"].get<double>();
        at = r;
      }
    }
    EXPECT_EQ(largest, exact) << c.args[1];
    EXPECT_EQ(at["target"], built_json["exact_robustness"]["target"]) << c.args[1];
    EXPECT_EQ(at["reached"], built_json["exact_robustness"]["reached"]) << c.args[1];
  }
  // Built for 4, the smooth strategy's exact robustness is 4 to the last few ulps.
  const Json json = run_json(cases[0].args);
  // One ulp at 4 is about 8.9e-16, so this allows some eleven of them.
  EXPECT_NEAR(json["exact_robustness"]["value"].get<double>(), 4, 1e-14);
}

// The tiny front: k = 1, two robustness values.
const std::vector<std::string> kTinyFront = {"front", "separated", "--k",  "1", "--from",
                                             "1.1",   "--to",      "1.2",  "-q"};

TEST(ExactFront, VerifyReportsEachPointsExactExtremesInEveryFormat) {
  // Asks the program itself whether it can certify, so the same test serves both kinds of build.
  const bool certified =
      ratiolab_run({"eval", "-", "--certify"}, kPointBids).status == 0;
  std::vector<std::string> args = kTinyFront;
  args.push_back("--verify");
  if (certified) args.push_back("--certify");
  const Json json = run_json(args)["separated"];
  const std::size_t points = json["robustness"].size();
  ASSERT_EQ(points, 2u);
  for (std::size_t i = 0; i < points; ++i) {
    const double robustness = json["robustness"][i].get<double>();
    const auto parameters = json["parameters"][i].get<std::vector<double>>();
    // Rebuilds each point's strategy from the printed parameters. The tolerance 1e-4 has to match
    // the one the front uses, or the exact comparisons below would be between different
    // strategies.
    const ratiolab::Sequence s =
        ratiolab::tight_separated_construction(robustness, parameters, 1e-4).sequence;
    const ratiolab::RatioProfile profile(s);
    const ratiolab::Extreme sup = profile.sup(s.robustness_ranges);
    const double exact = sup.value;
    EXPECT_EQ(json["exact_robustness"][i].get<double>(), exact) << i;
    EXPECT_EQ(json["exact_consistency"][i].get<double>(), profile.inf(s.consistency_ranges).value)
        << i;
    // The construction is only as tight as its tolerance, so the exact supremum is near the
    // requested robustness, not equal to it.
    EXPECT_NEAR(exact, robustness, 1e-4 * robustness) << i;
    if (certified) {
      // The enclosure holds the true supremum, the double within its error of it.
      EXPECT_LE(json["robustness_lo"][i].get<double>(), exact + sup.error) << i;
      EXPECT_GE(json["robustness_hi"][i].get<double>(), exact - sup.error) << i;
      EXPECT_LE(json["robustness_lo"][i].get<double>(), json["robustness_hi"][i].get<double>());
    }
  }

  // A copy, so that the dat run further down still uses the arguments without a format.
  auto csv_args = args;
  csv_args.insert(csv_args.end(), {"--format", "csv"});
  const ProgramResult csv = ratiolab_run(csv_args);
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(lines(csv.out).at(0),
            std::string("family,robustness,consistency,a,b,u1,exact_robustness,exact_consistency") +
                (certified ? ",robustness_lo,robustness_hi" : ""));
  // One header line and one row for each point.
  EXPECT_EQ(lines(csv.out).size(), 1 + points);

  // dat: robustness, consistency, then the checks as further columns.
  const ProgramResult dat = ratiolab_run(args);
  ASSERT_EQ(dat.status, 0) << dat.err;
  const auto dat_lines = lines(dat.out);
  ASSERT_EQ(dat_lines.size(), 1 + points) << dat.out;
  EXPECT_EQ(dat_lines[0], "# separated");
  // Robustness, consistency and their two exact values make four columns; the ends of the
  // enclosure make six.
  EXPECT_EQ(words(dat_lines[1]).size(), certified ? 6u : 4u) << dat_lines[1];
}

TEST(ExactFront, VerifyAndCertifyAreRefusedWhereTheyHaveNothingToDo) {
  struct Case {
    std::vector<std::string> args;
    const char* fragment;
  };
  // --certify encloses what --verify computes, so on its own it is refused.
  std::vector<std::string> certify_alone = kTinyFront;
  certify_alone.push_back("--certify");
  const std::vector<Case> cases = {
      {{"front", "contiguous", "--verify"}, "--verify: checks the points of the separated family"},
      {certify_alone, "--certify: "},
  };
  for (const Case& c : cases) {
    const ProgramResult result = ratiolab_run(c.args);
    EXPECT_EQ(result.status, 2) << c.fragment;
    // The refusal must come before any output, so that a reader of standard output does not
    // receive part of a front.
    EXPECT_EQ(result.out, "") << c.fragment;
    EXPECT_NE(result.err.find(c.fragment), std::string::npos) << result.err;
  }
}

}  // namespace
