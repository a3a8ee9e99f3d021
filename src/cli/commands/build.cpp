// ratiolab build FAMILY: one strategy of a family, printed in the form that
// eval reads back. Each family of the core's table is a subcommand.

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands/commands.hpp"
#include "cli/io/extremes.hpp"
#include "cli/io/numbers.hpp"
#include "cli/io/output.hpp"
#include "cli/io/request_options.hpp"
#include "cli/io/result_table.hpp"
#include "ratiolab/build_request.hpp"
#include "ratiolab/strategy_file.hpp"

namespace ratiolab::cli {

namespace {

constexpr OptionName kRenamed[] = {{"R", "--r"}, {"family", "FAMILY"}};

// The options of one family's subcommand.
struct FamilyOptions {
  const BuildFamily* family = nullptr;
  CLI::App* app = nullptr;
  std::string R;
  std::optional<std::string> eps;
  std::string params;
  std::vector<std::string> gaps;
  std::string output;
  std::string format = "dat";
  bool as_built = false;  // --no-tighten
};

// The name of a narrowed parameter as the outputs give the parameters and
// gaps: b, the prefix gap; v1, v2...: the gaps before u1, u2...; u1, u2...:
// the widths.
std::string parameter_name(const Narrowing& n) {
  if (n.parameter == Narrowing::Parameter::width) return "u" + std::to_string(n.index);
  return n.index == 0 ? "b" : "v" + std::to_string(n.index);
}

// The strategy as a table: its intervals as rows of (lower, upper), the other
// quantities one value each. The data file shows them as comment lines around
// the "[ lower - upper ]" lines, so that eval reads it back as it is. The
// exact robustness is a record: its value, target, how it is reached and its
// error bound (in the data file where it exceeds an ulp). A smooth member of
// given widths records no robustness nor consistency: it has no such lines.
// A tight strategy held to its bound lists the parameters narrowed:
// "# tightened v2 by D from F to T excess E".
ResultTable built_table(const BuildResult& b) {
  ResultTable table("quantity", {"value", "upper", "reached", "error", "to", "by"});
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
  const auto single = [&](const char* key, double v) {
    table.add_block(key, Shape::value, {value}, comment(key)).add_row({v});
    return table.blocks.size() - 1;
  };
  DatLayout hidden;
  hidden.shown = false;
  table.add_block("family", Shape::value, {value}, hidden).add_row({b.family});
  table.add_block("r", Shape::value, {value}, comment(b.family + " strategy for robustness bound"))
      .add_row({b.R});
  std::vector<std::size_t> comments_after;
  if (!b.params.empty()) comments_after.push_back(list("parameters", b.params));
  if (!b.gaps.empty()) comments_after.push_back(list("gaps", b.gaps));
  if (!b.narrowed.empty()) {
    Block& narrowed = table.add_block(
        "tightened", Shape::records,
        {{"parameter", 2}, {"by", 5, 1, false, "by"}, {"from", 0, 1, false, "from"},
         {"to", 4, 1, false, "to"}, {"excess", 3, 1, false, "excess"}},
        comment("tightened"));
    for (const Narrowing& n : b.narrowed) {
      narrowed.add_row({n.from, Cell{}, parameter_name(n), n.excess, n.to, std::abs(n.from - n.to)});
    }
    comments_after.push_back(table.blocks.size() - 1);
  }
  // The file form, each end the shortest text that reads back as the same double.
  DatLayout interval;
  interval.verbatim = strategy_text(b.sequence);
  Block& intervals =
      table.add_block("intervals", Shape::rows, {{"lower", 0}, {"upper", 1}}, interval);
  for (const auto& iv : b.sequence.intervals) intervals.add_row({iv.lower, iv.upper});
  // The data file gives the intervals right after its first line.
  table.dat_order = {0, 1, table.blocks.size() - 1};
  table.dat_order.insert(table.dat_order.end(), comments_after.begin(), comments_after.end());
  if (b.robustness) table.dat_order.push_back(single("robustness", *b.robustness));
  std::optional<std::size_t> consistency;
  if (b.consistency) consistency = single("consistency", *b.consistency);
  Field error{"error", 3, 1, false, "error"};
  error.in_dat = error_beyond_an_ulp(b.exact_robustness);
  table
      .add_block("exact_robustness", Shape::record,
                 {value, {"target", 1, 1, false, "at"}, {"reached", 2}, error},
                 comment("exact robustness"))
      .add_row({b.exact_robustness.value, b.exact_robustness.target,
                reached_text(b.exact_robustness), b.exact_robustness.error});
  table.dat_order.push_back(table.blocks.size() - 1);
  if (consistency) table.dat_order.push_back(*consistency);
  return table;
}

BuildRequest build_request(const FamilyOptions& o) {
  BuildRequest request;
  request.family = std::string(o.family->name);
  request.R = parse_number("--r", o.R);
  if (o.eps) request.eps = parse_number("--eps", *o.eps);
  if (!o.params.empty()) request.params = parse_number_list("--params", o.params);
  for (const auto& text : o.gaps) request.gaps.push_back(parse_number("--gaps", text));
  request.tighten = !o.as_built;
  request.prover = program_prover();
  return request;
}

void run_build(const FamilyOptions& o) {
  const BuildRequest request = build_request(o);
  refuse_if(request.problem(), kRenamed);
  DataDestination destination("--output", o.output);
  const BuildResult built = refusing(kRenamed, [&] { return run(request); });
  destination.write(write_table(built_table(built), parse_format(o.format)));
}

void add_family(CLI::App& build, FamilyOptions& o) {
  const BuildFamily& f = *o.family;
  CLI::App* app = build.add_subcommand(std::string(f.name), std::string(f.description));
  o.app = app;
  app->add_option("--r", o.R, "Robustness bound, at least e")->type_name("R")->required();
  if (f.default_eps) {
    app->add_option_function<std::string>(
           "--eps", [&o](const std::string& text) { o.eps = text; },
           "Tolerance of the construction's searches")
        ->type_name("NUMBER")
        ->default_str(default_text(*f.default_eps));
  }
  if (!f.params_form.empty()) {
    CLI::Option* params =
        app->add_option("--params", o.params,
                        std::string(f.params_form) + ": " + std::string(f.params_meaning))
            ->type_name(std::string(f.params_form));
    if (f.params_required) params->required();
  }
  if (f.takes_gaps) {
    app->add_option("--gaps", o.gaps, "v...: the gap before each width u")
        ->type_name("v...")
        ->delimiter(',');
  }
  if (f.tightens) {
    app->add_flag("--no-tighten", o.as_built,
                  "Print the construction's strategy as it is, without narrowing its gaps "
                  "and widths where its exact ratio exceeds R");
  }
  app->add_option("-o,--output", o.output, "Output file (default: standard output)")
      ->type_name("PATH");
  add_format_option(*app, o.format, {"dat", "json"});
}

}  // namespace

Command add_build(CLI::App& parent) {
  CLI::App* app = parent.add_subcommand(
      "build", "One strategy of a family, printed as \"[ lower - upper ]\" lines for eval");
  expect_named_part(*app);
  auto families = std::make_shared<std::vector<FamilyOptions>>(build_families().size());
  for (std::size_t i = 0; i < families->size(); ++i) {
    (*families)[i].family = &build_families()[i];
    add_family(*app, (*families)[i]);
  }
  return {app, [app, families] {
            const CLI::App* chosen = chosen_part(*app, "FAMILY");
            for (const FamilyOptions& o : *families) {
              if (o.app == chosen) run_build(o);
            }
          }};
}

}  // namespace ratiolab::cli
