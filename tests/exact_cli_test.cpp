#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <numbers>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/number_text.hpp"
#include "ratiolab/ratio_profile.hpp"
#include "ratiolab/sequence.hpp"
#include "ratiolab/separated_construction.hpp"
#include "ratiolab/smooth_sequence.hpp"
#include "ratiolab/strategy_file.hpp"
#include "support/run_program.hpp"

namespace {

using ratiolab::testing::ProgramResult;
using Json = nlohmann::json;

constexpr double kE = std::numbers::e;
#ifdef RATIOLAB_HAVE_CERTIFIED
constexpr bool kCertified = true;
#else
constexpr bool kCertified = false;
#endif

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
  // Both within their error bounds of the true supremum.
  EXPECT_NEAR(r["value"].get<double>(), exact.value, exact.error + r["error"].get<double>());
  EXPECT_EQ(r["target"].get<double>(), 0.1727);
  EXPECT_EQ(r["reached"], "approached");
  // The search's value beside it, far below.
  EXPECT_LT(r["search"].get<double>(), 0.6 * exact.value);
  EXPECT_EQ(r["search"].get<double>(), read_text(kSawtooth).find_maximum(0, 5, 1e-6, false));
}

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
    // "robustness A B VALUE at TARGET attained|approached", and "error E"
    // where the double's bound exceeds an ulp (without the ball arithmetic).
    const auto fields = words(lines(dat.out).at(1));
    ASSERT_EQ(fields.size(), kCertified ? 7u : 9u) << context << dat.out;
    EXPECT_EQ(fields[0], std::string(c.option).substr(2)) << context;
    EXPECT_EQ(fields[4], "at") << context;
    EXPECT_EQ(fields[6], c.reached) << context;

    const Json json = run_json({"eval", "-", c.option, c.range}, kPointBids);
    const Json& r = json[std::string(c.option).substr(2)][0];
    EXPECT_NEAR(r["value"].get<double>(), c.value, 1e-14 * c.value) << context;
    EXPECT_EQ(r["target"].get<double>(), c.target) << context;
    EXPECT_EQ(r["reached"], c.reached) << context;
    EXPECT_FALSE(r.contains("search")) << context;
  }
}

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
  const bool certified = args.back() == "--certify";
  EXPECT_EQ(rows.at(0), certified ? "quantity,from,to,value,target,reached,error,search,lo,hi,width"
                                  : "quantity,from,to,value,target,reached,error,search");
  EXPECT_EQ(rows.at(2).rfind("ratio,1,1,", 0), 0u) << rows.at(2);
  EXPECT_EQ(rows.at(3).rfind("robustness,0,5,", 0), 0u) << rows.at(3);
  EXPECT_NE(rows.at(3).find(",0.1727,approached,"), std::string::npos) << rows.at(3);
  EXPECT_EQ(rows.at(4).rfind("consistency,1,2,", 0), 0u) << rows.at(4);
}

double ulp(double x) {
  const double m = std::abs(x);
  return std::nextafter(m, INFINITY) - m;
}

// Where compute_ratio cancels or overflows, eval still prints the true
// extremes (mpmath at 60 digits, tests/data/ratio_extremes_reference.txt):
// a first bid 5e-324 wide (whose cost e^w - 1 is 0 in compute_ratio, a
// consistency of 0), and bids at 708, 708.5, 709, whose running costs
// overflow a double while the ratios are 2.5 to 4.2. The ratio at a target
// is compute_ratio's, and for those bids still refused.
TEST(ExactEval, ExtremesWhereComputeRatioCancelsOrOverflows) {
  struct Case {
    const char* strategy;
    const char* range;
    double sup;
    double inf;
  };
  const Case cases[] = {
      {"0 5e-324\n1 2\n3 4\n", "0:3", 6.25275097734093141625514199433,
       1.58197670686932642438500200511},
      {"708\n708.5\n709\n", "708:709", 4.19021535323692643097975423229,
       2.54149408253679828413110344447},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strategy);
    const Json json = run_json({"eval", "-", "--robustness", c.range, "--consistency", c.range},
                               c.strategy);
    for (const auto& [key, truth] :
         {std::pair{"robustness", c.sup}, std::pair{"consistency", c.inf}}) {
      const Json& r = json[key][0];
      const double value = r["value"].get<double>();
      EXPECT_LE(std::abs(value - truth), 4 * ulp(truth)) << key;
      EXPECT_LE(std::abs(value - truth), r["error"].get<double>() + ulp(truth) / 2) << key;
    }
  }
  const ProgramResult at = ratiolab_run({"eval", "-", "--at", "708.7"}, cases[1].strategy);
  EXPECT_EQ(at.status, 2);
  EXPECT_NE(at.err.find("exceed the largest double"), std::string::npos) << at.err;
  // Ratios that are no doubles themselves (e^700 over e^-700) are refused,
  // never printed as inf.
  const ProgramResult beyond =
      ratiolab_run({"eval", "-", "--robustness", "-700:700"}, "-700\n700 701\n");
  EXPECT_EQ(beyond.status, 2);
  EXPECT_EQ(beyond.out, "");
  EXPECT_NE(beyond.err.find("standard input: its ratios on -700:700 exceed the largest double"),
            std::string::npos)
      << beyond.err;
}

