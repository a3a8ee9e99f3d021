// ratiolab front FAMILY...: Pareto fronts as (robustness, consistency) points.

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/commands.hpp"
#include "cli/commands/optimized_points.hpp"
#ifdef RATIOLAB_HAVE_BOUNDS
#include "cli/commands/bound_points.hpp"
#include "cli/io/bound_settings.hpp"
#include "ratiolab/bound_request.hpp"
#endif
#include "cli/io/numbers.hpp"
#include "cli/io/output.hpp"
#include "cli/io/plot_gnuplot.hpp"
#include "cli/io/progress.hpp"
#include "cli/io/request_options.hpp"
#include "cli/io/result_table.hpp"
#include "dist/cluster.hpp"
#include "ratiolab/front_request.hpp"
#include "ratiolab/strategy_search.hpp"

namespace ratiolab::cli {

namespace {

constexpr OptionName kRenamed[] = {
    {"families", "FAMILY"}, {"log_R_from", "--from"}, {"log_R_to", "--to"}};

// The options as texts, the defaults the request's.
struct FrontOptions {
  std::vector<std::string> families;
  std::string limit = default_text(FrontRequest{}.limit);
  std::optional<std::string> step;  // otherwise each family's own default
  std::string from = default_text(FrontRequest{}.log_R_from);
  std::string to = default_text(FrontRequest{}.log_R_to);
  std::string k = std::to_string(FrontRequest{}.k);
  std::string sweeps = std::to_string(FrontRequest{}.sweeps);
  std::string precision = default_text(FrontRequest{}.precision);
  std::string value_eps = default_text(FrontRequest{}.value_eps);
  std::string width_eps = default_text(FrontRequest{}.width_eps);
  OptimizedOptionTexts optimized{.starts = std::to_string(FrontRequest{}.starts)};
  std::string output;
  std::string format = "dat";
  std::string plot;
  std::string jobs;  // empty: the number of online processors
  bool quiet = false;
  bool verbose = false;
  bool verify = false;
  bool certify = false;
  bool as_built = false;  // --no-tighten
#ifdef RATIOLAB_HAVE_BOUNDS
  LpSettingTexts lp;  // lp-bound: the LP's settings given
#endif
};

// The bounds library's lp-bound values, with the LP's settings given; none
// in a program built without it.
std::unique_ptr<const BoundProvider> program_bounds(const FrontOptions& o) {
#ifdef RATIOLAB_HAVE_BOUNDS
  return std::make_unique<const LpBounds>(parse_lp_settings(o.lp));
#else
  (void)o;
  return nullptr;
#endif
}

FrontRequest front_request(const FrontOptions& o, const BoundProvider* bounds) {
  FrontRequest request;
  request.families = o.families;
  request.limit = parse_number("--limit", o.limit);
  if (o.step) request.step = parse_number("--step", *o.step);
  request.log_R_from = parse_number("--from", o.from);
  request.log_R_to = parse_number("--to", o.to);
  request.k = parse_int("--k", o.k);
  request.sweeps = parse_int("--sweeps", o.sweeps);
  request.precision = parse_number("--precision", o.precision);
  request.value_eps = parse_number("--value-eps", o.value_eps);
  request.width_eps = parse_number("--width-eps", o.width_eps);
  put_optimized_settings(o.optimized, request);
  if (!o.jobs.empty()) request.jobs = parse_int("--jobs", o.jobs);
  request.verify = o.verify;
  request.certify = o.certify;
  request.tighten = !o.as_built;
  request.prover = program_prover();
  request.bounds = bounds;
  return request;
}

// The cell a failed separated value shows in every format instead of its
// consistency; its parameters, narrowing and checks are left empty.
constexpr const char* kFailedCell = "failed";

std::string point_detail(const SeparatedValue& v) {
  std::ostringstream text;
  text << "R=" << v.point.robustness << " consistency=";
  if (v.failed) {
    text << kFailedCell;
  } else {
    text << v.point.consistency;
  }
  return text.str();
}

// Whether this process writes the output: the first rank, or a lone process.
bool writes_output() {
  const dist::Cluster* cluster = dist::sharing_cluster();
  return cluster == nullptr || cluster->rank() == 0;
}

// A separated value as bytes between ranks: R, consistency, whether it
// failed, the parameter count and the parameters, then the narrowing (a
// flag and the value), the check (a flag, the exact extremes, and for each
// enclosure a flag and its ends) and the length of the hold's failure (-1:
// none), numbers bit for bit; that failure, then the search's lines, as
// text.
std::string pack_value(const SeparatedValue& v, std::string lines) {
  dist::Packet packet{{v.point.robustness, v.point.consistency, v.failed ? 1.0 : 0.0,
                       static_cast<double>(v.point.parameters.size())},
                      v.hold_failure.value_or("") + lines};
  packet.numbers.insert(packet.numbers.end(), v.point.parameters.begin(), v.point.parameters.end());
  packet.numbers.insert(packet.numbers.end(), {v.tightened ? 1.0 : 0.0, v.tightened.value_or(0)});
  packet.numbers.push_back(v.check ? 1 : 0);
  if (v.check) {
    const PointCheck& c = *v.check;
    packet.numbers.insert(packet.numbers.end(), {c.exact_robustness, c.exact_consistency});
    for (const auto& proven : {c.proven_robustness, c.proven_consistency}) {
      packet.numbers.push_back(proven ? 1.0 : 0.0);
      if (proven) packet.numbers.insert(packet.numbers.end(), {proven->lo, proven->hi});
    }
  }
  packet.numbers.push_back(v.hold_failure ? static_cast<double>(v.hold_failure->size()) : -1);
  return dist::pack(packet);
}

std::pair<SeparatedValue, std::string> unpack_value(const std::string& bytes) {
  dist::Packet packet = dist::unpack(bytes);
  const std::vector<double>& n = packet.numbers;
  std::size_t at = 0;
  const auto next = [&] { return n.at(at++); };
  SeparatedValue v;
  v.point.robustness = next();
  v.point.consistency = next();
  v.failed = next() != 0;
  const auto parameters = static_cast<std::size_t>(next());
  for (std::size_t j = 0; j < parameters; ++j) v.point.parameters.push_back(next());
  const bool tightened = next() != 0;
  const double narrowing = next();
  if (tightened) v.tightened = narrowing;
  if (next() != 0) {
    PointCheck c;
    c.exact_robustness = next();
    c.exact_consistency = next();
    for (std::optional<Enclosure>* proven : {&c.proven_robustness, &c.proven_consistency}) {
      if (next() != 0) {
        const double lo = next();
        *proven = Enclosure{lo, next()};
      }
    }
    v.check = c;
  }
  if (const double failure = next(); failure >= 0) {
    const auto length = static_cast<std::size_t>(failure);
    v.hold_failure = packet.text.substr(0, length);
    packet.text.erase(0, length);
  }
  return {std::move(v), std::move(packet.text)};
}

// The separated values shared over the ranks of a cluster: each rank computes
// the values it is handed with its threads; the first rank gathers them, with
// their search lines.
class ClusterSpread final : public ValueSpread {
 public:
  explicit ClusterSpread(dist::Cluster& cluster) : cluster_(cluster) {}

