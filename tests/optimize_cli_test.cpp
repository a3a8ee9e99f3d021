// ratiolab optimize and front optimized, run as a user runs them.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/number_text.hpp"
#include "ratiolab/certified_prover.hpp"
#include "ratiolab/optimize_request.hpp"
#include "ratiolab/strategy_file.hpp"
#include "support/run_program.hpp"

namespace {

using ratiolab::testing::ProgramResult;
using Json = nlohmann::json;

// Runs the built program as a child process and judges it by exit status, standard output and
// standard error. The main test sends one optimized strategy down two paths: the library reads and
// proves the printed text, and eval takes the same text on standard input. A second run in JSON
// form must then agree with both, in places to the last bit. The other tests check the refusal of
// bad settings and the proven columns of the front.
ProgramResult ratiolab_run(const std::vector<std::string>& args, const std::string& input = "") {
  return ratiolab::testing::run_program(RATIOLAB_PROGRAM, args, input);
}

// The data run and the JSON run of the first test both take these settings, which is why their
// numbers can be compared for equality. The 5 also appears in the header line and in the counts
// expected there.
const std::vector<std::string> kSmall = {"--bids", "5", "--starts", "3", "-q"};

// The first list is taken by value, so a shared constant passed to it stays unchanged. For
// example, the three words "optimize", "--r", "3.5" with kSmall give a command of eight words.
std::vector<std::string> with(std::vector<std::string> args,
                              const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The file optimize writes is the strategy eval reads, to the bit, proven
// within the bound over its whole range and, with the tail, over every target.
TEST(OptimizeCommand, WritesAProvenStrategyThatEvalReadsBack) {
  const ProgramResult dat = ratiolab_run(with({"optimize", "--r", "3.5"}, kSmall));
  ASSERT_EQ(dat.status, 0) << dat.err;
  EXPECT_EQ(dat.err, "");
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // output begins with the header.
  EXPECT_EQ(dat.out.rfind("# optimized strategy of 5 bids for robustness bound 3.5\n", 0), 0u);
  std::istringstream in(dat.out);
  const ratiolab::Sequence s = ratiolab::read_strategy(in, "optimize");
  EXPECT_EQ(s.intervals.size(), 8u);  // the copy, 5 bids, 2 tail bids
  const ratiolab::EveryTargetEnclosures proof = ratiolab::proven_over_every_target(s, ratiolab::certified_prover());
  // The upper end of the enclosure is compared, not a computed value, so the bound holds for the
  // true supremum as well.
  EXPECT_LE(proof.supremum.hi, 3.5);

  const ProgramResult json = ratiolab_run(with({"optimize", "--r", "3.5", "--format", "json"}, kSmall));
  ASSERT_EQ(json.status, 0) << json.err;
  const Json j = Json::parse(json.out);
  EXPECT_EQ(j["R"].get<double>(), 3.5);
  EXPECT_EQ(j["bids"].size(), 5u);
  EXPECT_LE(j["proven_robustness"][1].get<double>(), 3.5);
  // Index 1 is the upper end and index 0 the lower. Exact equality is meant: the JSON numbers must
  // parse back to the doubles proven from the data text.
  EXPECT_EQ(j["proven_robustness"][1].get<double>(), proof.supremum.hi);
  EXPECT_EQ(j["proven_consistency"][0].get<double>(), proof.infimum.lo);
  // The search may end level with the family's consistency but never above it.
  EXPECT_LE(j["consistency"].get<double>(), j["family_consistency"].get<double>());

  // The ends are taken from the strategy as read back, so eval below is asked about exactly the
  // range the data file describes.
  const std::string range = ratiolab::shortest_text(s.lower_bound) + ":" +
                            ratiolab::shortest_text(s.upper_bound);
  // The data file names the range in full, for eval to take as it is.
  EXPECT_NE(dat.out.find("# range of targets, the copy of the first bid to the tail " +
                         ratiolab::shortest_text(s.lower_bound) + " " +
                         ratiolab::shortest_text(s.upper_bound) + "\n"),
            std::string::npos)
      << dat.out;
  // The "-" makes eval read its strategy from standard input, which is given the unchanged output
  // of the data run.
  const ProgramResult eval = ratiolab_run(
      {"eval", "-", "--robustness", range, "--consistency", range, "--certify", "--format", "json"},
      dat.out);
  ASSERT_EQ(eval.status, 0) << eval.err;
  const Json e = Json::parse(eval.out);
  EXPECT_LE(e["robustness"][0]["hi"].get<double>(), 3.5);
  EXPECT_EQ(e["consistency"][0]["value"].get<double>(), j["consistency"].get<double>());
}

TEST(OptimizeCommand, RefusesBadSettingsNamingTheOption) {
  struct Case {
    std::vector<std::string> args;
    const char* option;
  };
  // Each setting is paired with the option the error line must name. For --bids the two cases lie
  // on either side of the accepted range, 0 below it and 65 above.
  const Case cases[] = {
      {{"--r", "2.718281828459045"}, "--r"},  // the double nearest e lies below e
      {{"--r", "101"}, "--r"},
      {{"--r", "x"}, "--r"},
      {{"--r", "4", "--bids", "0"}, "--bids"},
      {{"--r", "4", "--bids", "65"}, "--bids"},
      {{"--r", "4", "--starts", "-1"}, "--starts"},
      {{"--r", "4", "--seed", "-2"}, "--seed"},
  };
  for (const Case& c : cases) {
    const ProgramResult r = ratiolab_run(with({"optimize"}, c.args));
    EXPECT_EQ(r.status, 2) << c.option;
    EXPECT_EQ(r.out, "");
    // The option is followed by a colon and a space, so a message about a longer option that
    // begins with the same letters would not match.
    EXPECT_EQ(r.err.rfind(std::string("ratiolab optimize: ") + c.option + ": ", 0), 0u) << r.err;
  }
}

// Every point of the optimized front is proven: its columns hold the
// enclosures of both extremes, within the bound.
TEST(OptimizedFrontFamily, ReportsProvenPointsBesideTheFamilies) {
  // Steps of 0.1 from 1.2 give 1.2, 1.3 and 1.4, and the next would pass 1.45, hence the three
  // points expected below.
  const ProgramResult r =
      ratiolab_run({"front", "optimized", "--from", "1.2", "--to", "1.45", "--step", "0.1",
                    "--bids", "4", "--starts", "2", "--jobs", "2", "-q", "--format", "json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j = Json::parse(r.out);
  const Json& points = j["optimized"];
  ASSERT_EQ(points["robustness"].size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const double R = points["robustness"][i].get<double>();
    EXPECT_LE(points["robustness_hi"][i].get<double>(), R);
    // The slack of 1e-12 allows the plain value to lie a rounding error below its proven lower
    // end. The robustness check above has no slack, because the bound itself must hold.
    EXPECT_LE(points["consistency_lo"][i].get<double>(), points["consistency"][i].get<double>() + 1e-12);
  }
  const ProgramResult below_e =
      ratiolab_run({"front", "optimized", "--from", "1", "--to", "1.2", "-q"});
  EXPECT_EQ(below_e.status, 2);
  EXPECT_EQ(below_e.err.rfind("ratiolab front: --from: ", 0), 0u) << below_e.err;
}

}  // namespace