// Every extreme carries the bound on its error, a field of csv and json;
// the data file adds it as a column where some bound exceeds an ulp, which
// the correctly rounded values of the ball arithmetic never do.
TEST(ExactEval, ErrorBoundBesideEveryExtreme) {
  const std::vector<std::string> args = {"eval", "-", "--robustness", "0:5", "--consistency",
                                         "0.1:2"};
  const Json json = run_json(args, kSawtooth);
  bool beyond_an_ulp = false;
  for (const char* key : {"robustness", "consistency"}) {
    const Json& r = json[key][0];
    const double error = r["error"].get<double>();
    EXPECT_GE(error, 0) << key;
    beyond_an_ulp = beyond_an_ulp || error > ulp(r["value"].get<double>());
  }
  EXPECT_EQ(beyond_an_ulp, !kCertified);
  const ProgramResult dat = ratiolab_run(args, kSawtooth);
  ASSERT_EQ(dat.status, 0) << dat.err;
  EXPECT_EQ(dat.out.find(" error ") != std::string::npos, !kCertified) << dat.out;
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

// The ranges of a built tight strategy: the separated strategy of its
// parameters and of the gaps it printed (narrowed, where they were).
std::vector<std::pair<double, double>> tight_ranges(const Json& built) {
  const ratiolab::Sequence s = ratiolab::separated_sequence(
      built["r"].get<double>(), built["parameters"].get<std::vector<double>>(),
      built["gaps"].get<std::vector<double>>());
  std::vector<std::pair<double, double>> ranges;
  for (const auto& [range, flag] : s.robustness_ranges) {
    ranges.emplace_back(range.lower, range.upper);
  }
  return ranges;
}

// The largest exact robustness eval finds over the ranges, with its row.
Json evaluated_robustness(const std::string& strategy,
                          const std::vector<std::pair<double, double>>& ranges) {
  std::vector<std::string> eval = {"eval", "-"};
  for (const auto& [a, b] : ranges) {
    eval.push_back("--robustness=" + ratiolab::shortest_text(a) + ":" + ratiolab::shortest_text(b));
  }
  const Json evaluated = run_json(eval, strategy);
  Json at;
  for (const Json& r : evaluated["robustness"]) {
    if (at.is_null() || r["value"].get<double>() > at["value"].get<double>()) at = r;
  }
  return at;
}

TEST(ExactBuild, EvalShowsExactlyTheBuildsRobustness) {
  // A smooth strategy has no robustness ranges: its exact robustness is over
  // every target. A tight one over its ranges, which eval is given one by one.
  const std::vector<std::string> smooth_args = {"build", "smooth", "--r", "4"};
  const std::vector<std::string> tight_args = {"build", "tight", "--r", "4", "--params",
                                               "1.5,0.2,1,1"};
  ratiolab::Sequence smooth = ratiolab::best_smooth_sequence(4, 1e-11);
  for (const auto& args : {smooth_args, tight_args}) {
    const ProgramResult built = ratiolab_run(args);
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_NE(built.out.find("\n# exact robustness "), std::string::npos) << built.out;
    const Json built_json = run_json(args);
    const auto ranges = args == smooth_args
                            ? std::vector<std::pair<double, double>>{{smooth.lower_bound,
                                                                      smooth.upper_bound}}
                            : tight_ranges(built_json);
    const Json at = evaluated_robustness(built.out, ranges);
    EXPECT_EQ(at["value"], built_json["exact_robustness"]["value"]) << args[1];
    EXPECT_EQ(at["target"], built_json["exact_robustness"]["target"]) << args[1];
    EXPECT_EQ(at["reached"], built_json["exact_robustness"]["reached"]) << args[1];
    // The error over all the ranges: the largest of theirs.
    EXPECT_LE(at["error"].get<double>(), built_json["exact_robustness"]["error"].get<double>())
        << args[1];
  }
  // Built for 4, the smooth strategy's exact robustness is 4 to the last few ulps.
  const Json json = run_json(smooth_args);
  EXPECT_NEAR(json["exact_robustness"]["value"].get<double>(), 4, 1e-14);
}

#ifdef RATIOLAB_HAVE_CERTIFIED

// The construction chooses its gaps with a tolerance and tests them with
// the searches: for these parameters the strategy it builds for R has an
// exact robustness above R (--no-tighten shows it). build narrows the gap
// that lets it through, says which and by how much, and what it prints is
// at most R, as eval finds it.
TEST(ExactBuild, TightStrategiesAreAtMostTheirBound) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"3.5", "1,0.1,0.4,0.4"}, {"4", "1,0.1,0.2,0.2"}, {"4.504", "1,0.1,0.4,0.4"}};
  for (const auto& [r_text, params] : cases) {
    SCOPED_TRACE("R " + r_text + " --params " + params);
    const double r = std::stod(r_text);
    const std::vector<std::string> args = {"build", "tight", "--r", r_text, "--params", params};
    auto as_built = args;
    as_built.push_back("--no-tighten");
    EXPECT_GT(run_json(as_built)["exact_robustness"]["value"].get<double>(), r);

    const Json held = run_json(args);
    EXPECT_LE(held["exact_robustness"]["value"].get<double>(), r);
    ASSERT_EQ(held["tightened"].size(), 1u) << held.dump();
    const Json& narrowed = held["tightened"][0];
    EXPECT_EQ(narrowed["parameter"], "v2");
    EXPECT_EQ(narrowed["from"].get<double>(), run_json(as_built)["gaps"][1].get<double>());
    EXPECT_EQ(narrowed["to"].get<double>(), held["gaps"][1].get<double>());
    EXPECT_EQ(narrowed["by"].get<double>(),
              narrowed["from"].get<double>() - narrowed["to"].get<double>());
    EXPECT_GT(narrowed["excess"].get<double>(), 0);

    const ProgramResult dat = ratiolab_run(args);
    ASSERT_EQ(dat.status, 0) << dat.err;
    EXPECT_NE(dat.out.find("\n# tightened v2 by "), std::string::npos) << dat.out;
    const Json at = evaluated_robustness(dat.out, tight_ranges(held));
    EXPECT_LE(at["value"].get<double>(), r);
    EXPECT_EQ(at["value"], held["exact_robustness"]["value"]);
  }
}