  std::optional<std::vector<SeparatedValue>> spread(
      std::size_t count, std::size_t jobs, bool keep_lines,
      const std::function<SeparatedValue(std::size_t, std::ostream&)>& value,
      const std::function<void(std::size_t, const SeparatedValue&, std::string_view)>& arrived)
      override {
    const auto compute = [&](std::size_t i) {
      std::ostringstream kept;
      std::ostream silent(nullptr);
      const SeparatedValue v = value(i, keep_lines ? static_cast<std::ostream&>(kept) : silent);
      return pack_value(v, kept.str());
    };
    const auto on_result = [&](std::size_t i, const std::string& bytes) {
      const auto [v, lines] = unpack_value(bytes);
      arrived(i, v, lines);
    };
    const std::vector<std::string> results = cluster_.for_each_index(count, jobs, compute, on_result);
    if (cluster_.rank() != 0) return std::nullopt;
    std::vector<SeparatedValue> values;
    values.reserve(results.size());
    for (const auto& bytes : results) values.push_back(unpack_value(bytes).first);
    return values;
  }

 private:
  dist::Cluster& cluster_;
};

// The optimized family's values: a search each, estimated from its size
// (as announce_separated_cost, below).
void announce_optimized_cost(const FrontPlan& plan, bool quiet) {
  std::size_t values = 0;
  for (const FamilyPlan& f : plan.families) {
    if (f.family->name == "optimized") values += f.values.size();
  }
  if (values == 0 || !writes_output()) return;
  StrategySearchOptions search;
  search.bids = plan.request.bids;
  search.random_starts = plan.request.starts;
  const dist::Cluster* cluster = dist::sharing_cluster();
  const std::size_t ranks = cluster == nullptr ? 1 : static_cast<std::size_t>(cluster->size());
  const std::size_t workers = std::min(plan.jobs * ranks, values);
  std::ostringstream size;
  size << values << " values x a search of " << search.bids << " bids with "
       << search.random_starts << " random starts at each number of bids";
  announce_cost(std::cerr, "optimized", static_cast<double>(values) * search_cost_seconds(search),
                workers, quiet, size.str());
}

// Before a long separated run, its estimated cost on standard error (also
// under --quiet once it is very long), from the first rank alone.
void announce_separated_cost(const FrontPlan& plan, bool quiet) {
  if (!writes_output()) return;
  // The separated family's own values: the estimate is of its search alone,
  // not of the optimizer's, whose values it would otherwise count.
  std::size_t values = 0;
  for (const FamilyPlan& f : plan.families) {
    if (f.family->name == "separated") values += f.values.size();
  }
  if (values == 0) return;
  const SeparatedOptions search = plan.request.search();
  const SeparatedCost cost = separated_cost(search, values);
  const dist::Cluster* cluster = dist::sharing_cluster();
  const std::size_t ranks = cluster == nullptr ? 1 : static_cast<std::size_t>(cluster->size());
  const std::size_t workers = std::min(plan.jobs * ranks, values);
  std::ostringstream size;
  size << values << " values x up to " << search.sweeps << " sweeps at k = " << search.k
       << ": at most " << cost.evaluations << " evaluations of the objective";
  announce_cost(std::cerr, "separated", cost.seconds, workers, quiet, size.str());
}

// The fronts as a table: robustness, consistency, the parameters a, b,
// u1... of the families that have them, how far the gaps and widths of
// each separated point's strategy were narrowed to hold it to its bound
// (tightened, 0 where built within it), and under --verify the checks (exact_robustness,
// exact_consistency, and robustness_lo, robustness_hi with --certify); the
// optimized family's points always carry their checks and both enclosures
// (consistency_lo, consistency_hi too). The data file shows all but the
// parameters as further columns, tightened only in a front where some point
// moved. A failed point has its robustness and the consistency cell
// "failed", nothing else.
ResultTable front_table(const FrontResult& result) {
  std::size_t parameter_count = 0;
  bool checked = false;
  bool tightened = false;
  bool proven = result.certified;
  bool proven_consistency = false;
  for (const auto& front : result.fronts) {
    for (const auto& p : front.parameters) parameter_count = std::max(parameter_count, p.size());
    checked = checked || !front.checks.empty();
    tightened = tightened || !front.tightened.empty();
    for (const std::optional<PointCheck>& c : front.checks) {
      proven = proven || (c && c->proven_robustness);
      proven_consistency = proven_consistency || (c && c->proven_consistency);
    }
  }
  std::vector<std::string> columns = {"robustness", "consistency"};
  for (std::size_t j = 0; j < parameter_count; ++j) {
    columns.push_back(j == 0 ? "a" : j == 1 ? "b" : "u" + std::to_string(j - 1));
  }
  const std::size_t tightened_column = columns.size();
  if (tightened) columns.push_back("tightened");
  const std::size_t check_column = columns.size();
  std::vector<Field> check_fields;
  if (checked) {
    std::vector<std::string> names = {"exact_robustness", "exact_consistency"};
    if (proven) names.insert(names.end(), {"robustness_lo", "robustness_hi"});
    if (proven_consistency) names.insert(names.end(), {"consistency_lo", "consistency_hi"});
    for (const auto& name : names) {
      check_fields.push_back({name, columns.size()});
      columns.push_back(name);
    }
  }
  ResultTable table("family", std::move(columns));
  DatLayout dat;
  dat.headed = true;
  for (const auto& front : result.fronts) {
    std::vector<Field> fields = {{"robustness", 0}, {"consistency", 1}};
    if (!front.parameters.empty()) fields.push_back({"parameters", 2, parameter_count, true});
    if (!front.tightened.empty()) {
      // In the data file only where the hold moved some point: a column of
      // zeros there would be noise.
      Field narrowed{"tightened", tightened_column};
      narrowed.in_dat = std::any_of(front.tightened.begin(), front.tightened.end(),
                                    [](const std::optional<double>& t) { return t && *t != 0; });
      fields.push_back(std::move(narrowed));
    }
    if (!front.checks.empty()) fields.insert(fields.end(), check_fields.begin(), check_fields.end());
    Block& block = table.add_block(std::string(front.family->name), Shape::columns,
                                   std::move(fields), dat);
    block.cells.reserve(front.points.points.size() * block.width);
    for (std::size_t i = 0; i < front.points.points.size(); ++i) {
      Cell* cell = block.add_empty_row();
      cell[0] = front.points.points[i].first;
      if (i < front.failed.size() && front.failed[i]) {
        cell[1] = std::string(kFailedCell);
        continue;
      }
      cell[1] = front.points.points[i].second;
      if (i < front.parameters.size()) {
        const auto& p = front.parameters[i];
        for (std::size_t j = 0; j < p.size(); ++j) cell[2 + j] = p[j];
      }
      if (i < front.tightened.size() && front.tightened[i]) {
        cell[tightened_column] = *front.tightened[i];
      }
      if (i < front.checks.size() && front.checks[i]) {
        const PointCheck& c = *front.checks[i];
        cell[check_column] = c.exact_robustness;
        cell[check_column + 1] = c.exact_consistency;
        if (c.proven_robustness) {
          cell[check_column + 2] = c.proven_robustness->lo;
          cell[check_column + 3] = c.proven_robustness->hi;
        }
        if (c.proven_consistency) {
          cell[check_column + 4] = c.proven_consistency->lo;
          cell[check_column + 5] = c.proven_consistency->hi;
        }
      }
    }
  }
  return table;
}

// The figure of the fronts, without the failed points. The closed forms end
// at --limit, uniform-separated runs on to large robustness: the axis ends
// at --limit unless a sparse family reaches further.
Chart front_chart(double limit, const FrontResult& result) {
  Chart chart{"robustness", "consistency", {}, limit};
  for (const FrontCurve& front : result.fronts) {
    Curve curve{front.title, {}, front.family->sparse};
    const auto& points = front.points.points;
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (i < front.failed.size() && front.failed[i]) continue;
      curve.points.push_back(points[i]);
      if (front.family->sparse) chart.x_max = std::max(*chart.x_max, points[i].first);
    }
    chart.curves.push_back(std::move(curve));
  }
  return chart;
}

bool has_points(const Chart& chart) {
  return std::any_of(chart.curves.begin(), chart.curves.end(),
                     [](const Curve& curve) { return !curve.points.empty(); });
}

void run_front(const FrontOptions& o) {
  // Everything is checked before the first computation.
  const std::unique_ptr<const BoundProvider> bounds = program_bounds(o);
  const FrontPlan plan =
      refusing(kRenamed, [&] { return ratiolab::plan(front_request(o, bounds.get())); });
  const Format format = parse_format(o.format);
  DataDestination destination("--output", o.output);
  std::optional<Figure> figure;
  if (!o.plot.empty()) figure.emplace(o.plot, destination);
  const std::size_t separated_values = plan.separated_values();
  if (separated_values > 0) {
    announce_separated_cost(plan, o.quiet);
    announce_optimized_cost(plan, o.quiet);
  }

  std::optional<Progress> progress;
  if (separated_values > 0) {
    // "separated", "optimized", or both: the families searched per value.
    std::string label;
    for (const FamilyPlan& f : plan.families) {
      if (f.family->sparse && !f.family->proven_bound) {
        label += (label.empty() ? "" : "+") + std::string(f.family->name);
      }
    }
    progress.emplace(std::cerr, progress_style_for_stderr(o.quiet, o.verbose), label,
                     separated_values);
  }
  FrontHooks hooks;
  hooks.on_value = [&progress](std::size_t, const SeparatedValue& value) {
    progress->finished(point_detail(value));
  };
  // The proven bounds come after the searches, with a count of their own.
  hooks.on_family = [&](const FamilyPlan& family) {
    if (!family.family->proven_bound) return;
    progress.reset();
    progress.emplace(std::cerr, progress_style_for_stderr(o.quiet, false),
                     std::string(family.family->name), family.values.size());
  };
#ifdef RATIOLAB_HAVE_BOUNDS
  hooks.on_bound = [&progress](std::size_t, const FrontBound& bound) {
    progress->finished(bound_detail(bound));
  };
#endif
  // The searches report through lines; they stay silent unless --verbose.
  // One write per line: the progress heartbeat writes from another thread.
  if (o.verbose) {
    hooks.search_lines = [](std::string_view line) { std::cerr << std::string(line) + "\n"; };
  }
  // Under mpirun the ranks share the values; the first rank gathers them.
  std::optional<ClusterSpread> spread;
#ifdef RATIOLAB_HAVE_BOUNDS
  std::optional<ClusterBoundSpread> bound_spread;
#endif
  if (dist::Cluster* cluster = dist::sharing_cluster()) {
    hooks.spread = &spread.emplace(*cluster);
#ifdef RATIOLAB_HAVE_BOUNDS
    hooks.bound_spread = &bound_spread.emplace(*cluster);
#endif
  }
  FrontResult result = run(plan, hooks);
  progress.reset();
  const std::optional<std::string> failed = failed_values_text(plan, result);

  if (!writes_output()) return;
  destination.write(write_table(front_table(result), format));
  // The data holds what was found, the figure the points that did not
  // fail; a separated value that failed, or an optimized one left out, then
  // fails the run.
  std::vector<std::string> failures;
  if (failed) {
    failures.push_back("separated: " + *failed + ": they are marked " + kFailedCell +
                       " in the data");
  }
  const std::vector<std::string> unheld = unheld_values_texts(result);
  for (const std::string& value : unheld) {
    std::cerr << "ratiolab front: separated: " << value << ": marked " << kFailedCell
              << " in the data\n";
  }
  if (!unheld.empty()) {
    failures.push_back("separated: " + std::to_string(unheld.size()) +
                       " value(s) whose strategy could not be held to R are marked " +
                       kFailedCell + " in the data");
  }
  std::size_t left_out = 0;
  for (const FrontCurve& front : result.fronts) left_out += front.left_out.size();
  if (left_out > 0) {
    failures.push_back(std::to_string(left_out) +
                       " optimized value(s) had no proven strategy and were left out");
  }
  if (figure) {
    const Chart chart = front_chart(plan.request.limit, result);
    if (!failures.empty() && !has_points(chart)) {
      failures.back() += ", and no figure was drawn: no point is left to draw";
    } else {
      try {
        figure->draw(chart);
      } catch (const GnuplotMissing& e) {
        if (failures.empty()) throw;
        std::cerr << "ratiolab front: " << e.what() << '\n';  // the failure's status wins
      }
    }
  }
  for (const FrontCurve& front : result.fronts) {
    for (const double R : front.left_out) {
      std::cerr << "ratiolab front: optimized: R=" << exact(R)
                << ": no strategy found could be proven to keep its robustness at most R; the "
                   "value is left out\n";
    }
  }
  if (failures.empty()) return;
  for (std::size_t i = 0; i + 1 < failures.size(); ++i) {
    std::cerr << "ratiolab front: " << failures[i] << '\n';
  }
  throw std::runtime_error(failures.back());
}

std::string step_help() {
  std::string walks;
  std::string defaults;
  for (const FrontFamily& f : front_families()) {
    walks += (walks.empty() ? "" : ", ") + std::string(f.step_walks) + " for " + std::string(f.name);
    defaults += (defaults.empty() ? "" : ", ") + default_text(f.default_step) + " for " +
                std::string(f.name);
  }
  return "Increment of each family's loop variable: " + walks + " (default " + defaults + ")";
}

}  // namespace

