/*
 * Runs the ratiolab program as a child process, the way a user would, and checks its exit status,
 * standard output, standard error and the files it writes. Expected numbers mostly come from
 * calling the ratiolab library in this process with the same settings, so a test holds only while
 * its command line and its library call agree. Text output is compared through the stream's usual
 * rounding, csv and json as full doubles. Failures are held to a scheme: status 2 for input
 * refused before computing, 1 when the computation finds no answer, 3 when the plot cannot be
 * drawn. Tests that write files work in a scratch directory and also check which entries are left
 * there.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ratiolab/bidding_functions.hpp"
#include "ratiolab/closed_forms.hpp"
#include "ratiolab/lambert_w.hpp"
#include "ratiolab/pareto.hpp"
#include "ratiolab/plot.hpp"
#include "ratiolab/ratio_profile.hpp"
#include "ratiolab/sequence.hpp"
#include "numerics/number_text.hpp"
#include "ratiolab/smooth_sequence.hpp"
#include "ratiolab/strategy_file.hpp"
#include "support/closed_form_cases.hpp"
#include "support/run_program.hpp"
#include "support/scratch_test.hpp"
#include "support/spawn_program.hpp"

namespace {

namespace fs = std::filesystem;
using ratiolab::testing::ProgramResult;
using ratiolab::testing::run_program;

// Numbers in csv and json must read back as the very doubles computed.
constexpr double kExact = 0;

// The program's path is the macro RATIOLAB_PROGRAM, which must be defined when this is compiled.
// With no input given, the empty string is passed as standard input.
ProgramResult ratiolab_run(const std::vector<std::string>& args, const std::string& input = "",
                           const std::string& directory = "") {
  return run_program(RATIOLAB_PROGRAM, args, input, directory);
}

// Binary mode keeps the bytes as they are on disk, so files can be compared byte for byte. A file
// that cannot be opened reads as an empty string and raises no failure here.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The whole text must be a number: strtod leaves end at the first character it did not use, which
// has to be the terminator. "3x" fails the check, while an empty field passes and counts as 0.
double number(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  EXPECT_EQ(*end, '\0') << text;
  return value;
}

// Splits at every comma and knows no quoting, which is enough for names and numbers without
// commas. Empty fields are kept: "bounds,0,3," gives four fields, the last one empty. Empty text
// gives no rows, so callers check the row count before indexing.
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos;
         start = comma + 1) {
      fields.push_back(line.substr(start, comma - start));
    }
    // What follows the last comma, or the whole line if it has none. It is added even when empty,
    // so the number of fields is the number of commas plus one.
    fields.push_back(line.substr(start));
    rows.push_back(fields);
  }
  return rows;
}

// Formats a value with a stream's default settings, six significant digits for a double: e comes
// out as 2.71828. The program's text output is expected to round the same way, so the two can be
// compared as strings.
template <typename T>
std::string printed(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Checks a refusal or failure: the given status, no data on standard output, and the fragment
// somewhere in a single line on standard error. The context is shown when a check fails, to tell
// apart the entries of a table.
void expect_one_error_line(const ProgramResult& result, int status, const std::string& fragment,
                           const std::string& context) {
  EXPECT_EQ(result.status, status) << context;
  EXPECT_EQ(result.out, "") << context;
  EXPECT_NE(result.err.find(fragment), std::string::npos) << context << "\nstderr: " << result.err;
  // The first newline must also be the last character. Empty text would pass this line alone,
  // since find returns npos and 0 - 1 wraps round to the same value; it is the search for a
  // nonempty fragment that rejects it.
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << context << ": one line\n"
                                                          << result.err;
}

// A scratch directory per test, removed afterwards.
class ProgramFiles : public ratiolab::testing::ScratchTest {};

// A strategy of point bids at 0, 1, 2 and 3, with a comment and a blank line.
constexpr const char* kPointBids = "# point bids\n0\n1 1\n\n[ 2 - 2 ]\n3  # last\n";

// The strategy of kPointBids built through the library, as the source of expected values. The two
// must be changed together: "1 1" and "[ 2 - 2 ]" in the text are the points 1 and 2 here.
ratiolab::Sequence point_bids() {
  ratiolab::Sequence s;
  for (double x : {0.0, 1.0, 2.0, 3.0}) s.add_interval(ratiolab::Interval(x));
  return s;
}

// A first word that begins with a number selects this calculation, and the words after it change
// nothing. The lines are compared whole, so the six digits shown and the spelling "inf" are part
// of what is fixed.
TEST(Program, PrintsTheUniformSeparatedResultLine) {
  struct EntryCase {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<EntryCase> cases = {
      {{"2"}, "l=0.5 h=0.546175 R=3.45327\n"},           // the tolerance ends the search
      {{"0.5"}, "l=4.77995e-09 h=100000 R=inf\n"},       // +inf everywhere: ties walk to 0
      {{"2", "7"}, "l=0.5 h=0.546175 R=3.45327\n"},      // further arguments are ignored
      {{"  2abc"}, "l=0.5 h=0.546175 R=3.45327\n"},      // strtod: numeric prefix only
      {{"-1"}, "l=4.58953e-09 h=-0.693147 R=-0.5\n"},    // negative numbers go through unchanged
      {{"2", "front"}, "l=0.5 h=0.546175 R=3.45327\n"},  // only the first argument chooses
  };
  for (const auto& c : cases) {
    const auto result = ratiolab_run(c.args);
    EXPECT_EQ(result.out, c.out) << c.args.front();
    EXPECT_EQ(result.err, "") << c.args.front();
    EXPECT_EQ(result.status, 0) << c.args.front();
  }
}

// A first word in which strtod reads no number is a mistyped command, not
// the entry with C = 0 (which printed "R=-nan" with status 0).
TEST(Program, AFirstWordWithNoNumberIsRefusedWithTheCommands) {
  // In each of these strtod converts nothing: "." and "e" have no digit, "-x" has only a sign and
  // "" has no characters. "inf" and "nan" would not belong here, because strtod reads them as
  // numbers.
  for (const std::string word : {"bogus", "abc", "--step", "", "-x", ".", "e"}) {
    const auto result = ratiolab_run({word, "--r", "3"});
    expect_one_error_line(result, 2,
                          "ratiolab: \"" + word +
                              "\" is not a command (one of front, eval, build, calc, optimize, "
                              "bound) nor a number C",
                          "'" + word + "'");
  }
}

TEST(Program, WithoutArgumentPrintsUsageOnStandardErrorAndExits2) {
  const auto result = ratiolab_run({});
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("usage: ratiolab"), std::string::npos);
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line";
  EXPECT_EQ(result.status, 2);
}

TEST(Program, HelpAndVersionGoToStandardOutput) {
  const auto version = ratiolab_run({"--version"});
  EXPECT_EQ(version.out, "ratiolab 0.1.0\n");
  EXPECT_EQ(version.status, 0);

  const auto help = ratiolab_run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* word : {"front", "eval", "build", "calc"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  // Help may be asked for right after the subcommand or after a further word such as tight or
  // ybot. In both cases the usage line must name the subcommand, which is the first word of each
  // entry.
  const std::vector<std::vector<std::string>> subcommand_helps = {{"front", "--help"},
                                                                  {"eval", "-h"},
                                                                  {"build", "tight", "--help"},
                                                                  {"calc", "ybot", "--help"}};
  for (const auto& args : subcommand_helps) {
    const auto result = ratiolab_run(args);
    EXPECT_EQ(result.status, 0) << args.front();
    EXPECT_NE(result.out.find("Usage: ratiolab " + args.front()), std::string::npos) << result.out;
  }
}

// Every refusal: status 2, nothing on standard output, one line on standard
// error naming the option and the reason, before any computation.
TEST(Program, RefusedInputsNameTheOptionAndExit2) {
  // One command line and a fragment of the message expected for it. An empty message turns the
  // meaning round: the command line must be accepted.
  struct Refusal {
    std::vector<std::string> args;
    std::string message;
  };
  // Several entries sit right at a limit. 2.7182818284590446 is the next double below e and is
  // refused, while e itself passes; 1e999 is beyond the range of a double, and so is e^800, as
  // doubles end near e^709.78; 4.9e-324 is the smallest positive double, so it passes a test for
  // being positive and must be caught by the lower limit on the width.
  const std::vector<Refusal> cases = {
      {{"front"}, "FAMILY is required"},
      {{"front", "pareto"}, "FAMILY: pareto not in"},
      {{"front", "contiguous", "--step", "3x"}, "--step: \"3x\" is not a number"},
      {{"front", "contiguous", "--step", ""}, "--step: a number is required"},
      {{"front", "contiguous", "--step", "nan"}, "--step: \"nan\" is not a finite number"},
      {{"front", "contiguous", "--step", "1e999"}, "--step: \"1e999\" is too large"},
      {{"front", "contiguous", "--step", " 1"}, "--step: \" 1\" is not a number"},
      {{"front", "contiguous", "--step", "0"}, "--step: the step must be positive"},
      {{"front", "contiguous", "--step", "-0.1"}, "--step: the step must be positive"},
      {{"front", "contiguous", "--step", "1e-300"}, "--step: the step 1e-300 gives more than"},
      {{"front", "contiguous", "--limit", "2.7"}, "--limit: the largest robustness must be at"},
      {{"front", "uniform-separated", "--step", "1e-17"}, "--step: the step 1e-17 gives more"},
      {{"front", "separated", "--k", "-1"}, "--k: the number of separated intervals"},
      {{"front", "separated", "--k", "1.5"}, "--k: \"1.5\" is not a whole number"},
      {{"front", "separated", "--sweeps", "99999999999"}, "--sweeps: \"99999999999\" is too"},
      {{"front", "separated", "--from", "0.9"}, "--from: must be at least 1, so that the first"},
      {{"front", "separated", "--to", "1.005"}, "--to: must be above the grid's start (1.005)"},
      {{"front", "separated", "--to", "800"}, "--to: the robustness bound e^r overflows"},
      {{"front", "separated", "--precision", "5"}, "--precision: must lie in (0, 5)"},
      {{"front", "separated", "--value-eps", "0"}, "--value-eps: must be positive"},
      {{"front", "separated", "--width-eps", "-1"}, "--width-eps: must be positive"},
      {{"front", "separated", "--width-eps", "1e-320"}, "--width-eps: must be above 8.88178"},
      {{"front", "separated", "--width-eps", "4.9e-324"}, "--width-eps: must be above"},
      {{"front", "separated", "--width-eps", "2.2e-308"}, "--width-eps: must be above"},
      {{"front", "separated", "--jobs", "0"}, "--jobs: must be at least 1, got 0"},
      {{"front", "separated", "--jobs", "two"}, "--jobs: \"two\" is not a whole number"},
      {{"front", "contiguous", "--format", "xml"}, "--format: xml not in {dat,csv,json}"},
      {{"front", "contiguous", "--plot", "fronts.jpg"}, "--plot: \"fronts.jpg\" does not end in"},
      {{"front", "contiguous", "--bogus"}, "not expected: --bogus"},
      {{"front", "contiguous", "-o", "/"}, "--output: \"/\" names a directory"},
      {{"eval"}, "FILE is required"},
      {{"eval", "/nonexistent/strategy.txt"}, "FILE: cannot read \"/nonexistent/strategy.txt\""},
      {{"eval", "-", "--at", "3.5"}, "--at: 3.5 lies outside the strategy's targets [0, 3]"},
      {{"eval", "-", "--robustness", "2:1"}, "--robustness: the range \"2:1\" ends before"},
      {{"eval", "-", "--consistency", "1"}, "--consistency: \"1\" is not a range A:B"},
      {{"eval", "-", "--consistency", "-1:1"}, "--consistency: -1 lies outside the strategy's"},
      {{"eval", "-", "--eps", "0"}, "--eps: must be positive"},
      {{"eval", "-", "--from", "2", "--to", "1"}, "--to: must not lie below the curve's start (2)"},
      {{"eval", "-", "--step", "0"}, "--step: the step must be positive"},
      {{"build", "smooth"}, "--r is required"},
      {{"build", "smooth", "--r", "2.718281828459045"}, ""},  // e itself is accepted
      {{"build", "smooth", "--r", "2.7182818284590446"}, "--r: the robustness bound must be at"},
      {{"build", "smooth", "--r", "3", "--eps", "0"}, "--eps: must be positive"},
      {{"build", "separated", "--r", "3", "--params", "1"}, "--params: needs at least a and b"},
      {{"build", "separated", "--r", "3", "--params", "1,-0.5"}, "--params: widths and gaps must"},
      {{"build", "separated", "--r", "3", "--params", "1,0.5,1"}, "--gaps: needs one gap per"},
      {{"build", "separated", "--r", "3", "--params", "1,0.5,x"}, "--params: \"x\" is not a"},
      {{"build", "tight", "--r", "3", "--params", "1,0.5", "--eps", "-1"}, "--eps: must be"},
      {{"calc", "ybot", "2"}, "ybot: R = 2 lies outside the finite robustness bounds R >= e"},
      {{"calc", "lambert-w", "-0.5"}, "lambert-w: x = -0.5 lies outside the domain of branch 0"},
      {{"calc", "lambert-w", "1", "--branch", "1"}, "--branch: 1 not in {0,-1}"},
      {{"calc", "expansion", "nan"}, "expansion x: \"nan\" is not a finite number"},
      {{"build", "tight", "--r", "4", "--params", "1e308,1e308,1e308"},
       "--params: the strategy's positions overflow"},
      {{"calc", "ybot"}, "R is required"},
      {{"calc", "gamma", "1"}, "NAME: \"gamma\" is not one of lambert-w, ybot, ytop,"},
      {{"calc"}, "NAME: is required: one of lambert-w,"},
      {{"calc", "ybot", "3", "4"}, "ybot: the argument \"4\" was not expected"},
      {{"build", "loose", "--r", "3"}, "FAMILY: \"loose\" is not one of smooth, separated, tight"},
  };
  for (const auto& c : cases) {
    std::string context;
    for (const auto& a : c.args) context += a + " ";
    // The strategy is there for the cases with "eval -", which must read it before they can judge
    // a target: 3.5 and -1 are refused because the bids cover [0, 3].
    const auto result = ratiolab_run(c.args, kPointBids);
    if (c.message.empty()) {
      EXPECT_EQ(result.status, 0) << context << result.err;
      continue;
    }
    expect_one_error_line(result, 2, c.message, context);
    // rfind with position 0 can only match at the very start, so this asks whether the line begins
    // with the program's name and the subcommand.
    EXPECT_EQ(result.err.rfind("ratiolab " + c.args.front() + ": ", 0), 0u) << result.err;
  }
}

TEST(Program, StrategyFileErrorsNameTheFileAndLine) {
  struct BadFile {
    std::string text;
    std::string message;
  };
  const std::vector<BadFile> cases = {
      {"0\n1 2 3\n", "standard input:2: expected \"lower upper\", one number or"},
      {"0\n[ 1 - 2\n", "standard input:2: expected"},
      {"0\n[ 1 2 ]\n", "standard input:2: expected"},
      {"0\n1x\n", "standard input:2: \"1x\" is not a number"},
      {"# c\n0 1\n3 2\n", "standard input:3: the lower end 3 is above the upper end 2"},
      {"0 2\n\n1 3\n", "standard input:3: the interval starts at 1, before the previous one ends"},
      {"0 nan\n", "standard input:1: \"nan\" is not a finite number"},
      {"# only one\n0 1\n", "standard input: a strategy needs at least two intervals, found 1"},
      {"", "standard input: a strategy needs at least two intervals, found 0"},
  };
  for (const auto& c : cases) {
    expect_one_error_line(ratiolab_run({"eval", "-"}, c.text), 2, c.message, c.text);
  }
}

TEST_F(ProgramFiles, StrategyFileErrorsNameTheFilePath) {
  const fs::path file = dir_ / "bad strategy.txt";
  std::ofstream(file) << "0\n1\n0.5\n";
  expect_one_error_line(ratiolab_run({"eval", file.string()}), 2,
                        file.string() + ":3: the interval starts at 0.5", file.string());
}

// Options that may be repeated are answered once per use, in the order given, and grouped by kind:
// bounds, ratios, robustness, consistency. Ranges are accepted both as a separate word and joined
// with "=".
TEST(Program, EvalPrintsBoundsRatiosAndExtremes) {
  ratiolab::Sequence s = point_bids();
  const ratiolab::RatioProfile profile(s);
  const auto result = ratiolab_run({"eval", "-", "--at", "0.5", "--at", "3", "--robustness", "0:1",
                                    "--consistency", "0.5:1", "--consistency=1.5:2"},
                                   kPointBids);
  // The exact extremes, where they are reached and how.
  const std::string expected =
      "bounds 0 3\nratio 0.5 " + printed(s.compute_ratio(0.5)) + "\nratio 3 " +
      printed(s.compute_ratio(3)) + "\nrobustness 0 1 " + printed(profile.sup(0, 1).value) +
      " at 0 approached\nconsistency 0.5 1 " + printed(profile.inf(0.5, 1).value) +
      " at 1 attained\nconsistency 1.5 2 " + printed(profile.inf(1.5, 2).value) +
      " at 2 attained\n";
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

// The same request is made in the three formats. The dat output is compared as rounded text,
// whereas csv and json must give back the library's doubles without loss.
TEST(Program, EvalCurveInEveryFormatReadsBackTheLibraryValues) {
  ratiolab::Sequence s = point_bids();
  // The arguments are step, start and end, in that order; they repeat --step 0.25, --from 0.5 and
  // --to 2 below.
  const ratiolab::Plot curve = s.generate_ratio(0.25, 0.5, 2);
  const double at = s.compute_ratio(1.5);
  const std::vector<std::string> args = {"eval", "-",      "--at", "1.5",  "--curve", "--step",
                                         "0.25", "--from", "0.5",  "--to", "2"};

  auto dat_args = args;
  const auto dat = ratiolab_run(dat_args, kPointBids);
  // The first newline ends the ratio line and the other two leave two blank lines, which is how
  // gnuplot tells one data set from the next in a file.
  EXPECT_EQ(dat.out, "bounds 0 3\nratio 1.5 " + printed(at) + "\n\n\n# curve\n" + printed(curve));

  auto csv_args = args;
  csv_args.insert(csv_args.end(), {"--format", "csv"});
  const auto rows = csv_rows(ratiolab_run(csv_args, kPointBids).out);
  // Three rows come before the curve: the header, the bounds and the one ratio asked for with
  // --at. Each curve point then has a row of its own, with the target in the "from" column and the
  // ratio in the "value" column.
  ASSERT_EQ(rows.size(), 3 + curve.points.size());
  EXPECT_EQ(rows[0], (std::vector<std::string>{"quantity", "from", "to", "value"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"bounds", "0", "3", ""}));
  EXPECT_EQ(rows[2][0], "ratio");
  // EXPECT_DOUBLE_EQ lets two values differ by a few units in the last place. Taking the
  // difference and comparing it with 0 removes that slack for ratios of ordinary size, since
  // around 0 those units are vanishingly small.
  EXPECT_DOUBLE_EQ(number(rows[2][3]) - at, kExact);
  for (std::size_t i = 0; i < curve.points.size(); ++i) {
    EXPECT_EQ(rows[3 + i][0], "curve");
    EXPECT_EQ(number(rows[3 + i][1]), curve.points[i].first);
    EXPECT_EQ(number(rows[3 + i][3]), curve.points[i].second);
  }

  auto json_args = args;
  json_args.insert(json_args.end(), {"--format", "json"});
  const auto json = nlohmann::json::parse(ratiolab_run(json_args, kPointBids).out);
  EXPECT_EQ(json["bounds"], nlohmann::json::array({0.0, 3.0}));
  EXPECT_EQ(json["ratios"][0]["ratio"].get<double>(), at);
  ASSERT_EQ(json["curve"]["target"].size(), curve.points.size());
  // The json curve is two arrays read side by side: entry i of "target" belongs to entry i of
  // "ratio".
  for (std::size_t i = 0; i < curve.points.size(); ++i) {
    EXPECT_EQ(json["curve"]["target"][i].get<double>(), curve.points[i].first);
    EXPECT_EQ(json["curve"]["ratio"][i].get<double>(), curve.points[i].second);
  }
}

// A family named twice is written once, at its first place in the list: deterministic comes before
// contiguous and is not repeated after it.
TEST(Program, FrontDatHoldsOneCommentedBlockPerFamily) {
  const double limit = 6;
  const double step = 0.5;
  const auto result = ratiolab_run(
      {"front", "deterministic", "contiguous", "deterministic", "--limit", "6", "--step", "0.5"});
  // deterministic_pareto takes its end as the logarithm of the limit over 4, the robustness where
  // that front starts: limit 6 becomes ln(1.5), about 0.405, and limit 4 would become 0.
  // contiguous_pareto takes the limit itself.
  EXPECT_EQ(result.out, "# deterministic\n" +
                            printed(ratiolab::deterministic_pareto(std::log(limit / 4), step)) +
                            "\n\n# contiguous\n" +
                            printed(ratiolab::contiguous_pareto(limit, step)));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

TEST(Program, FrontCsvAndJsonReadBackTheSameDoubles) {
  // The families stand in the order of the command line, because the csv check walks through the
  // rows in this order. The bound 10 is the limit in force when --limit is not given.
  const std::vector<std::pair<std::string, ratiolab::Plot>> expected = {
      {"lower-bound", ratiolab::stochastic_lower_bound(10, 0.25)},
      {"uniform-separated", [] {
         // A stream without a buffer starts in a failed state and discards whatever is written to
         // it, so the library's own output does not mix with the test's.
         std::ostream silent(nullptr);
         return ratiolab::uniform_separated_pareto(0.25, silent);
       }()}};
  const std::vector<std::string> args = {"front", "lower-bound", "uniform-separated", "--step",
                                         "0.25"};
  auto csv_args = args;
  csv_args.insert(csv_args.end(), {"--format", "csv"});
  const auto csv = ratiolab_run(csv_args);
  EXPECT_EQ(csv.err, "");
  const auto rows = csv_rows(csv.out);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], (std::vector<std::string>{"family", "robustness", "consistency"}));
  // One counter runs on over both families, starting after the header. A missing row stops the
  // test at the assertion in the loop, and a surplus row shows in the comparison after it.
  std::size_t row = 1;
  for (const auto& [family, plot] : expected) {
    for (const auto& [x, y] : plot.points) {
      ASSERT_LT(row, rows.size());
      EXPECT_EQ(rows[row][0], family);
      EXPECT_EQ(number(rows[row][1]), x);
      EXPECT_EQ(number(rows[row][2]), y);
      ++row;
    }
  }
  EXPECT_EQ(row, rows.size());

  auto json_args = args;
  json_args.insert(json_args.end(), {"--format", "json"});
  const auto json = nlohmann::json::parse(ratiolab_run(json_args).out);
  ASSERT_EQ(json.size(), expected.size());
  for (const auto& [family, plot] : expected) {
    // Families are looked up by name here, so their order in the json does not matter; at throws
    // if one is absent.
    const auto& front = json.at(family);
    ASSERT_EQ(front["robustness"].size(), plot.points.size()) << family;
    for (std::size_t i = 0; i < plot.points.size(); ++i) {
      EXPECT_EQ(front["robustness"][i].get<double>(), plot.points[i].first);
      EXPECT_EQ(front["consistency"][i].get<double>(), plot.points[i].second);
    }
  }
}

// Small settings: the separated family runs a coordinate search per value.
// The first, R = e, finds no strategy within its bound: it is marked failed,
// and the run fails once the data is written.
const std::vector<std::string> kSmallSeparated = {
    "front",       "separated", "--from",      "1",    "--to",        "1.25",
    "--step",      "0.1",       "--k",         "1",    "--sweeps",    "1",
    "--precision", "0.01",      "--width-eps", "0.01", "--value-eps", "0.001"};
// The complete message with its final newline, since tests compare it with the whole of standard
// error or with its end. Its "1 of 3" follows from the grid r = 1, 1.1, 1.2 above and must change
// along with it.
const std::string kSmallSeparatedFailure =
    "ratiolab front: separated: no parameters tried gave a strategy within the bound at 1 of 3 "
    "values (log_R = 1): they are marked failed in the data\n";

// Data goes to standard output and progress to standard error. The data is complete although the
// status is 1, so a caller can use the values that succeeded.
TEST(Program, SeparatedFrontReportsProgressAndParameters) {
  auto args = kSmallSeparated;
  args.insert(args.end(), {"--format", "csv"});
  const auto result = ratiolab_run(args);
  ASSERT_EQ(result.status, 1) << result.err;
  const auto rows = csv_rows(result.out);
  ASSERT_EQ(rows.size(), 4u);  // header, then r = 1, 1.1, 1.2
  // With Arb, how far each point's gaps were narrowed to hold it to R.
  const bool tightened = rows[0].back() == "tightened";
  std::vector<std::string> header = {"family", "robustness", "consistency", "a", "b", "u1"};
  if (tightened) header.push_back("tightened");
  EXPECT_EQ(rows[0], header);
  // R = e: nothing but its bound and the mark.
  std::vector<std::string> failed = {"separated", "2.718281828459045", "failed", "", "", ""};
  if (tightened) failed.push_back("");
  EXPECT_EQ(rows[1], failed);
  // r is built up by adding the step, as rounding counts in an exact comparison: 1.1 + 0.1 gives
  // 1.2000000000000002 and not 1.2, and the exponential of each is another bound.
  double r = 1.1;
  for (std::size_t i = 2; i < rows.size(); ++i, r = r + 0.1) {
    std::ostream silent(nullptr);
    // The settings of kSmallSeparated once more: one interval, one sweep, 0.01 for the precision
    // and the width, 0.001 for the value. A change to one has to be made in the other, or the
    // doubles below no longer match.
    const auto [parameters, consistency] =
        ratiolab::separated_consistency(std::exp(r), 1, 1, 0.01, 0.001, 0.01, silent);
    EXPECT_EQ(number(rows[i][1]), std::exp(r));
    // The search's own, where its strategy kept to R.
    if (!tightened || number(rows[i].back()) == 0) {
      EXPECT_EQ(number(rows[i][2]), consistency);
    }
    // Family, robustness and consistency come first, then the parameters, then the narrowing if
    // there is such a column.
    ASSERT_EQ(rows[i].size(), 3 + parameters.size() + (tightened ? 1 : 0));
    for (std::size_t j = 0; j < parameters.size(); ++j) {
      EXPECT_EQ(number(rows[i][3 + j]), parameters[j]);
    }
  }
  // Standard error is not a terminal here: one plain line per value.
  std::istringstream lines(result.err);
  std::string line;
  // The count before "/3" rises with each line, whichever value has just finished. Times vary from
  // run to run, so only the words around them are checked.
  for (int done = 1; done <= 3; ++done) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line.rfind("separated " + std::to_string(done) + "/3: R=", 0), 0u) << line;
    EXPECT_NE(line.find(" consistency="), std::string::npos) << line;
    EXPECT_NE(line.find("(elapsed "), std::string::npos) << line;
    EXPECT_NE(line.find(" left)"), std::string::npos) << line;
    // The failed value is recognised by its bound and not by its position, because lines appear in
    // the order in which values finish.
    if (line.find("R=2.71828 ") != std::string::npos) {
      EXPECT_NE(line.find(" consistency=failed "), std::string::npos) << line;
    }
  }
  ASSERT_TRUE(std::getline(lines, line));
  // getline drops the newline, which is put back for the comparison. The failure must come after
  // the last progress line, with nothing following it.
  EXPECT_EQ(line + "\n", kSmallSeparatedFailure);
  EXPECT_FALSE(std::getline(lines, line)) << line;

  auto quiet = kSmallSeparated;
  quiet.push_back("--quiet");
  const auto silent_run = ratiolab_run(quiet);
  EXPECT_EQ(silent_run.err, kSmallSeparatedFailure) << "the failure, not the progress";
  EXPECT_EQ(silent_run.status, 1);

  auto verbose = kSmallSeparated;
  verbose.push_back("--verbose");
  const auto loud = ratiolab_run(verbose);
  EXPECT_NE(loud.err.find("   from "), std::string::npos) << "the search's own lines";
  EXPECT_NE(loud.err.find("went from "), std::string::npos);
  EXPECT_EQ(loud.out, silent_run.out) << "progress never reaches standard output";
}

// A value whose search found no strategy within its bound (R = e) is marked
// failed in every format, with nothing else of it: no parameters, no
// narrowing, no check (verify has nothing to rebuild and adds no failure of
// its own); the other values are written as ever and the run fails.
TEST(Program, AFailedValueIsMarkedInEveryFormatAndFailsTheRun) {
  // A step of 0.05 from 1 with the end at 1.1 gives two values, r = 1 and 1.05. Their bounds are e
  // and e^1.05, the 2.71828 and 2.85765 looked for in the dat output; only the first one fails.
  const std::vector<std::string> args = {"front", "separated", "--from", "1",  "--to",
                                         "1.1",   "--step",    "0.05",   "--k", "1",
                                         "--sweeps", "1",      "-q",     "--verify"};
  const std::string failure =
      "ratiolab front: separated: no parameters tried gave a strategy within the bound at 1 of 2 "
      "values (log_R = 1): they are marked failed in the data\n";
  // Runs the command in one format, checks the status and the message that must not depend on the
  // format, and returns the data for the checks that do.
  const auto run = [&](const std::string& format) {
    auto words = args;
    words.insert(words.end(), {"--format", format});
    const auto result = ratiolab_run(words);
    EXPECT_EQ(result.status, 1) << format;
    EXPECT_EQ(result.err, failure) << format;
    return result.out;
  };
  const std::string dat = run("dat");
  EXPECT_EQ(dat.rfind("# separated\n2.71828 failed\n2.85765 ", 0), 0u) << dat;

  const auto rows = csv_rows(run("csv"));
  ASSERT_EQ(rows.size(), 3u);
  // A failed row keeps the full number of fields, with the unused ones empty, so that columns stay
  // aligned for a reader of the csv.
  ASSERT_EQ(rows[1].size(), rows[0].size());
  EXPECT_EQ(rows[1][1], "2.718281828459045");
  EXPECT_EQ(rows[1][2], "failed");
  // Going over the columns by position covers the ones added by --verify and the one for
  // narrowing, if present. All of them are empty for the failed value and filled for the other
  // one.
  for (std::size_t j = 3; j < rows[1].size(); ++j) EXPECT_EQ(rows[1][j], "") << rows[0][j];
  for (std::size_t j = 2; j < rows[2].size(); ++j) EXPECT_NE(rows[2][j], "") << rows[0][j];

  // In json the arrays run parallel, with index 0 for the failed value and 1 for the other. The
  // failed value still takes its place in each array, as "failed", an empty array or null, so an
  // index means the same value throughout.
  const auto front = nlohmann::json::parse(run("json"))["separated"];
  EXPECT_EQ(front["consistency"][0], "failed");
  EXPECT_EQ(front["parameters"][0], nlohmann::json::array());
  for (const char* check : {"exact_robustness", "exact_consistency"}) {
    EXPECT_TRUE(front[check][0].is_null()) << check;
    EXPECT_TRUE(front[check][1].is_number()) << check;
  }
  if (front.contains("tightened")) {
    EXPECT_TRUE(front["tightened"][0].is_null());
  }
}

// A run estimated to take long says so on standard error before it starts,
// also under --quiet; a short one does not.
TEST(Program, ALongSeparatedRunAnnouncesItsCostFirst) {
  ratiolab::testing::SpawnOptions until_announced;
  until_announced.send_when_stderr_holds = "\n";
  until_announced.signal_to_send = SIGKILL;
  const auto long_run = ratiolab::testing::spawn_program(
      RATIOLAB_PROGRAM, {"front", "separated", "--k", "400", "--jobs", "2", "-q", "-o", "-"},
      until_announced);
  // Ending by the signal shows that the program was still at work when the line appeared. Had it
  // finished or refused its arguments, there would be a status and no signal.
  EXPECT_EQ(long_run.signal, SIGKILL) << long_run.err;
  EXPECT_EQ(long_run.err.rfind("separated: this run may take up to about ", 0), 0u)
      << long_run.err;
  EXPECT_NE(long_run.err.find(" on 2 workers (27 values x up to 10 sweeps at k = 400: at most "),
            std::string::npos)
      << long_run.err;
  // Beside the optimized family, the estimate is of the separated values alone.
  const auto beside = ratiolab::testing::spawn_program(
      RATIOLAB_PROGRAM,
      {"front", "optimized", "separated", "--k", "400", "--jobs", "2", "-q", "-o", "-"},
      until_announced);
  EXPECT_NE(beside.err.find(" on 2 workers (27 values x up to 10 sweeps at k = 400: at most "),
            std::string::npos)
      << beside.err;
  const auto short_run = ratiolab_run({"front", "separated", "--k", "1", "-q"});
  EXPECT_EQ(short_run.status, 0);
  EXPECT_EQ(short_run.err, "");
}

// The optimizer's searches too, in front optimized and optimize, under --quiet.
TEST(Program, ALongOptimizedRunAnnouncesItsCostFirst) {
  ratiolab::testing::SpawnOptions until_announced;
  until_announced.send_when_stderr_holds = "\n";
  until_announced.signal_to_send = SIGKILL;
  const auto front = ratiolab::testing::spawn_program(
      RATIOLAB_PROGRAM,
      {"front", "optimized", "--bids", "64", "--starts", "100000", "--jobs", "2", "-q", "-o", "-"},
      until_announced);
  EXPECT_EQ(front.signal, SIGKILL) << front.err;
  EXPECT_EQ(front.err.rfind("optimized: this run may take up to about ", 0), 0u) << front.err;
  EXPECT_NE(front.err.find(" on 2 workers (27 values x a search of 64 bids with 100000 random "),
            std::string::npos)
      << front.err;
  const auto one = ratiolab::testing::spawn_program(
      RATIOLAB_PROGRAM, {"optimize", "--r", "4", "--bids", "64", "--starts", "1000", "-q"},
      until_announced);
  EXPECT_EQ(one.signal, SIGKILL) << one.err;
  EXPECT_EQ(one.err.rfind("optimize: this run may take up to about ", 0), 0u) << one.err;
}

// The file is opened once: a FIFO whose writer has written and gone is read
// to its end (a second open would wait for a writer forever). The writer
// goes as soon as the program opens: a program that opened twice would hang
// in some of the attempts.
TEST_F(ProgramFiles, EvalReadsAFifoOnce) {
  const fs::path fifo = dir_ / "strategy.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string text = kPointBids;
  for (int attempt = 0; attempt < 30; ++attempt) {
    std::thread writer([&] {
      // A reader that went away must not end the test by SIGPIPE.
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      // Opening a FIFO for writing blocks until some process opens it for reading, which ties the
      // writer's progress to the moment the program opens the file.
      const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the program
      if (fd < 0) return;
      // The text is much shorter than what a pipe can hold, so write does not wait for it to be
      // read and the close follows at once. With SIGPIPE blocked, a reader that has gone makes
      // write return an error, which is ignored because the checks on the result would show it.
      const ssize_t written = write(fd, text.data(), text.size());
      static_cast<void>(written);
      close(fd);
    });
    // Turns a hang into a reported failure: a program waiting for a second writer is stopped after
    // 20 seconds.
    ratiolab::testing::SpawnOptions bounded;
    bounded.timeout_seconds = 20;
    const auto result =
        ratiolab::testing::spawn_program(RATIOLAB_PROGRAM, {"eval", fifo.string(), "--at", "1.5"},
                                         bounded);
    if (result.timed_out) {
      // Let the writer of a hung attempt go.
      const int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      writer.join();
      if (unblock >= 0) close(unblock);
    } else {
      writer.join();
    }
    // A failed ASSERT returns from the test, and destroying a thread that was not joined ends the
    // whole process. Both branches above therefore join before anything is asserted.
    ASSERT_FALSE(result.timed_out) << "attempt " << attempt;
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.rfind("bounds 0 3\nratio 1.5 ", 0), 0u) << result.out;
  }
}

TEST_F(ProgramFiles, SeparatedFrontIsTheSameWhateverTheNumberOfJobs) {
  // Appends to a copy of the small settings, so each run differs from the others only in the
  // options named at the call.
  const auto with = [](std::vector<std::string> extra) {
    auto args = kSmallSeparated;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  // Byte for byte, in every format, whatever the workers and their order.
  for (const std::string format : {"dat", "csv", "json"}) {
    // The run with one worker sets the expected bytes for its format. Its status is 1, as the
    // value R = e fails here too.
    const auto sequential = ratiolab_run(with({"--format", format, "--jobs", "1", "--quiet"}));
    ASSERT_EQ(sequential.status, 1) << sequential.err;
    for (const std::string jobs : {"2", "3", "8"}) {
      const auto parallel = ratiolab_run(with({"--format", format, "--jobs", jobs, "--quiet"}));
      EXPECT_EQ(parallel.out, sequential.out) << format << ", --jobs " << jobs;
      EXPECT_EQ(parallel.err, kSmallSeparatedFailure) << format << ", --jobs " << jobs;
      EXPECT_EQ(parallel.status, 1) << format << ", --jobs " << jobs;
    }
  }
  // The data file and the figure too.
  for (const std::string jobs : {"1", "2"}) {
    const auto run = ratiolab_run(with({"--jobs", jobs, "--quiet", "-o",
                                        (dir_ / ("front" + jobs + ".dat")).string(), "--plot",
                                        (dir_ / ("front" + jobs + ".svg")).string()}));
    ASSERT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, kSmallSeparatedFailure);
  }
  EXPECT_EQ(read_file(dir_ / "front2.dat"), read_file(dir_ / "front1.dat"));
  EXPECT_EQ(read_file(dir_ / "front2.svg"), read_file(dir_ / "front1.svg"));
  // Two missing files would both read as empty and compare equal, so one of them is checked to
  // have content.
  EXPECT_FALSE(read_file(dir_ / "front1.dat").empty());

  // The searches' own lines come in one block per value, each block before
  // its value's progress line: the same blocks, in the order values finish.
  const auto search_blocks = [](std::string err) {
    std::multiset<std::string> blocks;
    std::string block;
    EXPECT_TRUE(err.ends_with(kSmallSeparatedFailure)) << err;
    // The failure message is cut off first, as it belongs to no block. The check above does not
    // stop the function, so the length is limited to what is there; without that, a short text
    // would make the subtraction wrap round.
    err.resize(err.size() - std::min(err.size(), kSmallSeparatedFailure.size()));
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
      // A progress line closes the block gathered so far. It is not stored itself, because its
      // count and times differ between runs that are otherwise the same.
      if (line.rfind("separated ", 0) == 0) {
        blocks.insert(block);
        block.clear();
      } else {
        block += line + "\n";
      }
    }
    EXPECT_EQ(block, "") << "lines after the last progress line";
    return blocks;
  };
  const auto loud_sequential = ratiolab_run(with({"--verbose", "--jobs", "1"}));
  const auto loud_parallel = ratiolab_run(with({"--verbose", "--jobs", "2"}));
  const auto blocks = search_blocks(loud_sequential.err);
  EXPECT_EQ(blocks.size(), 3u);
  EXPECT_EQ(search_blocks(loud_parallel.err), blocks);
  EXPECT_EQ(loud_parallel.out, loud_sequential.out);
}

TEST(Program, BuildPrintsWhatEvalReadsBack) {
  const auto built = ratiolab_run({"build", "smooth", "--r", "4"});
  ASSERT_EQ(built.status, 0) << built.err;
  // 1e-11 has to agree with the precision the program uses when --eps is not given, because the
  // intervals are compared in full precision.
  ratiolab::Sequence smooth = ratiolab::best_smooth_sequence(4, 1e-11);
  // The intervals in full precision, the comment lines as the sequence prints.
  const ratiolab::Extreme exact = ratiolab::RatioProfile(smooth).sup(smooth.lower_bound,
                                                                      smooth.upper_bound);
  EXPECT_EQ(built.out, "# smooth strategy for robustness bound 4\n" + ratiolab::strategy_text(smooth) +
                           "# robustness " + printed(smooth.robustness) +
                           "\n# exact robustness " + printed(exact.value) + " at " +
                           printed(exact.target) + " attained\n# consistency " +
                           printed(smooth.consistency) + "\n");

  // The output goes back in unedited: the lines about robustness and consistency start with "#",
  // so the reader skips them and finds only the intervals.
  const auto evaluated = ratiolab_run({"eval", "-"}, built.out);
  EXPECT_EQ(evaluated.status, 0) << evaluated.err;
  EXPECT_EQ(evaluated.out,
            "bounds " + printed(smooth.lower_bound) + " " + printed(smooth.upper_bound) + "\n");
}

// The first two parameters are a and b, and each one after them is a width that needs its own gap:
// the widths 2 and 3 go with the gaps 0.25 and 0.75. The tolerance 1e-6 must agree with the one
// used when --eps is absent, as the results are compared exactly.
TEST(Program, BuildJsonCarriesTheExactSequence) {
  const std::vector<double> p = {1, 0.5, 2, 3};
  const std::vector<double> v = {0.25, 0.75};
  ratiolab::Sequence s = ratiolab::separated_sequence(4, p, v);
  const double robustness = s.get_robustness(1e-6);
  const double consistency = s.get_consistency(1e-6);
  const auto result = ratiolab_run({"build", "separated", "--r", "4", "--params", "1,0.5,2,3",
                                    "--gaps", "0.25,0.75", "--format", "json"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto json = nlohmann::json::parse(result.out);
  EXPECT_EQ(json["family"], "separated");
  ASSERT_EQ(json["intervals"].size(), s.intervals.size());
  for (std::size_t i = 0; i < s.intervals.size(); ++i) {
    EXPECT_EQ(json["intervals"][i][0].get<double>(), s.intervals[i].lower);
    EXPECT_EQ(json["intervals"][i][1].get<double>(), s.intervals[i].upper);
  }
  EXPECT_EQ(json["robustness"].get<double>(), robustness);
  EXPECT_EQ(json["consistency"].get<double>(), consistency);
}

// Each function is run twice: as text, which shows the six digits a user sees, and as json, which
// must hold the library's double exactly.
TEST(Program, CalcPrintsTheClosedForms) {
  struct CalcCase {
    std::vector<std::string> args;
    double value;
  };
  // The library numbers the Lambert branches differently: --branch -1 is its argument 1. The
  // expansion is written out from its parts: for x = 0.01 the bound is 1.01 e, about 2.74546, and
  // the distance of the consistency below e is divided by sqrt(0.01) = 0.1 before the constant is
  // taken off. The result is compared to the bit, so even the order of these operations matters.
  const std::vector<CalcCase> cases = {
      {{"lambert-w", "1"}, ratiolab::lambert_w(1, 0, 0)},
      {{"lambert-w", "-0.1", "--branch", "-1"}, ratiolab::lambert_w(-0.1, 1, 0)},
      {{"ybot", "3"}, ratiolab::ybot(3)},
      {{"ytop", "2.718281828459045"}, ratiolab::ytop(2.718281828459045)},
      {{"contiguous", "3"}, ratiolab::contiguous_ratio(3)},
      {{"deterministic", "4"}, ratiolab::deterministic_ratio(4)},
      {{"r0"}, ratiolab::compute_R0()},
      {{"revert-exp-integral", "2"}, ratiolab::revert_exp_integral(2)},
      {{"expansion", "0.01"},
       (2.718281828459045 -
        ratiolab::best_smooth_sequence((0.01 + 1) * 2.718281828459045, 1e-11).consistency) /
               std::sqrt(0.01) -
           4.474505828425856},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"calc"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto text = ratiolab_run(args);
    EXPECT_EQ(text.out, printed(c.value) + "\n") << c.args.front();
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(text.status, 0);
    args.insert(args.end(), {"--format", "json"});
    const auto json = nlohmann::json::parse(ratiolab_run(args).out);
    EXPECT_EQ(json["function"], c.args.front());
    EXPECT_EQ(json["value"].get<double>(), c.value) << c.args.front();
  }
}

// Every entry of the registry through calc: the registry's value inside its
// domain, to the bit, and its refusal outside (status 2). Arguments the
// command line cannot write (inf, nan) are the parser's.
TEST(Program, CalcGivesEveryRegistryEntryAndRefusesOutsideItsDomain) {
  for (const auto& c : ratiolab::testing::closed_form_cases()) {
    // The result of the lookup is used without a check, so each name in the table of cases must
    // exist in the registry.
    const ratiolab::ClosedForm& form = *ratiolab::find_closed_form(c.name);
    // Builds the command line from what the entry declares: a function without an argument gets
    // none, and --branch is passed only where it is taken. shortest_text writes x so that it reads
    // back as the same double, which the exact comparison below needs.
    const auto args = [&](double x) {
      std::vector<std::string> a = {"calc", std::string(form.name)};
      if (!form.argument.empty()) a.push_back(ratiolab::shortest_text(x));
      if (form.takes_branch) a.insert(a.end(), {"--branch", std::to_string(c.branch)});
      a.insert(a.end(), {"--format", "json"});
      return a;
    };
    for (double x : c.inside) {
      if (!std::isfinite(x)) continue;
      const auto result = ratiolab_run(args(x));
      ASSERT_EQ(result.status, 0) << c.name << " " << x << ": " << result.err;
      const auto json = nlohmann::json::parse(result.out);
      EXPECT_EQ(json["value"].get<double>(), ratiolab::evaluate(form, x, c.branch))
          << c.name << " " << x;
    }
    for (double x : c.outside) {
      if (!std::isfinite(x)) continue;
      const auto result = ratiolab_run(args(x));
      // The message is put together from the argument's name, its value and the registry's reason,
      // as in "ybot: R = 2 lies outside the finite robustness bounds R >= e". The command line and
      // the library thus share a single wording.
      const std::string reason = std::string(form.argument) + " = " +
                                 ratiolab::shortest_text(x) + " " +
                                 *ratiolab::closed_form_refusal(form, x, c.branch);
      expect_one_error_line(result, 2, "ratiolab calc: " + std::string(form.name) + ": " + reason,
                            std::string(c.name));
    }
  }
}

// Neither of the two directories exists beforehand, so the run has to create both. The final list
// of entries names everything in the scratch directory, which would reveal a temporary file or a
// path split at a space or quote.
TEST_F(ProgramFiles, PathsWithSpacesQuotesAndALeadingDashWork) {
  const std::string data = (dir_ / "-new dir" / "it's data.csv").string();
  const std::string image = (dir_ / "-plots" / "o'neil fronts.svg").string();
  const auto result = ratiolab_run({"front", "contiguous", "--step", "0.5", "--format", "csv",
                                    "--output=" + data, "--plot=" + image});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(read_file(data).rfind("family,robustness,consistency\n", 0), 0u);
  EXPECT_NE(read_file(image).find("<svg"), std::string::npos);
  EXPECT_EQ(entries(), (std::set<std::string>{"-new dir", "-new dir/it's data.csv", "-plots",
                                              "-plots/o'neil fronts.svg"}))
      << "no temporary file is left behind";
}

TEST_F(ProgramFiles, FiguresHaveOneCurvePerFamily) {
  const std::vector<std::string> families = {"deterministic", "contiguous", "lower-bound",
                                             "uniform-separated"};
  std::vector<std::string> args = {"front"};
  args.insert(args.end(), families.begin(), families.end());
  // The path of the figure has to stay the last argument, since the png and pdf runs below replace
  // args.back() and reuse the rest.
  args.insert(args.end(),
              {"-o", (dir_ / "fronts.dat").string(), "--plot", (dir_ / "fronts.svg").string()});
  const auto svg_run = ratiolab_run(args);
  ASSERT_EQ(svg_run.status, 0) << svg_run.err;
  EXPECT_EQ(svg_run.out, "");
  EXPECT_EQ(svg_run.err, "");

  boost::property_tree::ptree svg;
  ASSERT_NO_THROW(boost::property_tree::read_xml((dir_ / "fronts.svg").string(), svg));
  // A multiset notices a curve that is drawn twice. The legend need not be the family's name on
  // the command line: lower-bound appears as "lower bound".
  std::multiset<std::string> titles;
  // gnuplot puts each curve in a group "gnuplot_plot_N" titled by its legend.
  const std::function<void(const boost::property_tree::ptree&)> walk =
      [&](const boost::property_tree::ptree& node) {
        for (const auto& [name, child] : node) {
          if (name == "g" && child.get("<xmlattr>.id", "").rfind("gnuplot_plot_", 0) == 0) {
            titles.insert(child.get("title", ""));
          }
          walk(child);
        }
      };
  walk(svg);
  EXPECT_EQ(titles, (std::multiset<std::string>{"deterministic", "contiguous", "lower bound",
                                                "uniform-separated"}));

  args.back() = (dir_ / "fronts.png").string();
  const auto png_run = ratiolab_run(args);
  ASSERT_EQ(png_run.status, 0) << png_run.err;
  const std::string png = read_file(dir_ / "fronts.png");
  // A PNG opens with an 8-byte signature, followed by the length and type of its first chunk, 4
  // bytes each. The width is at offset 16 and the height at 20, so 24 bytes are needed before
  // these can be read.
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  // PNG stores its numbers with the highest byte first: 1280 is the bytes 0, 0, 5, 0 and 880 is 0,
  // 0, 3, 112. Each byte goes through unsigned char because a plain char may be signed, and values
  // above 127 would then turn negative.
  const auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) |
           (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 1280u);
  EXPECT_EQ(be32(20), 880u);

  args.back() = (dir_ / "fronts.pdf").string();
  const auto pdf_run = ratiolab_run(args);
  ASSERT_EQ(pdf_run.status, 0) << pdf_run.err;
  EXPECT_EQ(read_file(dir_ / "fronts.pdf").substr(0, 5), "%PDF-");

  args.back() = (dir_ / "curve.svg").string();
  const auto eval_run =
      ratiolab_run({"eval", "-", "--plot", (dir_ / "curve.svg").string()}, kPointBids);
  ASSERT_EQ(eval_run.status, 0) << eval_run.err;
  EXPECT_NE(read_file(dir_ / "curve.svg").find("<title>strategy</title>"), std::string::npos);
}

// A family whose loop has no point (deterministic starts at R = 4; the
// uniform-separated loop at its step) is refused before any work, naming
// the option, rather than left to gnuplot, which fails on an empty figure.
TEST_F(ProgramFiles, AFamilyWithNoPointIsRefusedBeforeItsFigure) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // 3.9999999999999996 is the nearest double below 4, so the limit is refused however close it
  // comes. In that case contiguous does have points, yet the whole command is refused, and neither
  // the data nor the figure is created.
  const Case cases[] = {
      {{"front", "deterministic", "--limit", "3"},
       "ratiolab front: --limit: the deterministic front starts at robustness 4: a limit below it "
       "leaves no point, got 3\n"},
      {{"front", "contiguous", "deterministic", "--limit", "3.9999999999999996"},
       "--limit: the deterministic front starts at robustness 4"},
      {{"front", "uniform-separated", "--step", "1.5"},
       "ratiolab front: --step: the uniform-separated front visits a = step, 2 step, ... <= 1: a "
       "step above it leaves no point, got 1.5\n"},
  };
  const std::string figure = (dir_ / "fronts.png").string();
  for (const Case& c : cases) {
    auto args = c.args;
    args.insert(args.end(), {"-o", (dir_ / "fronts.dat").string(), "--plot", figure});
    expect_one_error_line(ratiolab_run(args), 2, c.message, c.args.back());
    EXPECT_TRUE(entries().empty()) << c.args.back();
  }
  // At the ends of those loops one point each.
  EXPECT_EQ(ratiolab_run({"front", "deterministic", "--limit", "4"}).out, "# deterministic\n4 2\n");
  EXPECT_EQ(ratiolab_run({"front", "uniform-separated", "--step", "1"}).out,
            "# uniform-separated\n2.71828 2.71828\n");
}

TEST_F(ProgramFiles, MissingGnuplotExits3AfterWritingTheData) {
  const char* saved = std::getenv("PATH");
  // Copied before PATH is changed, since setenv may invalidate the pointer that getenv returned.
  const std::string path = saved == nullptr ? "" : saved;
  // The scratch directory has no entry called "empty", so a search along this PATH finds no
  // program at all. The child process inherits the setting.
  setenv("PATH", (dir_ / "empty").c_str(), 1);  // gnuplot is looked up on PATH
  const auto result =
      ratiolab_run({"front", "contiguous", "--step", "1", "-o", (dir_ / "fronts.dat").string(),
                    "--plot", (dir_ / "fronts.svg").string()});
  // Put back right after the run, because the environment is shared with the tests that follow in
  // this process, and those that draw figures need to find gnuplot.
  setenv("PATH", path.c_str(), 1);
  expect_one_error_line(result, 3, "gnuplot", "missing gnuplot");
  // The data is written before the plot is tried and stays although the run fails; no unfinished
  // figure is left next to it. The arguments 10 and 1 are the limit in force without --limit and
  // the step given above.
  EXPECT_EQ(read_file(dir_ / "fronts.dat"),
            "# contiguous\n" + printed(ratiolab::contiguous_pareto(10, 1)));
  EXPECT_EQ(entries(), std::set<std::string>{"fronts.dat"});
}

// A path under something that is not a directory: refused before any
// computation, with the part that cannot be a directory named.
TEST_F(ProgramFiles, AnOutputUnderAFileIsRefused) {
  // A regular file standing where a directory is needed. Messages use the long name of an option,
  // so "-o" is reported as "--output".
  const fs::path file = dir_ / "file";
  std::ofstream(file) << "a file\n";
  for (const auto& [option, name] : {std::pair{"-o", "x.dat"}, std::pair{"--plot", "x.svg"}}) {
    const auto result = ratiolab_run({"front", "contiguous", option, (file / name).string()});
    const std::string shown = option == std::string("-o") ? "--output" : "--plot";
    expect_one_error_line(
        result, 2, shown + ": cannot create the directory \"" + file.string() + "\"", option);
  }
  EXPECT_EQ(entries(), std::set<std::string>{"file"});
}

// The failure is found during the computation, hence status 1. By then the output path is known,
// but the old content must survive and no temporary file may remain beside it.
TEST_F(ProgramFiles, AFailedRunLeavesTheOutputFileAsItWas) {
  const fs::path target = dir_ / "tight.txt";
  std::ofstream(target) << "previous content\n";
  // A prefix this wide breaks the bound before any gap is chosen.
  const auto result =
      ratiolab_run({"build", "tight", "--r", "3", "--params", "5,0.5,1", "-o", target.string()});
  expect_one_error_line(result, 1, "Initial sequence has out of bounds robustness", "tight");
  EXPECT_EQ(read_file(target), "previous content\n");
  EXPECT_EQ(entries(), std::set<std::string>{"tight.txt"});
}

}  // namespace

namespace {

TEST(Program, StepsThatWouldStallTheLoopAreRefused) {
  // Half the spacing of doubles at the smaller end of each range: a rounding
  // tie that once left the loop variable in place forever.
  struct Case {
    std::vector<std::string> args;
    std::string input;
  };
  // Doubles just above 1 lie about 2.22e-16 apart, so 1 + 1.11e-16 falls halfway between two of
  // them and rounds back to 1. Between 2 and 4 the spacing is twice as large, which is why the
  // fronts that start at e use a step of 2.22e-16.
  const std::vector<Case> cases = {
      {{"front", "separated", "--from", "1", "--to", "1.0000000000000002", "--step",
        "1.1102230246251565e-16", "-q"},
       ""},
      {{"front", "lower-bound", "--limit", "2.718281828459046", "--step", "2.220446049250313e-16"},
       ""},
      {{"front", "contiguous", "--limit", "2.718281828459046", "--step", "2.220446049250313e-16"},
       ""},
      {{"eval", "-", "--step", "1.1102230246251565e-16"}, "1\n1.0000000000000002\n"},
  };
  for (const auto& c : cases) {
    // The second word is added to the context because three of the entries begin with "front".
    expect_one_error_line(ratiolab_run(c.args, c.input), 2, "--step: the step",
                          c.args.front() + " " + c.args[1]);
  }
}

TEST(Program, NoStartValueIsPrintedAsAConsistency) {
  struct Case {
    std::vector<std::string> args;
    std::string fragment;
    int status = 2;  // refused before computing; 1 when found out by the computation
  };
  // A missing width is reported ahead of an overflow: 1e308,1e308 is refused for having no u, and
  // only with a third parameter present does the sum of the positions, beyond the range of a
  // double, become the reason.
  const std::vector<Case> cases = {
      {{"front", "separated", "--k", "0", "-q"}, "--k: 0 separated intervals leave no consistency"},
      // Zero prefix width and gap: the ratio is infinite at every target.
      {{"build", "separated", "--r", "4", "--params", "0,0,0", "--gaps", "0"},
       "has no finite ratio (robustness inf)",
       1},
      {{"build", "tight", "--r", "4", "--params", "1,0.5"}, "--params: needs at least one width u"},
      {{"build", "separated", "--r", "4", "--params", "1,0.5"}, "--params: needs at least one"},
      {{"build", "tight", "--r", "4", "--params", "1e308,1e308"}, "--params: needs at least one"},
      {{"build", "tight", "--r", "4", "--params", "1e308,1e308,1"},
       "--params: the strategy's positions overflow"},
  };
  for (const auto& c : cases) {
    std::string context;
    for (const auto& a : c.args) context += a + " ";
    expect_one_error_line(ratiolab_run(c.args), c.status, c.fragment, context);
  }
}

// Follows one strategy from build through its text to eval, and compares each stage with the same
// construction made in this process. Interval ends must match to the last bit, so the text has to
// carry full precision.
TEST_F(ProgramFiles, BuildThenEvalRoundTripsBitForBit) {
  // The construction's strategy as it is (exact_cli_test holds the one
  // narrowed to its bound to its parameters and gaps).
  const auto built = ratiolab_run(
      {"build", "tight", "--r", "4", "--params", "1.5,0.2,1,1", "--no-tighten"});
  ASSERT_EQ(built.status, 0) << built.err;
  const auto construction = ratiolab::tight_separated_construction(4, {1.5, 0.2, 1, 1}, 1e-6);
  ratiolab::Sequence built_here = construction.sequence;
  std::istringstream text(built.out);
  const ratiolab::Sequence read_back = ratiolab::read_strategy(text, "built");
  ASSERT_EQ(read_back.intervals.size(), built_here.intervals.size());
  for (std::size_t i = 0; i < built_here.intervals.size(); ++i) {
    EXPECT_EQ(read_back.intervals[i].lower, built_here.intervals[i].lower) << i;
    EXPECT_EQ(read_back.intervals[i].upper, built_here.intervals[i].upper) << i;
  }
  // The gaps are the construction's own, not differences of positions.
  EXPECT_NE(built.out.find("# gaps " + printed(construction.gaps.front())), std::string::npos)
      << built.out;

  const fs::path file = dir_ / "tight.txt";
  std::ofstream(file) << built.out;
  // The target is exactly where an interval starts. A target that came back slightly off could
  // fall on the other side of that end, so it is passed in the shortest text that reads back as
  // the same double.
  const double target = built_here.intervals[3].lower;
  const auto evaluated =
      ratiolab_run({"eval", file.string(), "--at", ratiolab::shortest_text(target), "--robustness",
                    ratiolab::shortest_text(built_here.lower_bound) + ":" +
                        ratiolab::shortest_text(built_here.upper_bound),
                    "--format", "json"});
  ASSERT_EQ(evaluated.status, 0) << evaluated.err;
  const auto json = nlohmann::json::parse(evaluated.out);
  EXPECT_EQ(json["ratios"][0]["ratio"].get<double>(), built_here.compute_ratio(target));
  // The exact supremum, within the error bounds of both.
  const ratiolab::Extreme sup =
      ratiolab::RatioProfile(built_here).sup(built_here.lower_bound, built_here.upper_bound);
  // Both suprema come with a bound on their own error, so two correct results may differ by the
  // sum of the two bounds at most.
  EXPECT_NEAR(json["robustness"][0]["value"].get<double>(), sup.value,
              sup.error + json["robustness"][0]["error"].get<double>());
}

TEST_F(ProgramFiles, StrategyInputsThatAreNotTextAreRefused) {
  expect_one_error_line(ratiolab_run({"eval", dir_.string()}), 2,
                        dir_.string() + ": is a directory", "directory");
  expect_one_error_line(ratiolab_run({"eval", "-"}, std::string("0 1\0garbage\n2\n", 15)), 2,
                        "standard input:1: the line holds a NUL byte", "NUL byte");
}

}  // namespace
