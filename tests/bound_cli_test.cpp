// ratiolab bound and front lp-bound, run as a user runs them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "ratiolab/bidding_functions.hpp"
#include "ratiolab/consistency_bound.hpp"
#include "ratiolab/pareto.hpp"
#include "numerics/number_text.hpp"
#include "support/coarse_bounds.hpp"
#include "support/run_program.hpp"
#include "support/scratch_test.hpp"
#include "support/spawn_program.hpp"

namespace {

using ratiolab::testing::ProgramResult;

// Runs the real program as a child process and checks its exit status, standard output and
// standard error against what the library computes inside the test. A command line is built,
// usually by bound_args, run here, and its output split by lines_of or parsed as JSON. The
// expected bounds come from consistency_lower_bound under coarse(), whose settings must match the
// flags in kCoarse, because doubles are compared exactly. Refusals and the cost announcement are
// checked by their text instead.
ProgramResult ratiolab_run(const std::vector<std::string>& args) {
  return ratiolab::testing::run_program(RATIOLAB_PROGRAM, args);
}

const std::vector<std::string> kCoarse = ratiolab::testing::coarse_bound_arguments();

// The library's side of kCoarse: a setting changed in one and not in the other would make the
// exact comparisons of bounds fail.
ratiolab::BoundOptions coarse() { return ratiolab::testing::coarse_bound_options(); }

// The subcommand comes first, then the coarse flags, then the caller's own, so {"--r", "4"}
// becomes bound, the coarse flags, --r 4. The refusal cases don't go through here, as they set
// flags such as --cell and --gap themselves.
std::vector<std::string> bound_args(std::vector<std::string> extra) {
  std::vector<std::string> args = {"bound"};
  args.insert(args.end(), kCoarse.begin(), kCoarse.end());
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// A final newline adds no empty entry: "a\nb\n" gives two lines and "" gives none, so the tests
// can count lines directly. An empty line in the middle is kept as an empty string.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(BoundCommand, PrintsTheProvenBoundBesideTheFamilies) {
  const double R = 4;
  const ratiolab::ConsistencyBound expected = ratiolab::consistency_lower_bound(R, coarse());
  const auto json_run = ratiolab_run(bound_args({"--r", "4", "--k", "1", "--format", "json"}));
  // An assertion that stops the test, since parsing the output of a failed run would throw and
  // hide the program's own message.
  ASSERT_EQ(json_run.status, 0) << json_run.err;
  const auto json = nlohmann::json::parse(json_run.out);
  EXPECT_EQ(json.at("R").get<double>(), R);
  // Exact equality of doubles: the JSON has to carry enough digits to read back as the very same
  // value.
  EXPECT_EQ(json.at("bound").get<double>(), expected.bound);
  EXPECT_EQ(json.at("solver_value").get<double>(), expected.solver_value);
  EXPECT_EQ(json.at("columns").get<std::size_t>(), expected.size.columns);
  // Every family at R lies above the bound, and the best is the lowest.
  const double contiguous = json.at("contiguous").get<double>();
  const double separated = json.at("separated").get<double>();
  const double optimized = json.at("optimized").get<double>();
  const double deterministic = json.at("deterministic").get<double>();
  EXPECT_EQ(contiguous, ratiolab::contiguous_ratio(R));
  // At most R, not equal to it: the separated point may keep a smaller robustness than the one
  // asked for.
  EXPECT_LE(json.at("separated_robustness").get<double>(), R);
  for (const double family : {contiguous, separated, optimized, deterministic}) {
    EXPECT_LT(expected.bound, family);
  }
  // The optimizer starts from the separated point (k = 10), and improves it.
  const double best = json.at("best_consistency").get<double>();
  EXPECT_EQ(best, std::min({contiguous, separated, optimized, deterministic}));
  EXPECT_EQ(json.at("best_family").get<std::string>(), "optimized");
  // The gap is relative to the bound, not to the best family: a bound of 2 and a best of 2.1 would
  // give 0.05.
  EXPECT_DOUBLE_EQ(json.at("relative_gap").get<double>(), (best - expected.bound) / expected.bound);

  // dat: the bound written in full, since six digits could round it up; the
  // families' columns only with the families.
  const auto dat = ratiolab_run(bound_args({"--r", "4", "--no-families"}));
  ASSERT_EQ(dat.status, 0) << dat.err;
  const auto lines = lines_of(dat.out);
  ASSERT_EQ(lines.size(), 2u) << dat.out;
  EXPECT_EQ(lines[0], "# R bound");
  EXPECT_EQ(lines[1], "4 " + ratiolab::shortest_text(expected.bound));
  // One progress line per value on standard error (not a terminal here),
  // after the heartbeats of a slow run.
  const auto err = lines_of(dat.err);
  // Guards err.back() below, which is undefined on an empty vector.
  ASSERT_FALSE(err.empty());
  // rfind with position 0 can match only at the start, so this asks whether the line begins with
  // the text. The same idiom is used for the other prefixes.
  EXPECT_EQ(err.back().rfind("bound 1/1: R=4 bound=", 0), 0u) << err.back();
  // Stops before the last line, checked above; with a single line there is nothing left to check.
  for (std::size_t i = 0; i + 1 < err.size(); ++i) {
    EXPECT_EQ(err[i].rfind("bound 0/1: running", 0), 0u) << err[i];
  }
  // With the families, at e: no tight separated strategy keeps e, the
  // optimizer takes bounds above it; the contiguous strategy is the best.
  const auto at_e = ratiolab_run(bound_args({"--r", "2.718281828459045", "-q"}));
  ASSERT_EQ(at_e.status, 0) << at_e.err;
  const auto e_lines = lines_of(at_e.out);
  ASSERT_EQ(e_lines.size(), 2u) << at_e.out;
  EXPECT_EQ(e_lines[0], "# R bound best_consistency best_family relative_gap");
  std::istringstream row(e_lines[1]);
  std::string r_text, bound_text, best_text, family, gap_text;
  row >> r_text >> bound_text >> best_text >> family >> gap_text;
  EXPECT_EQ(family, "contiguous");
  EXPECT_EQ(best_text, "2.71828");
  const double bound_at_e = std::strtod(bound_text.c_str(), nullptr);
  EXPECT_EQ(bound_at_e, ratiolab::consistency_lower_bound(std::numbers::e, coarse()).bound);
  // The gap is read back from printed text that may be rounded, as best_consistency is to 2.71828,
  // hence a tolerance here and none for the bound.
  EXPECT_NEAR(std::strtod(gap_text.c_str(), nullptr), (std::numbers::e - bound_at_e) / bound_at_e,
              1e-5);
}

TEST(BoundCommand, AGridInCsvTheSameWhateverTheWorkers) {
  // Only the number of workers varies between runs, so a difference in output can come from
  // nothing else on the command line.
  const auto with_jobs = [](const std::string& jobs) {
    return ratiolab_run(bound_args({"--from", "3", "--to", "5", "--step", "1", "--no-families",
                                    "--format", "csv", "-q", "--jobs", jobs}));
  };
  const auto one = with_jobs("1");
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.err, "");
  const auto rows = lines_of(one.out);
  ASSERT_EQ(rows.size(), 4u) << one.out;  // header, R = 3, 4, 5
  // The 32 characters end inside the fifth column's name, so the columns after it may change
  // without breaking this test.
  EXPECT_EQ(rows[0].substr(0, 32), "R,bound,solver_value,proof_gap,b");
  for (std::size_t i = 1; i < rows.size(); ++i) {
    // Row 0 is the header, so row 1 holds R = 3 and row 3 holds R = 5.
    const double R = 2.0 + static_cast<double>(i);
    // Starts after the first comma, at the bound; strtod stops by itself at the next comma.
    const double bound = std::strtod(rows[i].substr(rows[i].find(',') + 1).c_str(), nullptr);
    EXPECT_EQ(bound, ratiolab::consistency_lower_bound(R, coarse()).bound) << R;
  }
  for (const std::string jobs : {"2", "3"}) {
    const auto parallel = with_jobs(jobs);
    // Compares the whole text, so the order of the rows may not depend on which worker finishes
    // first.
    EXPECT_EQ(parallel.out, one.out) << "--jobs " << jobs;
    EXPECT_EQ(parallel.status, 0);
  }
}

