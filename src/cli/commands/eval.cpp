// ratiolab eval FILE|-: ratios, robustness and consistency of a strategy file.

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cli/commands/commands.hpp"
#include "cli/io/extremes.hpp"
#include "cli/io/numbers.hpp"
#include "cli/io/output.hpp"
#include "cli/io/plot_gnuplot.hpp"
#include "cli/io/result_table.hpp"
#include "cli/io/strategy_checks.hpp"
#include "ratiolab/interval.hpp"
#include "ratiolab/ratio_profile.hpp"
#include "ratiolab/sequence.hpp"
#include "ratiolab/strategy_file.hpp"

namespace ratiolab::cli {

namespace {

// Default number of curve samples when --step is not given.
constexpr double kCurveSamples = 1000;

// Reads a strategy, evaluates it at the targets and ranges asked for, and writes one table, with a
// figure of the curve on request. The option texts stay strings until run_eval, which parses them
// and checks the targets against the bounds of the loaded strategy. It then gathers the results in
// an Evaluation and refuses ratios that are not finite before it writes. evaluation_table turns
// that Evaluation into blocks that share one list of columns, each field naming its column by
// index.
struct EvalOptions {
  std::string file;
  std::vector<std::string> at;
  bool curve = false;
  std::optional<std::string> step;  // each set only when given
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::vector<std::string> robustness;
  std::vector<std::string> consistency;
  std::string method = "exact";
  std::string eps = "1e-06";
  bool certify = false;
  std::string output;
  std::string format = "dat";
  std::string plot;
};

// The strategy named on the command line; a refused text is refused input
// (exit status 2), a read error a failure (1).
Sequence load_strategy(const std::string& file) {
  try {
    if (file == "-") return read_strategy_descriptor(STDIN_FILENO, "standard input");
    // Opens the file once just to refuse an unreadable path as input, naming FILE, before the
    // reader sees it. Standard input has returned above and is not probed.
    require(std::ifstream(file).is_open(), "FILE", "cannot read " + in_quotes(file));
    return read_strategy_file(file);
  } catch (const StrategyFileError& e) {
    throw Refused(e.where(), e.reason());
  }
}

// An extreme on a range: the exact one, with the search's value (--method
// search) and the proven enclosure (--certify) when asked for.
struct RangeResult {
  double from;
  double to;
  Extreme exact;
  // Stays 0 unless the search was asked for; the table then has no column for it. The enclosure
  // below works the same way with --certify.
  double search = 0;
  Enclosure proven{0, 0};
};

// Everything run_eval computes, held until it has passed the checks. The two flags apply to all
// ranges alike: they decide which columns the table gets and which members of a RangeResult carry
// a result.
struct Evaluation {
  double lower_bound = 0;
  double upper_bound = 0;
  std::vector<std::pair<double, double>> ratios;
  std::vector<RangeResult> robustness;
  std::vector<RangeResult> consistency;
  bool searched = false;   // --method search
  bool certified = false;  // --certify
  std::optional<Plot> curve;
};

// The evaluation as a table: one row per quantity, the targets in from and to
// (a ratio's target in both), the result in value. An extreme adds where it
// is reached (target, reached: "attained" or "approached"), the search's
// value (search) and the enclosure (lo, hi, width) when asked for; its dat
// line reads "robustness A B VALUE at TARGET attained [search S] [enclosure
// LO HI width W]".
ResultTable evaluation_table(const Evaluation& e) {
  std::vector<std::string> columns = {"from", "to", "value"};
  const bool extremes = !e.robustness.empty() || !e.consistency.empty();
  std::vector<Field> extreme_fields = {{"from", 0}, {"to", 1}, {"value", 2}};
  // Appends a column together with the field that shows it, and returns the column's index. The
  // field must be made before the name is pushed, while columns.size() is still the new index.
  // With both the search and the enclosure asked for, target gets 3, reached 4, search 5, lo 6, hi
  // 7 and width 8; without the search, lo gets 5.
  const auto add_column = [&](const std::string& name, const std::string& dat_label) {
    extreme_fields.push_back({name, columns.size(), 1, false, dat_label});
    columns.push_back(name);
    return columns.size() - 1;
  };
  std::size_t search_column = 0;
  std::size_t lo_column = 0;
  if (extremes) {
    add_column("target", "at");
    add_column("reached", "");
    if (e.searched) search_column = add_column("search", "search");
    if (e.certified) {
      // These three must be added one after another: the rows below reach hi and width as
      // lo_column + 1 and lo_column + 2.
      lo_column = add_column("lo", "enclosure");
      add_column("hi", "");
      add_column("width", "width");
    }
  }
  // The column names are moved into the table, so add_column must not be called after this.
  ResultTable table("quantity", std::move(columns));
  const Field from{"from", 0};
  const Field to{"to", 1};
  // Reads the from column. A ratio r at target 5 is stored as the cells 5, 5, r, and this field
  // shows the first of them.
  const Field target{"target", 0};
  const Field ratio{"ratio", 2};
  const auto labelled = [](const char* label) {
    DatLayout dat;
    dat.prefix = std::string(label) + " ";
    return dat;
  };
  table.add_block("bounds", Shape::pair, {from, to}, labelled("bounds"))
      .add_row({e.lower_bound, e.upper_bound});
  if (!e.ratios.empty()) {
    Block& block = table.add_block("ratio", Shape::records, {target, ratio}, labelled("ratio"));
    block.json_key = "ratios";
    for (const auto& [x, r] : e.ratios) block.add_row({x, x, r});
  }
  for (const auto& [label, results] :
       {std::pair{"robustness", &e.robustness}, std::pair{"consistency", &e.consistency}}) {
    // A kind of extreme that was not asked for gets no block at all, rather than an empty one.
    if (results->empty()) continue;
    Block& block = table.add_block(label, Shape::records, extreme_fields, labelled(label));
    for (const auto& r : *results) {
      // The cells are filled by position. Indices 3 and 4 are fixed because target and reached are
      // the first columns added whenever there is an extreme; the later ones depend on the flags,
      // so they go through the saved indices.
      Cell* cell = block.add_empty_row();
      cell[0] = r.from;
      cell[1] = r.to;
      cell[2] = r.exact.value;
      cell[3] = r.exact.target;
      cell[4] = reached_text(r.exact);
      if (e.searched) cell[search_column] = r.search;
      if (e.certified) {
        cell[lo_column] = r.proven.lo;
        cell[lo_column + 1] = r.proven.hi;
        cell[lo_column + 2] = r.proven.width();
      }
    }
  }
  if (e.curve) {
    DatLayout dat;
    dat.headed = true;  // gnuplot: index 'curve'
    Block& block = table.add_block("curve", Shape::columns, {target, ratio}, dat);
    // A row takes block.width cells, not one, so the room needed is points times width.
    block.cells.reserve(e.curve->points.size() * block.width);
    for (const auto& [x, r] : e.curve->points) block.add_row({x, x, r});
  }
  return table;
}

std::string bounds_text(const Sequence& s) {
  return "[" + exact(s.lower_bound) + ", " + exact(s.upper_bound) + "]";
}

// Both bounds are valid targets. The test is written as what must hold, so a NaN, for which both
// comparisons are false, is refused as well.
void require_target(const Sequence& s, std::string_view option, double x) {
  require(s.lower_bound <= x && x <= s.upper_bound, option,
          exact(x) + " lies outside the strategy's targets " + bounds_text(s));
}

// Refusals that need only the options come first, then those that need the strategy, then the
// outputs are set up and the work is done. Keep this order: a refused option should cost neither a
// long evaluation nor touch an output.
void run_eval(const EvalOptions& o) {
  const double eps = parse_number("--eps", o.eps);
  require(eps > 0, "--eps", "must be positive, got " + exact(eps));
  const Format format = parse_format(o.format);
  // Asked before the strategy is read, so that a refusal does not first consume standard input.
  if (o.certify) require_certification("--certify");
  Sequence strategy = load_strategy(o.file);
  require_evaluable(strategy, o.file == "-" ? "standard input" : o.file);

  std::vector<double> targets;
  for (const auto& text : o.at) {
    targets.push_back(parse_number("--at", text));
    require_target(strategy, "--at", targets.back());
  }
  std::vector<std::pair<double, double>> robustness_ranges;
  std::vector<std::pair<double, double>> consistency_ranges;
  // Handles both range options alike: each entry ties the texts to the vector they are parsed into
  // and to the option name used in a refusal. Both ends of a range must be targets of the
  // strategy.
  for (const auto& [texts, ranges, option] :
       {std::tuple{&o.robustness, &robustness_ranges, "--robustness"},
        std::tuple{&o.consistency, &consistency_ranges, "--consistency"}}) {
    for (const auto& text : *texts) {
      ranges->push_back(parse_range(option, text));
      require_target(strategy, option, ranges->back().first);
      require_target(strategy, option, ranges->back().second);
    }
  }
  // Any curve setting, or a figure, asks for the curve.
  const bool curve = o.curve || o.step || o.from || o.to || !o.plot.empty();
  // Without --from and --to the curve spans all of the strategy's targets.
  double from = strategy.lower_bound;
  double to = strategy.upper_bound;
  double step = 0;
  if (curve) {
    if (o.from) from = parse_number("--from", *o.from);
    if (o.to) to = parse_number("--to", *o.to);
    require_target(strategy, "--from", from);
    require_target(strategy, "--to", to);
    // Equal ends are accepted and ask for the curve at a single target.
    require(from <= to, "--to",
            "must not lie below --from (" + exact(from) + "), got " + exact(to));
    step = o.step ? parse_number("--step", *o.step) : default_curve_step(from, to, kCurveSamples);
    // Called for its check of the step alone; no result is taken from it.
    count_steps("--step", from, to, step, false);
  }
  DataDestination destination("--output", o.output);
  std::optional<Figure> figure;
  if (!o.plot.empty()) figure.emplace(o.plot);

  Evaluation e;
  e.lower_bound = strategy.lower_bound;
  e.upper_bound = strategy.upper_bound;
  for (double x : targets) e.ratios.emplace_back(x, strategy.compute_ratio(x));
  e.searched = o.method == "search";
  e.certified = o.certify;
  if (!robustness_ranges.empty() || !consistency_ranges.empty()) {
    // Built once and shared by the ranges of both kinds, and only when there is at least one.
    const RatioProfile profile(strategy);
    for (const auto& [a, b] : robustness_ranges) {
      RangeResult& r = e.robustness.emplace_back(RangeResult{a, b, profile.sup(a, b)});
      // The search and the enclosure work on the strategy itself, not on the profile, so they
      // stand beside the exact value as separate results for the same range.
      if (e.searched) r.search = strategy.find_maximum(a, b, eps, false);
      if (e.certified) r.proven = proven_sup(strategy, a, b);
    }
    // The mirror of the loop above: the infimum in place of the supremum, with the matching search
    // and enclosure.
    for (const auto& [a, b] : consistency_ranges) {
      RangeResult& r = e.consistency.emplace_back(RangeResult{a, b, profile.inf(a, b)});
      if (e.searched) r.search = strategy.find_minimum(a, b, eps, true);
      if (e.certified) r.proven = proven_inf(strategy, a, b);
    }
  }
  if (curve) e.curve = strategy.generate_ratio(step, from, to);
  // These checks stand before the write, so that a ratio that is not finite ends the command
  // without a partly written table.
  for (const auto& [x, r] : e.ratios) require_finite_ratio(x, r);
  for (const auto* results : {&e.robustness, &e.consistency}) {
    for (const auto& r : *results) {
      require_finite_ratio(r.exact.target, r.exact.value);
      // The search gives a value but no target, so the start of the range is named instead.
      if (e.searched) require_finite_ratio(r.from, r.search);
    }
  }
  if (e.curve) {
    for (const auto& [x, r] : e.curve->points) require_finite_ratio(x, r);
  }

  destination.write(write_table(evaluation_table(e), format));
  // Drawn after the data is written, so a failure while drawing does not hold the data back. The
  // curve is set here, because a --plot path asks for it.
  if (figure) {
    // The figure is labelled with the file name without its directories: "runs/a.txt" gives
    // "a.txt". Standard input has no name to show.
    const std::string title =
        o.file == "-" ? "strategy" : std::filesystem::path(o.file).filename().string();
    figure->draw({"target", "ratio", {{title, e.curve->points, false}}, std::nullopt});
  }
}

// A text option whose absence differs from an empty text.
CLI::Option* add_optional(CLI::App& app, const std::string& name, std::optional<std::string>& value,
                          const std::string& description) {
  // The function runs only when the option is on the command line, so the value stays empty
  // otherwise. It holds a reference to the value, which must live until parsing is over.
  return app.add_option_function<std::string>(
      name, [&value](const std::string& text) { value = text; }, description);
}

}  // namespace

// The options write into the fields of o while the command line is parsed, after this function has
// returned; the copy of the shared pointer in the returned function keeps them alive until
// run_eval has read them.
Command add_eval(CLI::App& parent) {
  auto o = std::make_shared<EvalOptions>();
  CLI::App* app = parent.add_subcommand(
      "eval", "Ratios, robustness and consistency of a strategy given as a text file");
  app->add_option("FILE", o->file,
                  "Strategy file, - for standard input: one interval per line (\"lower upper\", "
                  "one number for a point bid, or \"[ lower - upper ]\"); # starts a comment")
      ->type_name("FILE")
      ->required();
  app->add_option("--at", o->at, "Ratio at this target (repeatable)")->type_name("X");
  app->add_flag("--curve", o->curve, "The sampled ratio curve");
  add_optional(*app, "--step", o->step, "Curve: target increment (default: 1/1000 of the range)")
      ->type_name("NUMBER");
  add_optional(*app, "--from", o->from, "Curve: first target (default: the lower bound)")
      ->type_name("X");
  add_optional(*app, "--to", o->to, "Curve: last target (default: the upper bound)")
      ->type_name("X");
  app->add_option("--robustness", o->robustness,
                  "Supremum of the ratio on targets A:B, with where it is reached (repeatable)")
      ->type_name("A:B");
  app->add_option("--consistency", o->consistency,
                  "Infimum of the ratio on targets A:B, with where it is reached (repeatable)")
      ->type_name("A:B");
  app->add_option("--method", o->method,
                  "exact: the extremes from the ratio's pieces; search: also the value the "
                  "model's searches find, beside them")
      ->type_name("METHOD")
      ->check(CLI::IsMember({"exact", "search"}))
      ->capture_default_str();
  app->add_option("--eps", o->eps, "Tolerance of the searches of --method search")
      ->type_name("NUMBER")
      ->capture_default_str();
  app->add_flag("--certify", o->certify,
                "Also a proven enclosure [lo, hi] of each extreme, and its width");
  app->add_option("-o,--output", o->output, "Data file (default: standard output)")
      ->type_name("PATH");
  add_format_option(*app, o->format, {"dat", "csv", "json"});
  app->add_option("--plot", o->plot, "Draw the ratio curve into an .svg, .png or .pdf file")
      ->type_name("PATH");
  return {app, [o] { run_eval(*o); }};
}

}  // namespace ratiolab::cli