#endif

// The tiny front: k = 1, two robustness values.
const std::vector<std::string> kTinyFront = {"front", "separated", "--k",  "1", "--from",
                                             "1.1",   "--to",      "1.2",  "-q"};

TEST(ExactFront, VerifyReportsEachPointsExactExtremesInEveryFormat) {
  std::vector<std::string> args = kTinyFront;
  args.push_back("--verify");
  if (kCertified) args.push_back("--certify");
  const Json json = run_json(args)["separated"];
  const std::size_t points = json["robustness"].size();
  ASSERT_EQ(points, 2u);
  for (std::size_t i = 0; i < points; ++i) {
    const double robustness = json["robustness"][i].get<double>();
    const auto parameters = json["parameters"][i].get<std::vector<double>>();
    const ratiolab::Sequence s =
        ratiolab::tight_separated_construction(robustness, parameters, 1e-4).sequence;
    const ratiolab::RatioProfile profile(s);
    const ratiolab::Extreme sup = profile.sup(s.robustness_ranges);
    const ratiolab::Extreme inf = profile.inf(s.consistency_ranges);
    // Neither point needed narrowing: the checks are those of the construction.
    if (kCertified) {
      EXPECT_EQ(json["tightened"][i].get<double>(), 0) << i;
    }
    EXPECT_NEAR(json["exact_robustness"][i].get<double>(), sup.value, sup.error) << i;
    EXPECT_NEAR(json["exact_consistency"][i].get<double>(), inf.value, inf.error) << i;
    EXPECT_LE(json["exact_robustness"][i].get<double>(), robustness) << i;
    if (kCertified) {
      // The enclosure holds the true supremum, and the exact value within 4 ulps.
      const double exact = json["exact_robustness"][i].get<double>();
      EXPECT_LE(json["robustness_lo"][i].get<double>(), exact) << i;
      EXPECT_GE(json["robustness_hi"][i].get<double>(), exact) << i;
      EXPECT_LE(json["robustness_hi"][i].get<double>(), robustness) << i;
    }
  }

  auto csv_args = args;
  csv_args.insert(csv_args.end(), {"--format", "csv"});
  const ProgramResult csv = ratiolab_run(csv_args);
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(lines(csv.out).at(0),
            std::string("family,robustness,consistency,a,b,u1") + (kCertified ? ",tightened" : "") +
                ",exact_robustness,exact_consistency" +
                (kCertified ? ",robustness_lo,robustness_hi" : ""));
  EXPECT_EQ(lines(csv.out).size(), 1 + points);

  // dat: robustness, consistency, then the checks as further columns (no
  // point moved: no tightened column).
  const ProgramResult dat = ratiolab_run(args);
  ASSERT_EQ(dat.status, 0) << dat.err;
  const auto dat_lines = lines(dat.out);
  ASSERT_EQ(dat_lines.size(), 1 + points) << dat.out;
  EXPECT_EQ(dat_lines[0], "# separated");
  EXPECT_EQ(words(dat_lines[1]).size(), kCertified ? 6u : 4u) << dat_lines[1];
}