TEST(BoundCommand, RefusesWhatItCannotComputeBeforeComputing) {
  struct Refusal {
    std::vector<std::string> args;
    std::string message;
  };
  // For front, --from and --to are exponents r with R = e^r: e^13.5 is about 729416, under the
  // limit of 1e6, so the range up to 14.1 is blamed on --to, while e^14, about 1202604, is already
  // over and is blamed on --from. Likewise 9e5 in steps of 1e5 passes 1e6 first at 1100000, and
  // 1.1 to 4.6 in steps of 1e-4 makes 35000 bounds.
  const std::vector<Refusal> cases = {
      {{"bound"}, "--r: is required"},
      {{"bound", "--r", "2"}, "--r: R = 2 lies below e (2.718281828459045)"},
      {{"bound", "--r", "2.7182818284590446"}, "--r: R = 2.7182818284590446 lies below e"},
      {{"bound", "--r", "inf"}, "--r: \"inf\" is not a finite number"},
      {{"bound", "--r", "1e20"}, "--r: R = 1e+20 lies above 1e+06: beyond, the bound"},
      {{"bound", "--r", "4", "--gap", "60"}, "--gap: the LP's first steps for R = 4, ln R + gap"},
      {{"front", "lp-bound", "--from", "13.5", "--to", "14.1"}, "--to: R = 1035091.0998635753 lies above"},
      {{"front", "lp-bound", "--from", "14", "--to", "14.1"}, "--from: R = 1202604.2841647768 lies above"},
      {{"front", "lp-bound", "--from", "1.1", "--to", "4.6", "--step", "1e-4"},
       "--step: holds more than 10000 bounds (an LP each), got 35000"},
      {{"bound", "--r", "4x"}, "--r: \"4x\" is not a number"},
      {{"bound", "--from", "2", "--to", "4"}, "--from: R = 2 lies below e"},
      {{"bound", "--from", "9e5", "--to", "2e6", "--step", "1e5"}, "--to: R = 1100000 lies above 1e+06"},
      {{"bound", "--from", "4", "--to", "3"}, "--to: must be at least --from (4), got 3"},
      {{"bound", "--from", "3", "--to", "4", "--step", "0"}, "--step: the step must be positive"},
      {{"bound", "--from", "3", "--to", "4", "--step", "1e-9"}, "--step: the step 1e-09 gives"},
      {{"bound", "--r", "4", "--from", "3"}, "--r: give --r or --from and --to, not both"},
      {{"bound", "--r", "4", "--cell", "0"}, "--cell: must be positive and finite, got 0"},
      {{"bound", "--r", "4", "--cell", "1e-4"},
       "--cell: the LP for R = 4 would have more than 4000 cells"},
      {{"bound", "--r", "4", "--cell", "0.005"},
       "would have 11384469 columns and 19063 rows over 3812 cells (at most 2000000 columns)"},
      {{"bound", "--r", "4", "--growth", "5"}, "--growth: must lie in [1, 4], got 5"},
      {{"bound", "--r", "4", "--below", "1000"}, "--below: must lie in (0, 300]"},
      {{"bound", "--r", "4", "--gap", "nan"}, "--gap: \"nan\" is not a finite number"},
      {{"bound", "--r", "4", "--rounds", "0"}, "--rounds: must lie in [1, 1000], got 0"},
      {{"bound", "--r", "4", "--k", "0"}, "--k: must be at least 1: 0 separated intervals leave no consistency"},
      {{"bound", "--r", "4", "--jobs", "0"}, "--jobs: must be at least 1, got 0"},
      {{"bound", "--r", "4", "--format", "xml"}, "--format: xml not in {dat,csv,json}"},
      {{"bound", "--r", "4", "-o", "/"}, "--output: \"/\" names a directory"},
      {{"front", "lp-bound", "--from", "0.5"}, "--from: must be at least 1, so that the first"},
      {{"front", "lp-bound", "--verify"}, "--verify: checks the points of the separated family"},
      {{"front", "lp-bound", "--cell", "1e-4"}, "--cell: the LP for R = 2.73"},
      {{"front", "lp-bound", "--growth", "0"}, "--growth: must lie in [1, 4], got 0"},
  };
  for (const auto& c : cases) {
    std::string context;
    for (const auto& a : c.args) context += a + " ";
    const auto result = ratiolab_run(c.args);
    EXPECT_EQ(result.status, 2) << context;
    EXPECT_EQ(result.out, "") << context;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << context << "\n" << result.err;
    // The first newline must be the last character, so the message is one finished line. The check
    // before it rules out an empty text, for which both sides would be npos.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << context << ": one line";
  }
}

