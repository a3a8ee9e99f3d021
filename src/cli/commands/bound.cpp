// ratiolab bound --r R...: proven lower bounds on the consistency of every
// strategy of robustness R, beside what the program's families reach.

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/commands.hpp"
#include "cli/io/numbers.hpp"

#ifdef RATIOLAB_HAVE_BOUNDS
#include "cli/commands/bound_points.hpp"
#include "cli/io/bound_settings.hpp"
#include "cli/io/request_options.hpp"
#include "cli/io/output.hpp"
#include "cli/io/progress.hpp"
#include "cli/io/result_table.hpp"
#include "dist/cluster.hpp"
#include "numerics/steps.hpp"
#include "ratiolab/bound_request.hpp"
#include "ratiolab/front_request.hpp"
#include "ratiolab/separated_front.hpp"
#include "ratiolab/strategy_search.hpp"
#endif

namespace ratiolab::cli {

#ifdef RATIOLAB_HAVE_BOUNDS

namespace {

struct BoundCommandOptions {
  std::vector<std::string> r;
  std::string from;
  std::string to;
  std::string step = "0.5";
  LpSettingTexts lp;
  std::string k = std::to_string(BoundRequest{}.k);
  bool no_families = false;
  std::string output;
  std::string format = "dat";
  std::string jobs;
  bool quiet = false;
};

// The robustness values: --r as given, or R = from, from + step, ... <= to
// (accumulated, as the fronts' loops are).
std::vector<double> robustness_values(const BoundCommandOptions& o) {
  std::vector<double> values;
  if (!o.r.empty()) {
    require(o.from.empty() && o.to.empty(), "--r", "give --r or --from and --to, not both");
    for (const std::string& text : o.r) values.push_back(parse_number("--r", text));
    return values;
  }
  require(!o.from.empty() && !o.to.empty(), "--r",
          "is required: a robustness bound (or a grid --from A --to B [--step S])");
  const double from = parse_number("--from", o.from);
  const double to = parse_number("--to", o.to);
  const double step = parse_number("--step", o.step);
  require(to >= from, "--to", "must be at least --from (" + exact(from) + "), got " + exact(to));
  std::string problem;
  const bool counted =
      count_steps(from, to, step, true, BoundRequest::kMostBounds, &problem).has_value();
  require(counted, "--step", problem);
  for (double x = from; x <= to; x = x + step) values.push_back(x);
  return values;
}

// The columns of the data, in their order; each family's consistency under
// its name.
const std::vector<std::string> kColumns = {"R",
                                           "bound",
                                           "solver_value",
                                           "proof_gap",
                                           "best_family",
                                           "best_consistency",
                                           "relative_gap",
                                           "separated",
                                           "separated_robustness",
                                           "optimized",
                                           "contiguous",
                                           "deterministic",
                                           "cells",
                                           "rows",
                                           "columns",
                                           "nonzeros",
                                           "rounds"};

std::size_t column(std::string_view name) {
  return static_cast<std::size_t>(std::find(kColumns.begin(), kColumns.end(), name) -
                                  kColumns.begin());
}

// One value's cells. The dat file writes the bound in full (a lower bound
// rounded to six digits could read above what was proven).
void fill_row(Cell* cell, const BoundSummary& s, bool dat) {
  cell[column("R")] = s.R;
  cell[column("bound")] = dat ? Cell{exact(s.bound)} : Cell{s.bound};
  cell[column("solver_value")] = s.solver_value;
  cell[column("proof_gap")] = s.solver_value - s.bound;
  if (const FamilySummary* best = s.best()) {
    cell[column("best_family")] = best->family;
    cell[column("best_consistency")] = best->consistency;
    cell[column("relative_gap")] = (best->consistency - s.bound) / s.bound;
  }
  for (const FamilySummary& f : s.families) {
    if (column(f.family) < kColumns.size()) cell[column(f.family)] = f.consistency;
    if (f.family == "separated") cell[column("separated_robustness")] = f.robustness;
  }
  cell[column("cells")] = static_cast<long long>(s.size.cells);
  cell[column("rows")] = static_cast<long long>(s.size.rows);
  cell[column("columns")] = static_cast<long long>(s.size.columns);
  cell[column("nonzeros")] = static_cast<long long>(s.size.nonzeros);
  cell[column("rounds")] = static_cast<long long>(s.rounds);
}

// csv: a row per value. json: one value's members, or a list "bounds" of
// them. dat: a line per value, "R bound best_consistency best_family
// relative_gap" ("R bound" without the families; the columns named in a
// first comment line).
ResultTable bound_table(const std::vector<BoundSummary>& summaries, Format format, bool families) {
  const bool dat = format == Format::dat;
  ResultTable table("", kColumns);
  if (dat) {
    DatLayout legend;
    legend.verbatim =
        families ? "# R bound best_consistency best_family relative_gap\n" : "# R bound\n";
    table.add_block("legend", Shape::value, {{"R", 0}}, legend).in_json = false;
    std::vector<Field> fields = {{"R", column("R")}, {"bound", column("bound")}};
    if (families) {
      for (const char* name : {"best_consistency", "best_family", "relative_gap"}) {
        fields.push_back({name, column(name)});
      }
    }
    Block& block = table.add_block("bounds", Shape::records, std::move(fields));
    for (const BoundSummary& s : summaries) fill_row(block.add_empty_row(), s, true);
    return table;
  }
  std::vector<Field> fields;
  for (std::size_t c = 0; c < kColumns.size(); ++c) fields.push_back({kColumns[c], c});
  if (format == Format::json && summaries.size() == 1) {
    // The object of one value: each column a member.
    for (const Field& f : fields) {
      Block& block = table.add_block(f.name, Shape::value, {{f.name, f.column}});
      fill_row(block.add_empty_row(), summaries.front(), false);
    }
    return table;
  }
  Block& block = table.add_block("bounds", Shape::records, std::move(fields));
  for (const BoundSummary& s : summaries) fill_row(block.add_empty_row(), s, false);
  return table;
}

// Before a run whose families' searches take long (a large --k, many
// values), their estimated cost, as front announces its searches: the
// separated search at --k and the optimizer's at front optimized's
// settings, per value; the LPs come on top.
void announce_family_cost(const BoundRequest& request, bool quiet) {
  if (!request.families) return;
  const dist::Cluster* cluster = dist::sharing_cluster();
  if (cluster != nullptr && cluster->rank() != 0) return;
  FrontRequest front;
  front.k = request.k;
  StrategySearchOptions search;
  search.bids = front.bids;
  search.random_starts = front.starts;
  const std::size_t values = request.R.size();
  const double seconds = separated_cost(front.search(), values).seconds +
                         static_cast<double>(values) * search_cost_seconds(search);
  const std::size_t ranks = cluster == nullptr ? 1 : static_cast<std::size_t>(cluster->size());
  std::ostringstream size;
  size << values << " values x the families' searches, separated at k = " << front.k
       << " and optimized at " << search.bids << " bids; the LPs come on top";
  announce_cost(std::cerr, "bound", seconds, std::min(request.workers() * ranks, values), quiet,
                size.str());
}

void run_bound(const BoundCommandOptions& o) {
  BoundRequest request;
  request.R = robustness_values(o);
  request.options = parse_lp_settings(o.lp);
  request.families = !o.no_families;
  request.k = parse_int("--k", o.k);
  if (!o.jobs.empty()) request.jobs = parse_int("--jobs", o.jobs);
  request.prover = program_prover();
  // R is --r, or for a grid --from (its first value) or --to (a later one,
  // above the largest R); the settings are their own options.
  const std::optional<Refusal> refusal = request.problem();
  const bool later = refusal && refusal->index.value_or(0) > 0;
  const OptionName renamed[] = {{"R", !o.r.empty() ? "--r" : later ? "--to" : "--from"}};
  refuse_if(refusal, renamed);
  const Format format = parse_format(o.format);
  DataDestination destination("--output", o.output);
  announce_family_cost(request, o.quiet);

  const std::vector<BoundSummary> summaries = compute_bound_points(request, "bound", o.quiet);
  const dist::Cluster* cluster = dist::sharing_cluster();
  if (cluster != nullptr && cluster->rank() != 0) return;
  destination.write(write_table(bound_table(summaries, format, request.families), format));
}

}  // namespace

Command add_bound(CLI::App& parent) {
  auto o = std::make_shared<BoundCommandOptions>();
  CLI::App* app = parent.add_subcommand(
      "bound",
      "Proven lower bounds on the consistency of every strategy of robustness R, beside the "
      "families' consistency");
  app->add_option("--r", o->r,
                  "Robustness bound R >= e, at most " + default_text(kMostBoundR) + " (repeatable)")
      ->type_name("NUMBER");
  app->add_option("--from", o->from, "First robustness bound of a grid")->type_name("NUMBER");
  app->add_option("--to", o->to, "Last robustness bound of the grid, included")
      ->type_name("NUMBER");
  app->add_option("--step", o->step, "Step of the grid")
      ->type_name("NUMBER")
      ->capture_default_str();
  add_lp_setting_options(*app, o->lp);
  app->add_option("--k", o->k, "Separated intervals of the separated family's search")
      ->type_name("INT")
      ->capture_default_str();
  app->add_flag("--no-families", o->no_families, "The bounds alone, without the families");
  app->add_option("-o,--output", o->output, "Data file (default: standard output)")
      ->type_name("PATH");
  add_format_option(*app, o->format, {"dat", "csv", "json"});
  app->add_option("-j,--jobs", o->jobs,
                  "Worker threads computing the values (default: the number of online "
                  "processors)")
      ->type_name("INT");
  app->add_flag("-q,--quiet", o->quiet, "No progress display");
  return {app, [o] { run_bound(*o); }};
}

#else

Command add_bound(CLI::App& parent) {
  CLI::App* app = parent.add_subcommand(
      "bound", "Proven lower bounds on consistency (not in this build: needs CLP and Arb)");
  app->allow_extras();
  return {app, [] {
            throw Refused("bound",
                          "needs the CLP and Arb libraries, and this ratiolab was built without "
                          "them (scripts/install-deps.sh installs them)");
          }};
}

#endif

}  // namespace ratiolab::cli
