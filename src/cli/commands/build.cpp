// ratiolab build smooth|separated|tight: one strategy of a family, printed in
// the form that eval reads back.

#include <cmath>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands/commands.hpp"
#include "cli/io/extremes.hpp"
#include "cli/io/numbers.hpp"
#include "cli/io/output.hpp"
#include "cli/io/result_table.hpp"
#include "cli/io/strategy_checks.hpp"
#include "ratiolab/ratio_profile.hpp"
#include "ratiolab/sequence.hpp"
#include "ratiolab/smooth_sequence.hpp"
#include "ratiolab/strategy_file.hpp"

namespace ratiolab::cli {

namespace {

// The tolerance with which the system evaluates whole sequences.
constexpr double kEvaluationEps = 1e-6;

struct BuildOptions {
  std::string r;
  std::string smooth_eps = "1e-11";
  std::string tight_eps = "1e-06";
  std::string params;
  std::vector<std::string> gaps;
  std::string output;
  std::string format = "dat";
};

struct Built {
  std::string family;
  double r = 0;
  std::vector<double> parameters;
  std::vector<double> gaps;
  Sequence sequence;
  double robustness = 0;
  double consistency = 0;
  Extreme exact_robustness{};
};

// The strategy as a table: its intervals as rows of (lower, upper), the other
// quantities one value each. The data file shows them as comment lines around
// the "[ lower - upper ]" lines, so that eval reads it back as it is. The
// exact robustness is a record: its value, target and how it is reached.
ResultTable built_table(const Built& b) {
  ResultTable table("quantity", {"value", "upper", "reached"});
  const Field value{"value", 0};
  const auto comment = [](const std::string& text) {
    DatLayout dat;
    dat.prefix = "# " + text + " ";
    return dat;
  };
  const auto list = [&](const char* key, const std::vector<double>& values) {
    DatLayout dat = comment(key);
    dat.single_line = true;
    Block& block = table.add_block(key, Shape::list, {value}, dat);
    for (double v : values) block.add_row({v});
    return table.blocks.size() - 1;
  };
  DatLayout hidden;
  hidden.shown = false;
  table.add_block("family", Shape::value, {value}, hidden).add_row({b.family});
  table.add_block("r", Shape::value, {value}, comment(b.family + " strategy for robustness bound"))
      .add_row({b.r});
  std::vector<std::size_t> comments_after;
  if (!b.parameters.empty()) comments_after.push_back(list("parameters", b.parameters));
  if (b.family != "smooth") comments_after.push_back(list("gaps", b.gaps));
  // The file form, each end the shortest text that reads back as the same double.
  DatLayout interval;
  interval.verbatim = strategy_text(b.sequence);
  Block& intervals =
      table.add_block("intervals", Shape::rows, {{"lower", 0}, {"upper", 1}}, interval);
  for (const auto& iv : b.sequence.intervals) intervals.add_row({iv.lower, iv.upper});
  const std::size_t intervals_index = table.blocks.size() - 1;
  table.add_block("robustness", Shape::value, {value}, comment("robustness"))
      .add_row({b.robustness});
  table.add_block("consistency", Shape::value, {value}, comment("consistency"))
      .add_row({b.consistency});
  table
      .add_block("exact_robustness", Shape::record,
                 {value, {"target", 1, 1, false, "at"}, {"reached", 2}},
                 comment("exact robustness"))
      .add_row({b.exact_robustness.value, b.exact_robustness.target,
                reached_text(b.exact_robustness)});
  // The data file gives the intervals right after its first line.
  table.dat_order = {0, 1, intervals_index};
  table.dat_order.insert(table.dat_order.end(), comments_after.begin(), comments_after.end());
  table.dat_order.push_back(intervals_index + 1);
  table.dat_order.push_back(intervals_index + 3);
  table.dat_order.push_back(intervals_index + 2);
  return table;
}

// (a, b, u...) from --params: at least a and b, none negative.
std::vector<double> parse_parameters(const std::string& text) {
  require(!text.empty(), "--params", "is required: a,b,u...");
  const auto parameters = parse_number_list("--params", text);
  require(parameters.size() >= 2, "--params", "needs at least a and b, got " + in_quotes(text));
  for (double p : parameters) {
    require(p >= 0, "--params", "widths and gaps must not be negative, got " + exact(p));
  }
  return parameters;
}

double parse_eps(const std::string& text) {
  const double eps = parse_number("--eps", text);
  require(eps > 0, "--eps", "must be positive, got " + exact(eps));
  return eps;
}

// A separated strategy without widths u has no consistency range: its
// consistency would be the start value of the search, not a result.
void require_width(const std::vector<double>& parameters) {
  require(parameters.size() >= 3, "--params",
          "needs at least one width u after a and b: without one the strategy has no "
          "consistency range");
}

// Parameters so large that the positions leave the doubles give no strategy.
void require_finite_positions(const Sequence& sequence) {
  for (const auto& iv : sequence.intervals) {
    require(std::isfinite(iv.lower) && std::isfinite(iv.upper), "--params",
            "the strategy's positions overflow the doubles' range (widths and gaps too large)");
  }
}

void emit(Built& built, const BuildOptions& o, DataDestination& destination) {
  require_finite_positions(built.sequence);
  // The exact supremum over the robustness ranges, or over every target when
  // the sequence has none (a smooth one); before get_consistency, which
  // empties the consistency ranges.
  const RatioProfile profile(built.sequence);
  built.exact_robustness = built.sequence.robustness_ranges.empty()
                               ? profile.sup(profile.lower_bound(), profile.upper_bound())
                               : profile.sup(built.sequence.robustness_ranges);
  // The extremes as the sequence gives them: evaluated over its range lists,
  // or the values the construction stored when it has none.
  built.robustness = built.sequence.get_robustness(kEvaluationEps);
  built.consistency = built.sequence.get_consistency(kEvaluationEps);
  // Bids that leave no room before the next (a zero prefix width and gap)
  // make the ratio infinite at every target: no strategy worth printing.
  if (!std::isfinite(built.robustness) || !std::isfinite(built.consistency) ||
      !std::isfinite(built.exact_robustness.value)) {
    throw std::runtime_error(
        "the " + built.family + " strategy built from these parameters has no finite ratio "
        "(robustness " + exact(built.robustness) + "): its first bids leave no room between them");
  }
  destination.write(write_table(built_table(built), parse_format(o.format)));
}

CLI::App* add_family(CLI::App& build, const std::string& name, const std::string& description,
                     BuildOptions& o) {
  CLI::App* app = build.add_subcommand(name, description);
  app->add_option("--r", o.r, "Robustness bound, at least e")->type_name("R")->required();
  app->add_option("-o,--output", o.output, "Output file (default: standard output)")
      ->type_name("PATH");
  add_format_option(*app, o.format, {"dat", "json"});
  return app;
}

}  // namespace

Command add_build(CLI::App& parent) {
  auto o = std::make_shared<BuildOptions>();
  CLI::App* app = parent.add_subcommand(
      "build", "One strategy of a family, printed as \"[ lower - upper ]\" lines for eval");
  expect_named_part(*app);

  CLI::App* smooth =
      add_family(*app, "smooth", "The best smooth strategy for robustness bound R", *o);
  smooth->add_option("--eps", o->smooth_eps, "Tolerance of the width search")
      ->type_name("NUMBER")
      ->capture_default_str();

  CLI::App* separated = add_family(
      *app, "separated", "The separated strategy with prefix a, b, widths u and gaps v", *o);
  separated->add_option("--params", o->params, "a,b,u...: prefix width and gap, then widths")
      ->type_name("a,b,u...")
      ->required();
  separated->add_option("--gaps", o->gaps, "v...: the gap before each width u")
      ->type_name("v...")
      ->delimiter(',');

  CLI::App* tight = add_family(
      *app, "tight", "The separated strategy whose gaps are as wide as bound R allows", *o);
  tight->add_option("--params", o->params, "a,b,u...: prefix width and gap, then widths")
      ->type_name("a,b,u...")
      ->required();
  tight->add_option("--eps", o->tight_eps, "Tolerance of the gap searches")
      ->type_name("NUMBER")
      ->capture_default_str();

  const auto run = [app, o, smooth, separated, tight] {
    const CLI::App* chosen = chosen_part(*app, "FAMILY");
    Built built;
    built.r = parse_number("--r", o->r);
    require_robustness_bound("--r", built.r);
    if (chosen == smooth) {
      const double eps = parse_eps(o->smooth_eps);
      DataDestination destination("--output", o->output);
      built.family = "smooth";
      built.sequence = best_smooth_sequence(built.r, eps);
      emit(built, *o, destination);
    } else if (chosen == separated) {
      built.parameters = parse_parameters(o->params);
      for (const auto& text : o->gaps) {
        built.gaps.push_back(parse_number("--gaps", text));
        require(built.gaps.back() >= 0, "--gaps",
                "must not be negative, got " + exact(built.gaps.back()));
      }
      require(built.gaps.size() == built.parameters.size() - 2, "--gaps",
              "needs one gap per width u: " + std::to_string(built.parameters.size() - 2) +
                  " expected, got " + std::to_string(built.gaps.size()));
      require_width(built.parameters);
      DataDestination destination("--output", o->output);
      built.family = "separated";
      built.sequence = separated_sequence(built.r, built.parameters, built.gaps);
      emit(built, *o, destination);
    } else {
      built.parameters = parse_parameters(o->params);
      const double eps = parse_eps(o->tight_eps);
      require_width(built.parameters);
      // The construction starts from the gaps 0 and evaluates that strategy
      // first: one the double arithmetic cannot evaluate is refused before.
      const Sequence start = separated_sequence(
          built.r, built.parameters, std::vector<double>(built.parameters.size() - 2, 0.0));
      require_finite_positions(start);
      require_evaluable(start, "--params");
      DataDestination destination("--output", o->output);
      built.family = "tight";
      auto construction = tight_separated_construction(built.r, built.parameters, eps);
      built.sequence = std::move(construction.sequence);
      built.gaps = std::move(construction.gaps);
      emit(built, *o, destination);
    }
  };
  return {app, run};
}

}  // namespace ratiolab::cli