Command add_front(CLI::App& parent) {
  auto o = std::make_shared<FrontOptions>();
  CLI::App* app = parent.add_subcommand(
      "front", "Pareto fronts as (robustness, consistency) points of strategy families");
  std::vector<std::string> names;
  for (const FrontFamily& f : front_families()) names.emplace_back(f.name);
  app->add_option("FAMILY", o->families, "Strategy families, one or more")
      ->type_name("FAMILY")
      ->required()
      ->check(CLI::IsMember(names));
  app->add_option("--limit", o->limit,
                  "Largest robustness of the deterministic, lower-bound and contiguous curves, "
                  "and the end of the figure's axis")
      ->type_name("NUMBER")
      ->capture_default_str();
  app->add_option_function<std::string>(
         "--step", [o](const std::string& text) { o->step = text; }, step_help())
      ->type_name("NUMBER");
  app->add_option("--from", o->from, "separated, optimized, lp-bound: ln of the first robustness")
      ->type_name("NUMBER")
      ->capture_default_str();
  app->add_option("--to", o->to,
                  "separated, optimized, lp-bound: ln of the robustness bound, excluded")
      ->type_name("NUMBER")
      ->capture_default_str();
  app->add_option("--k", o->k, "separated: number of separated intervals")
      ->type_name("INT")
      ->capture_default_str();
  app->add_option("--sweeps", o->sweeps, "separated: most sweeps of the coordinate search")
      ->type_name("INT")
      ->capture_default_str();
  app->add_option("--precision", o->precision,
                  "separated: lower end of the parameter ranges and construction tolerance")
      ->type_name("NUMBER")
      ->capture_default_str();
  app->add_option("--value-eps", o->value_eps,
                  "separated: a sweep improving less than this ends the search")
      ->type_name("NUMBER")
      ->capture_default_str();
  app->add_option("--width-eps", o->width_eps,
                  "separated: width tolerance of each one-coordinate search")
      ->type_name("NUMBER")
      ->capture_default_str();
  add_optimized_options(*app, o->optimized, "optimized: ");
  app->add_option("-o,--output", o->output, "Data file (default: standard output)")
      ->type_name("PATH");
  add_format_option(*app, o->format, {"dat", "csv", "json"});
  app->add_option("--plot", o->plot, "Draw the fronts into an .svg, .png or .pdf file (gnuplot)")
      ->type_name("PATH");
  app->add_option("-j,--jobs", o->jobs,
                  "separated: worker threads computing the robustness values (default: the "
                  "number of online processors; 1 computes them one after the other)")
      ->type_name("INT");
  app->add_flag("--verify", o->verify,
                "separated: rebuild each point's strategy as it is found and report its exact "
                "robustness and consistency over its own ranges");
  app->add_flag("--certify", o->certify,
                "separated, with --verify: also a proven enclosure of each exact robustness");
  app->add_flag("--no-tighten", o->as_built,
                "separated: report each point's strategy as the construction builds it, without "
                "narrowing its gaps and widths where its exact ratio exceeds the point's bound");
#ifdef RATIOLAB_HAVE_BOUNDS
  add_lp_setting_options(*app, o->lp, "lp-bound: ");
#endif
  app->add_flag("-q,--quiet", o->quiet, "No progress display");
  app->add_flag("-v,--verbose", o->verbose, "The searches' own progress lines on standard error");
  return {app, [o] { run_front(*o); }};
}

}  // namespace ratiolab::cli