#ifdef RATIOLAB_HAVE_CERTIFIED

// Where the gaps cannot hold a tight strategy, build names the other
// parameters it moves: a width (the default front's point at k = 8, R =
// e^1.005, whose first separated interval starts right after the prefix
// bid) or the prefix gap b, widened where the prefix is narrow (a + b <
// ln 2). "by" is how far each moved, "from" and "to" say which way; the
// parameters shown are the ones given.
TEST(ExactBuild, TightStrategiesNameTheWidthsAndPrefixGapMoved) {
  struct Case {
    std::vector<std::string> args;
    const char* first;
    const char* line;
  };
  const Case cases[] = {
      {{"--r", "2.731907272825927", "--eps", "0.0001", "--params",
        "1.0978928917721746,0.001,1.0996408534949738,1.1002011637123301,1.1003861075073669,"
        "1.1000633485708686,1.0974205012764995,1.0855445776669983,1.0350873088518227,"
        "0.8105960110327193"},
       "u1", "\n# tightened u1 by "},
      {{"--r", "4.0567476697402078", "--params",
        "0.032298070632874987,0.50173341348002198,0.77669782702089429"},
       "b", "\n# tightened b by "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    std::vector<std::string> args = {"build", "tight"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const double r = std::stod(c.args[1]);
    const Json held = run_json(args);
    EXPECT_LE(held["exact_robustness"]["value"].get<double>(), r);
    const Json& first = held["tightened"].at(0);
    EXPECT_EQ(first["parameter"], c.first);
    EXPECT_EQ(first["by"].get<double>(),
              std::abs(first["from"].get<double>() - first["to"].get<double>()));
    const ProgramResult dat = ratiolab_run(args);
    ASSERT_EQ(dat.status, 0) << dat.err;
    EXPECT_NE(dat.out.find(c.line), std::string::npos) << dat.out;
    // Within R over every target of the strategy printed, as eval finds it.
    const Json bounds = run_json({"eval", "-"}, dat.out)["bounds"];
    const Json at = evaluated_robustness(
        dat.out, {{bounds[0].get<double>(), bounds[1].get<double>()}});
    EXPECT_LE(at["value"].get<double>(), r);
  }
}

// A tight strategy that cannot be held to its bound (a narrow prefix whose
// gap already gives its least ratio, R just below it) is refused with the
// range and R, nothing printed; --no-tighten still builds it.
TEST(ExactBuild, ATightStrategyThatCannotBeHeldIsRefused) {
  const std::vector<std::string> args = {"build", "tight", "--r", "3.5129450375318814",
                                         "--params",
                                         "0.26555166642410943,0.42730681071533649,"
                                         "0.87064189002985926"};
  const ProgramResult refused = ratiolab_run(args);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "ratiolab build: the tight strategy for R = 3.5129450375318814 cannot be held to R: "
            "on the prefix its ratio's proven supremum is up to 3.5129464280773526, above R, "
            "even with the gap between its bids where that ratio is least\n");
  auto as_built = args;
  as_built.push_back("--no-tighten");
  EXPECT_GT(run_json(as_built)["exact_robustness"]["value"].get<double>(), 3.5129450375318814);
}

// The data file shows how far the hold moved each point only in a front
// where some point moved (k = 1 at R = e^1.505, by 6.94e-8); csv and json
// always carry it.
TEST(ExactFront, TheDataFileShowsTightenedOnlyWhereAPointMoved) {
  struct Case {
    const char* from;
    const char* to;
    std::vector<std::size_t> dat_words;  // per point
    std::size_t moved;
  };
  const Case cases[] = {{"1.1", "1.2", {2, 2}, 0}, {"1.455", "1.51", {3, 3}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    const std::vector<std::string> args = {"front", "separated", "--k", "1", "--from", c.from,
                                           "--to", c.to, "-q"};
    const ProgramResult dat = ratiolab_run(args);
    ASSERT_EQ(dat.status, 0) << dat.err;
    const auto dat_lines = lines(dat.out);
    ASSERT_EQ(dat_lines.size(), 1 + c.dat_words.size()) << dat.out;
    for (std::size_t i = 0; i < c.dat_words.size(); ++i) {
      EXPECT_EQ(words(dat_lines[1 + i]).size(), c.dat_words[i]) << dat_lines[1 + i];
    }
    const Json json = run_json(args)["separated"];
    std::size_t moved = 0;
    for (const Json& t : json["tightened"]) moved += t.get<double>() > 0 ? 1 : 0;
    EXPECT_EQ(moved, c.moved);
    if (c.moved > 0) {
      EXPECT_EQ(words(dat_lines.back()).back(), "6.94372e-08");
    }
  }
}

// The separated fronts of the default grid (R = e^1.005 ... e^2.305, 27
// points), k = 1, 2, 3: every point's strategy has an exact robustness at
// most its R, proven. One point, k = 1 at R = 4.50415, is built above its
// bound by 2.65e-7 (--no-tighten shows it); its prefix gap is narrowed, and
// its consistency is that of the strategy held to R. Three points of k = 3
// are built within R over their robustness ranges but above it on the
// prefix bid [-a, 0], which carries none: their first gap is narrowed, and
// their consistency rises with it.
TEST(ExactFront, EveryPointOfTheDefaultGridIsAtMostItsBound) {
  const std::map<std::string, std::size_t> narrowed_points = {{"1", 1}, {"2", 0}, {"3", 3}};
  for (const auto& [k, narrowed] : narrowed_points) {
    SCOPED_TRACE("k " + k);
    const std::vector<std::string> args = {"front", "separated", "--k", k, "--verify",
                                           "--certify", "--jobs", "2", "-q"};
    const Json front = run_json(args)["separated"];
    ASSERT_EQ(front["robustness"].size(), 27u);
    std::size_t tightened = 0;
    for (std::size_t i = 0; i < 27; ++i) {
      const double r = front["robustness"][i].get<double>();
      EXPECT_LE(front["exact_robustness"][i].get<double>(), r) << i;
      EXPECT_LE(front["robustness_hi"][i].get<double>(), r) << i;
      if (front["tightened"][i].get<double>() > 0) ++tightened;
    }
    EXPECT_EQ(tightened, narrowed);
    if (narrowed == 0) continue;
    auto untightened = args;
    untightened.push_back("--no-tighten");
    const Json as_built = run_json(untightened)["separated"];
    EXPECT_FALSE(as_built.contains("tightened"));
    std::size_t above = 0;
    for (std::size_t i = 0; i < 27; ++i) {
      const double r = as_built["robustness"][i].get<double>();
      EXPECT_EQ(front["parameters"][i], as_built["parameters"][i]);
      if (front["tightened"][i].get<double>() == 0) {
        EXPECT_EQ(as_built["consistency"][i], front["consistency"][i]) << i;
        continue;
      }
      EXPECT_GT(front["consistency"][i].get<double>(), as_built["consistency"][i].get<double>());
      if (as_built["exact_robustness"][i].get<double>() <= r) continue;
      ++above;
      EXPECT_NEAR(r, 4.504153630288486, 1e-12);
      EXPECT_NEAR(front["tightened"][i].get<double>(), 6.94e-8, 1e-9);
    }
    EXPECT_EQ(above, k == "1" ? 1u : 0u);
  }
}

#endif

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
