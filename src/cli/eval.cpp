// ratiolab eval FILE|-: ratios, robustness and consistency of a strategy file.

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

#include "cli/commands.hpp"
#include "cli/numbers.hpp"
#include "cli/output.hpp"
#include "cli/plot_gnuplot.hpp"
#include "cli/result_table.hpp"
#include "interval.hpp"
#include "sequence.hpp"

namespace ratiolab::cli {

namespace {

// Default number of curve samples when --step is not given.
constexpr double kCurveSamples = 1000;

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

std::vector<std::string> split_blanks(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string trimmed(const std::string& text) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && blank(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && blank(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// One interval per line: "lower upper", one number for a point bid, or the
// "[ lower - upper ]" form in which a sequence prints; "#" starts a comment.
Sequence read_strategy(const std::string& name, std::istream& in) {
  Sequence strategy;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string where = name + ":" + std::to_string(number);
    const std::string content = trimmed(line.substr(0, line.find('#')));
    if (content.empty()) continue;
    const std::string malformed =
        "expected \"lower upper\", one number or "
        "\"[ lower - upper ]\", got " +
        in_quotes(content);
    std::vector<std::string> words;
    if (content.front() == '[') {
      require(content.back() == ']', where, malformed);
      words = split_blanks(content.substr(1, content.size() - 2));
      require(words.size() == 3 && words[1] == "-", where, malformed);
      words.erase(words.begin() + 1);
    } else {
      words = split_blanks(content);
      require(words.size() == 1 || words.size() == 2, where, malformed);
    }
    const double lower = parse_number(where, words.front());
    const double upper = parse_number(where, words.back());
    require(lower <= upper, where,
            "the lower end " + exact(lower) + " is above the upper end " + exact(upper));
    if (strategy.count > 0) {
      const double previous = strategy.intervals.back().upper;
      require(lower >= previous, where,
              "the interval starts at " + exact(lower) + ", before the previous one ends (" +
                  exact(previous) + ")");
    }
    strategy.add_interval(words.size() == 1 ? Interval(lower) : Interval(lower, upper));
  }
  require(strategy.count >= 2, name,
          "a strategy needs at least two intervals, found " + std::to_string(strategy.count));
  return strategy;
}

Sequence load_strategy(const std::string& file) {
  if (file == "-") return read_strategy("standard input", std::cin);
  std::ifstream in(file);
  require(in.is_open(), "FILE", "cannot read " + in_quotes(file));
  return read_strategy(file, in);
}

struct RangeResult {
  double from;
  double to;
  double value;
};

struct Evaluation {
  double lower_bound = 0;
  double upper_bound = 0;
  std::vector<std::pair<double, double>> ratios;
  std::vector<RangeResult> robustness;
  std::vector<RangeResult> consistency;
  std::optional<Plot> curve;
};

// The evaluation as a table: one row per quantity, the targets in from and to
// (a ratio's target in both), the result in value.
ResultTable evaluation_table(const Evaluation& e) {
  ResultTable table("quantity", {"from", "to", "value"});
  const Field from{"from", 0};
  const Field to{"to", 1};
  const Field value{"value", 2};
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
    if (results->empty()) continue;
    Block& block = table.add_block(label, Shape::records, {from, to, value}, labelled(label));
    for (const auto& r : *results) block.add_row({r.from, r.to, r.value});
  }
  if (e.curve) {
    DatLayout dat;
    dat.headed = true;  // gnuplot: index 'curve'
    Block& block = table.add_block("curve", Shape::columns, {target, ratio}, dat);
    block.cells.reserve(e.curve->points.size() * block.width);
    for (const auto& [x, r] : e.curve->points) block.add_row({x, x, r});
  }
  return table;
}

std::string bounds_text(const Sequence& s) {
  return "[" + exact(s.lower_bound) + ", " + exact(s.upper_bound) + "]";
}

void require_target(const Sequence& s, std::string_view option, double x) {
  require(s.lower_bound <= x && x <= s.upper_bound, option,
          exact(x) + " lies outside the strategy's targets " + bounds_text(s));
}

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
    step = o.step ? parse_number("--step", *o.step) : (to > from ? (to - from) / kCurveSamples : 1);
    count_steps("--step", from, to, step, false);
  }
  DataDestination destination("--output", o.output);
  std::optional<Figure> figure;
  if (!o.plot.empty()) figure.emplace(o.plot);

  Evaluation e;
  e.lower_bound = strategy.lower_bound;
  e.upper_bound = strategy.upper_bound;
  for (double x : targets) e.ratios.emplace_back(x, strategy.compute_ratio(x));
  for (const auto& [a, b] : robustness_ranges) {
    e.robustness.push_back({a, b, strategy.find_maximum(a, b, eps, false)});
  }
  for (const auto& [a, b] : consistency_ranges) {
    e.consistency.push_back({a, b, strategy.find_minimum(a, b, eps, true)});
  }
  if (curve) e.curve = strategy.generate_ratio(step, from, to);

  destination.write(write_table(evaluation_table(e), format));
  if (figure) {
    const std::string title =
        o.file == "-" ? "strategy" : std::filesystem::path(o.file).filename().string();
    figure->draw({"target", "ratio", {{title, e.curve->points, false}}, std::nullopt});
  }
}

// A text option whose absence differs from an empty text.
CLI::Option* add_optional(CLI::App& app, const std::string& name, std::optional<std::string>& value,
                          const std::string& description) {
  return app.add_option_function<std::string>(
      name, [&value](const std::string& text) { value = text; }, description);
}

}  // namespace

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
