// ratiolab eval FILE|-: ratios, robustness and consistency of a strategy file.

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cli/commands.hpp"
#include "cli/numbers.hpp"
#include "cli/output.hpp"
#include "cli/plot_gnuplot.hpp"
#include "interval.hpp"
#include "sequence.hpp"
#include "strategy_file.hpp"

namespace ratiolab::cli {

namespace {

// Default number of curve samples when --step is not given.
constexpr double kCurveSamples = 1000;

// Numbers stay as the text typed until run_eval parses them, so a refusal can name the option. The
// optionals let run_eval tell an absent setting, which takes a default from the strategy's bounds,
// from one that was given.
struct EvalOptions {
  std::string file;
  std::vector<std::string> at;
  bool curve = false;
  std::optional<std::string> step;  // each set only when given
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::vector<std::string> robustness;
  std::vector<std::string> consistency;
  std::string eps = "1e-06";
  std::string output;
  std::string format = "dat";
  std::string plot;
};

// The strategy named on the command line; a refused text is refused input
// (exit status 2), a read error a failure (1).
Sequence load_strategy(const std::string& file) {
  try {
    if (file == "-") return read_strategy_descriptor(STDIN_FILENO, "standard input");
    // The temporary stream only tests that the file opens and closes at once, so an unopenable
    // path is reported against FILE before the reader runs.
    require(std::ifstream(file).is_open(), "FILE", "cannot read " + in_quotes(file));
    return read_strategy_file(file);
  } catch (const StrategyFileError& e) {
    throw Refused(e.where(), e.reason());
  }
}

// One requested range with its result: the largest ratio found when it sits in the robustness
// list, the smallest in the consistency list.
struct RangeResult {
  double from;
  double to;
  double value;
};

// Everything run_eval computes, independent of the format. The three writers below read only this,
// so a new quantity needs a field here and a line in each of them.
struct Evaluation {
  double lower_bound = 0;
  double upper_bound = 0;
  std::vector<std::pair<double, double>> ratios;
  std::vector<RangeResult> robustness;
  std::vector<RangeResult> consistency;
  // Empty unless a curve was asked for; the writers then leave its section out.
  std::optional<Plot> curve;
};

// One keyword-led line per result. Numbers go through the stream at its default six significant
// digits, so 2.7182818 prints as 2.71828.
std::string dat_output(const Evaluation& e) {
  std::ostringstream out;
  out << "bounds " << e.lower_bound << " " << e.upper_bound << "\n";
  for (const auto& [x, r] : e.ratios) out << "ratio " << x << " " << r << "\n";
  for (const auto& r : e.robustness) {
    out << "robustness " << r.from << " " << r.to << " " << r.value << "\n";
  }
  for (const auto& r : e.consistency) {
    out << "consistency " << r.from << " " << r.to << " " << r.value << "\n";
  }
  // The previous line already ended with a newline, so these two make the two blank lines by which
  // gnuplot separates data sets.
  if (e.curve) out << "\n\n# curve\n" << *e.curve;  // gnuplot: index 'curve'
  return out.str();
}

// Each row has four fields, whatever the quantity. Bounds have no value, so the row ends in a
// comma: bounds 1 and 8 give "bounds,1,8,". A single target fills both from and to.
std::string csv_output(const Evaluation& e) {
  std::string out = "quantity,from,to,value\n";
  out += "bounds," + exact(e.lower_bound) + "," + exact(e.upper_bound) + ",\n";
  for (const auto& [x, r] : e.ratios)
    out += "ratio," + exact(x) + "," + exact(x) + "," + exact(r) + "\n";
  for (const auto& r : e.robustness) {
    out += "robustness," + exact(r.from) + "," + exact(r.to) + "," + exact(r.value) + "\n";
  }
  for (const auto& r : e.consistency) {
    out += "consistency," + exact(r.from) + "," + exact(r.to) + "," + exact(r.value) + "\n";
  }
  if (e.curve) {
    for (const auto& [x, r] : e.curve->points) {
      out += "curve," + exact(x) + "," + exact(x) + "," + exact(r) + "\n";
    }
  }
  return out;
}

// The ordered type keeps keys in insertion order. Quantities that were not asked for get no key at
// all, rather than an empty list.
std::string json_output(const Evaluation& e) {
  using Json = nlohmann::ordered_json;
  Json out = {{"bounds", {e.lower_bound, e.upper_bound}}};
  if (!e.ratios.empty()) {
    Json ratios = Json::array();
    for (const auto& [x, r] : e.ratios) ratios.push_back({{"target", x}, {"ratio", r}});
    out["ratios"] = ratios;
  }
  const auto ranges = [](const std::vector<RangeResult>& results) {
    Json list = Json::array();
    for (const auto& r : results)
      list.push_back({{"from", r.from}, {"to", r.to}, {"value", r.value}});
    return list;
  };
  if (!e.robustness.empty()) out["robustness"] = ranges(e.robustness);
  if (!e.consistency.empty()) out["consistency"] = ranges(e.consistency);
  if (e.curve) {
    // The curve is written as two parallel arrays: entry i of target belongs to entry i of ratio,
    // so both must be filled in the same loop.
    Json targets = Json::array();
    Json ratios = Json::array();
    for (const auto& [x, r] : e.curve->points) {
      targets.push_back(x);
      ratios.push_back(r);
    }
    out["curve"] = {{"target", targets}, {"ratio", ratios}};
  }
  return out.dump(2) + "\n";
}

std::string bounds_text(const Sequence& s) {
  return "[" + exact(s.lower_bound) + ", " + exact(s.upper_bound) + "]";
}

// Both bounds are included. The test is written so that NaN, which fails each comparison, is
// refused too.
void require_target(const Sequence& s, std::string_view option, double x) {
  require(s.lower_bound <= x && x <= s.upper_bound, option,
          exact(x) + " lies outside the strategy's targets " + bounds_text(s));
}

// Parses and checks the options, then computes, then writes. Tolerance and format come before the
// strategy is loaded, so a mistake there is reported without consuming standard input.
void run_eval(const EvalOptions& o) {
  const double eps = parse_number("--eps", o.eps);
  require(eps > 0, "--eps", "must be positive, got " + exact(eps));
  const Format format = parse_format(o.format);
  Sequence strategy = load_strategy(o.file);

  std::vector<double> targets;
  for (const auto& text : o.at) {
    targets.push_back(parse_number("--at", text));
    require_target(strategy, "--at", targets.back());
  }
  std::vector<std::pair<double, double>> robustness_ranges;
  std::vector<std::pair<double, double>> consistency_ranges;
  // Both options share one loop through pointers to their texts and result lists; the option name
  // travels along for the messages.
  for (const auto& [texts, ranges, option] :
       {std::tuple{&o.robustness, &robustness_ranges, "--robustness"},
        std::tuple{&o.consistency, &consistency_ranges, "--consistency"}}) {
    for (const auto& text : *texts) {
      ranges->push_back(parse_range(option, text));
      // The targets form one closed interval, so checking the two ends covers the whole range
      // between them.
      require_target(strategy, option, ranges->back().first);
      require_target(strategy, option, ranges->back().second);
    }
  }
  // Any curve setting, or a figure, asks for the curve.
  const bool curve = o.curve || o.step || o.from || o.to || !o.plot.empty();
  double from = strategy.lower_bound;
  double to = strategy.upper_bound;
  double step = 0;
  if (curve) {
    if (o.from) from = parse_number("--from", *o.from);
    if (o.to) to = parse_number("--to", *o.to);
    require_target(strategy, "--from", from);
    require_target(strategy, "--to", to);
    require(from <= to, "--to",
            "must not lie below --from (" + exact(from) + "), got " + exact(to));
    // From 2 to 12 the default step is 10 / 1000 = 0.01. When both ends coincide that quotient
    // would be 0, so 1 is used instead.
    step = o.step ? parse_number("--step", *o.step) : (to > from ? (to - from) / kCurveSamples : 1);
    count_steps("--step", from, to, step, false);
  }
  // Output and figure are set up before the computation, so whatever their constructors reject is
  // reported before any search runs.
  DataDestination destination("--output", o.output);
  std::optional<Figure> figure;
  if (!o.plot.empty()) figure.emplace(o.plot);

  Evaluation e;
  e.lower_bound = strategy.lower_bound;
  e.upper_bound = strategy.upper_bound;
  // Results keep the order of the command line, and a repeated target or range is computed and
  // reported again.
  for (double x : targets) e.ratios.emplace_back(x, strategy.compute_ratio(x));
  for (const auto& [a, b] : robustness_ranges) {
    e.robustness.push_back({a, b, strategy.find_maximum(a, b, eps, false)});
  }
  for (const auto& [a, b] : consistency_ranges) {
    e.consistency.push_back({a, b, strategy.find_minimum(a, b, eps, true)});
  }
  if (curve) e.curve = strategy.generate_ratio(step, from, to);

  switch (format) {
    case Format::dat:
      destination.write(dat_output(e));
      break;
    case Format::csv:
      destination.write(csv_output(e));
      break;
    case Format::json:
      destination.write(json_output(e));
      break;
  }
  // The data is already written here, so a failing drawing does not lose it.
  if (figure) {
    const std::string title =
        o.file == "-" ? "strategy" : std::filesystem::path(o.file).filename().string();
    // A figure implies a nonempty --plot, which also set curve above, so e.curve holds a value.
    figure->draw({"target", "ratio", {{title, e.curve->points, false}}, std::nullopt});
  }
}

// A text option whose absence differs from an empty text.
CLI::Option* add_optional(CLI::App& app, const std::string& name, std::optional<std::string>& value,
                          const std::string& description) {
  // The callback runs only when the option appears, otherwise value stays empty. It keeps a
  // reference, so value must outlive the parsing.
  return app.add_option_function<std::string>(
      name, [&value](const std::string& text) { value = text; }, description);
}

}  // namespace

Command add_eval(CLI::App& parent) {
  // The parser holds references into these options and the returned action reads them after
  // parsing, so the action's copy of the pointer keeps them alive once this function returns.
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
  app->add_option("--robustness", o->robustness, "Largest ratio on targets A:B (repeatable)")
      ->type_name("A:B");
  app->add_option("--consistency", o->consistency, "Smallest ratio on targets A:B (repeatable)")
      ->type_name("A:B");
  app->add_option("--eps", o->eps, "Tolerance of the robustness and consistency searches")
      ->type_name("NUMBER")
      ->capture_default_str();
  app->add_option("-o,--output", o->output, "Data file (default: standard output)")
      ->type_name("PATH");
  add_format_option(*app, o->format, {"dat", "csv", "json"});
  app->add_option("--plot", o->plot, "Draw the ratio curve into an .svg, .png or .pdf file")
      ->type_name("PATH");
  return {app, [o] { run_eval(*o); }};
}

}  // namespace ratiolab::cli
