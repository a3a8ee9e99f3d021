// ratiolab eval FILE|-: ratios, robustness and consistency of a strategy file.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "cli/commands/commands.hpp"
#include "cli/io/extremes.hpp"
#include "cli/io/numbers.hpp"
#include "cli/io/output.hpp"
#include "cli/io/plot_gnuplot.hpp"
#include "cli/io/request_options.hpp"
#include "cli/io/result_table.hpp"
#include "ratiolab/eval_request.hpp"
#include "ratiolab/strategy_file.hpp"

namespace ratiolab::cli {

namespace {

struct EvalOptions {
  std::string file;
  std::vector<std::string> at;
  bool curve = false;
  std::optional<std::string> step;  // each set only when given
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::vector<std::string> robustness;
  std::vector<std::string> consistency;
  std::string method = EvalRequest{}.method;
  std::string eps = default_text(EvalRequest{}.eps);
  bool certify = false;
  std::string output;
  std::string format = "dat";
  std::string plot;
};

std::string strategy_name(const EvalOptions& o) { return o.file == "-" ? "standard input" : o.file; }

// Closes the descriptor it holds.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// The strategy named on the command line, opened once (a FIFO's writer may
// be gone by a second open); a file that cannot be opened or a refused text
// is refused input (exit status 2), a read error a failure (1).
Sequence load_strategy(const std::string& file) {
  try {
    if (file == "-") return read_strategy_descriptor(STDIN_FILENO, "standard input");
    const OpenFile opened{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
    if (opened.fd < 0) {
      const int error = errno;
      throw Refused("FILE", "cannot read " + in_quotes(file) + ": " +
                                std::generic_category().message(error));
    }
    return read_strategy_descriptor(opened.fd, file);
  } catch (const StrategyFileError& e) {
    throw Refused(e.where(), e.reason());
  }
}

// Whether some extreme's error bound exceeds an ulp: the data file shows the
// bounds then.
bool errors_worth_showing(const EvalResult& e) {
  for (const auto* results : {&e.robustness, &e.consistency}) {
    for (const RangeExtreme& r : *results) {
      if (error_beyond_an_ulp(r.exact)) return true;
    }
  }
  return false;
}

// The evaluation as a table: one row per quantity, the targets in from and to
// (a ratio's target in both), the result in value. An extreme adds where it
// is reached (target, reached: "attained" or "approached"), the bound on its
// rounding error (error), the search's value (search) and the enclosure (lo,
// hi, width) when asked for; its dat line reads "robustness A B VALUE at
// TARGET attained [error E] [search S] [enclosure LO HI width W]", the error
// shown when some extreme's exceeds an ulp.
ResultTable evaluation_table(const EvalResult& e) {
  std::vector<std::string> columns = {"from", "to", "value"};
  const bool extremes = !e.robustness.empty() || !e.consistency.empty();
  std::vector<Field> extreme_fields = {{"from", 0}, {"to", 1}, {"value", 2}};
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
    add_column("error", "error");
    extreme_fields.back().in_dat = errors_worth_showing(e);
    if (e.searched) search_column = add_column("search", "search");
    if (e.certified) {
      lo_column = add_column("lo", "enclosure");
      add_column("hi", "");
      add_column("width", "width");
    }
  }
  ResultTable table("quantity", std::move(columns));
  const Field from{"from", 0};
  const Field to{"to", 1};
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
    Block& block = table.add_block(label, Shape::records, extreme_fields, labelled(label));
    for (const RangeExtreme& r : *results) {
      Cell* cell = block.add_empty_row();
      cell[0] = r.from;
      cell[1] = r.to;
      cell[2] = r.exact.value;
      cell[3] = r.exact.target;
      cell[4] = reached_text(r.exact);
      cell[5] = r.exact.error;
      if (r.search) cell[search_column] = *r.search;
      if (r.proven) {
        cell[lo_column] = r.proven->lo;
        cell[lo_column + 1] = r.proven->hi;
        cell[lo_column + 2] = r.proven->width();
      }
    }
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

EvalRequest eval_request(const EvalOptions& o, Sequence strategy) {
  EvalRequest request;
  request.strategy = std::move(strategy);
  for (const auto& text : o.at) request.at.push_back(parse_number("--at", text));
  for (const auto& [texts, ranges, option] :
       {std::tuple{&o.robustness, &request.robustness, "--robustness"},
        std::tuple{&o.consistency, &request.consistency, "--consistency"}}) {
    for (const auto& text : *texts) ranges->push_back(parse_range(option, text));
  }
  // Any curve setting, or a figure, asks for the curve.
  request.curve = o.curve || !o.plot.empty();
  if (o.step) request.step = parse_number("--step", *o.step);
  if (o.from) request.start = parse_number("--from", *o.from);
  if (o.to) request.stop = parse_number("--to", *o.to);
  request.method = o.method;
  request.eps = parse_number("--eps", o.eps);
  request.certify = o.certify;
  request.prover = program_prover();
  return request;
}

void run_eval(const EvalOptions& o) {
  const Format format = parse_format(o.format);
  const std::string name = strategy_name(o);
  const OptionName renamed[] = {{"strategy", name}, {"start", "--from"}, {"stop", "--to"}};
  EvalRequest request = eval_request(o, load_strategy(o.file));
  refuse_if(request.problem(), renamed);
  DataDestination destination("--output", o.output);
  std::optional<Figure> figure;
  if (!o.plot.empty()) figure.emplace(o.plot, destination);

  // A strategy whose extremes leave the doubles is refused by the run.
  const EvalResult e = refusing(renamed, [&] { return run(std::move(request)); });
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
  // The function runs only when the option is on the command line, so the value stays empty
  // otherwise. It holds a reference to the value, which must live until parsing is over.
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
  add_optional(*app, "--step", o->step,
               "Curve: target increment (default: 1/" + default_text(EvalRequest::kCurveSamples) +
                   " of the range)")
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
  const std::vector<std::string> methods(eval_methods().begin(), eval_methods().end());
  app->add_option("--method", o->method,
                  "exact: the extremes from the ratio's pieces; search: also the value the "
                  "model's searches find, beside them")
      ->type_name("METHOD")
      ->check(CLI::IsMember(methods))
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