// Families whose searches take long are announced first, under --quiet too.
TEST(BoundCommand, ALongRunOfTheFamiliesAnnouncesItsCostFirst) {
  ratiolab::testing::SpawnOptions until_announced;
  // The first complete line on standard error triggers the kill, so the test never waits for the
  // search at k = 1000.
  until_announced.send_when_stderr_holds = "\n";
  until_announced.signal_to_send = SIGKILL;
  const auto run = ratiolab::testing::spawn_program(
      RATIOLAB_PROGRAM, bound_args({"--r", "4", "--k", "1000", "-q"}), until_announced);
  // Ending by this signal shows that the program was still running when its announcement arrived.
  EXPECT_EQ(run.signal, SIGKILL) << run.err;
  EXPECT_EQ(run.err.rfind("bound: this run may take up to about ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("separated at k = 1000 and optimized at 12 bids; the LPs come on top"),
            std::string::npos)
      << run.err;
}

// Supplies dir_, where the plot is written.
class BoundFigure : public ratiolab::testing::ScratchTest {};

// front lp-bound: the proven bounds at R = e^r of the separated grid, with
// the same settings as bound, drawn beside the other families.
TEST_F(BoundFigure, FrontLpBoundIsTheBoundOnTheSeparatedGrid) {
  // From 1.2 to 1.25 in steps of 0.1 the grid holds only r = 1.2, as 1.3 lies past the end, so a
  // single lp-bound row is expected.
  std::vector<std::string> args = {"front",      "lp-bound",
                                   "contiguous", "--from",
                                   "1.2",        "--to",
                                   "1.25",       "--step",
                                   "0.1",        "-q",
                                   "--format",   "csv",
                                   "--plot",     (dir_ / "front.svg").string()};
  // The same settings as coarse(), which the expected bound below is computed with.
  args.insert(args.end(), kCoarse.begin(), kCoarse.end());
  const auto run = ratiolab_run(args);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = lines_of(run.out);
  ASSERT_GE(rows.size(), 2u);
  ASSERT_EQ(rows[1].rfind("lp-bound,", 0), 0u) << rows[1];
  // Skips the nine characters of "lp-bound,", leaving R and the bound as the first two fields.
  std::istringstream fields(rows[1].substr(9));
  std::string R_text, bound_text;
  std::getline(fields, R_text, ',');
  std::getline(fields, bound_text, ',');
  const double R = std::exp(1.2);
  EXPECT_EQ(std::strtod(R_text.c_str(), nullptr), R);
  EXPECT_EQ(std::strtod(bound_text.c_str(), nullptr),
            ratiolab::consistency_lower_bound(R, coarse()).bound);
  // The header, the one lp-bound row, then every contiguous point. Their number follows from the
  // step 0.1 and the 10 given here, not from --from and --to.
  ASSERT_EQ(rows.size(), 2 + ratiolab::contiguous_pareto(10, 0.1).points.size());
  EXPECT_EQ(rows[2].rfind("contiguous,", 0), 0u);
  // Read only after the program has ended, when the figure is complete.
  std::ifstream svg(dir_ / "front.svg");
  const std::string figure{std::istreambuf_iterator<char>(svg), std::istreambuf_iterator<char>()};
  EXPECT_NE(figure.find("<title>proven lower bound (LP)</title>"), std::string::npos);
  EXPECT_NE(figure.find("<title>contiguous</title>"), std::string::npos);
}

}  // namespace
