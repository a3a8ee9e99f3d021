// ratiolab front FAMILY...: Pareto fronts as (robustness, consistency) points.

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <numbers>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/commands.hpp"
#include "cli/io/extremes.hpp"
#include "cli/io/numbers.hpp"
#include "cli/io/output.hpp"
#include "cli/io/plot_gnuplot.hpp"
#include "cli/io/progress.hpp"
#include "cli/io/result_table.hpp"
#include "dist/cluster.hpp"
#include "numerics/parallel.hpp"
#include "ratiolab/pareto.hpp"
#include "ratiolab/plot.hpp"
#include "ratiolab/ratio_profile.hpp"
#include "ratiolab/separated_front.hpp"
#include "ratiolab/smooth_sequence.hpp"

namespace ratiolab::cli {

namespace {

struct FrontOptions {
  std::vector<std::string> families;
  std::string limit = "10";
  std::string step;
  bool step_given = false;  // otherwise each family's own default
  std::string from = "1.005";
  std::string to = "2.31";
  std::string k = "3";
  std::string sweeps = "10";
  std::string precision = "0.0001";
  std::string value_eps = "1e-06";
  std::string width_eps = "1e-05";
  std::string output;
  std::string format = "dat";
  std::string plot;
  std::string jobs;  // empty: the number of online processors
  bool quiet = false;
  bool verbose = false;
  bool verify = false;   // separated: the exact extremes of each point's strategy
  bool certify = false;  // with --verify: and the proven robustness
};

constexpr const char* kClosedFormStep = "0.01";
constexpr const char* kSeparatedStep = "0.05";

// What --verify finds for a point of the separated front: the exact
// supremum of the ratio of the strategy built at the point over its
// robustness ranges, the exact infimum over its consistency ranges, and with
// --certify the proven enclosure of that supremum.
struct PointCheck {
  double exact_robustness = 0;
  double exact_consistency = 0;
  Enclosure proven{0, 0};
};

// A front: its points, and for the separated family the parameters of each
// (and their checks under --verify).
struct Front {
  std::string family;
  Plot points;
  std::vector<std::vector<double>> parameters;
  std::vector<PointCheck> checks;
};

}  // namespace


namespace {

std::string point_detail(const SeparatedPoint& p) {
  std::ostringstream text;
  text << "R=" << p.robustness << " consistency=" << p.consistency;
  return text.str();
}

// Whether this process writes the output: the first rank, or a lone process.
bool writes_output() {
  const dist::Cluster* cluster = dist::sharing_cluster();
  return cluster == nullptr || cluster->rank() == 0;
}

// The separated points computed by the ranks of a cluster: each rank sends a
// point with its search lines, written on the first rank with the progress.
std::vector<SeparatedPoint> separated_on_cluster(dist::Cluster& cluster,
                                                 const std::vector<double>& log_bounds,
                                                 const SeparatedOptions& settings,
                                                 std::size_t jobs, bool verbose,
                                                 Progress& progress) {
  const auto compute = [&](std::size_t i) {
    std::ostringstream kept;
    std::ostream silent_here(nullptr);
    const SeparatedPoint point = separated_point(
        log_bounds[i], settings, verbose ? static_cast<std::ostream&>(kept) : silent_here);
    dist::Packet packet{{point.robustness, point.consistency}, kept.str()};
    packet.numbers.insert(packet.numbers.end(), point.parameters.begin(), point.parameters.end());
    return dist::pack(packet);
  };
  const auto decode = [](const std::string& bytes) {
    dist::Packet packet = dist::unpack(bytes);
    SeparatedPoint point{packet.numbers.at(0), packet.numbers.at(1),
                         {packet.numbers.begin() + 2, packet.numbers.end()}};
    return std::pair{std::move(point), std::move(packet.text)};
  };
  const auto arrived = [&](std::size_t, const std::string& bytes) {
    const auto [point, search_lines] = decode(bytes);
    std::cerr << search_lines;
    progress.finished(point_detail(point));
  };
  std::vector<SeparatedPoint> points;
  for (const auto& bytes : cluster.for_each_index(log_bounds.size(), jobs, compute, arrived)) {
    points.push_back(decode(bytes).first);
  }
  return points;
}

// What the families' validations settle before any computation, and what
// their computations read.
struct FrontRun {
  const FrontOptions& options;
  double limit = 0;
  double step = 0;  // the closed forms' step
  SeparatedOptions settings;
  std::vector<double> log_bounds;
  std::size_t jobs = 1;
  std::ostream& search_log;
};

// A family of the front command. Its validation refuses bad options before
// any family computes; its computation fills the front's points (and
// parameters). Adding a family is one entry in kFamilies.
struct Family {
  const char* name;
  const char* default_step;
  // The figure draws a mark at every point, and its axis reaches the last one.
  bool sparse;
  // The legend title in the figure.
  std::string (*legend)(const FrontRun& run);
  // `step` is the text of --step, or of default_step when it is not given.
  void (*validate)(FrontRun& run, const std::string& step);
  void (*compute)(const FrontRun& run, Front& front);
};

void validate_deterministic(FrontRun& run, const std::string& step) {
  run.step = parse_number("--step", step);
  count_steps("--step", 0, std::log(run.limit / 4), run.step, true);
}

void validate_uniform_separated(FrontRun& run, const std::string& step) {
  run.step = parse_number("--step", step);
  count_steps("--step", run.step, 1, run.step, true);
}

// lower-bound and contiguous run r = e, e + step, ... up to --limit.
void validate_up_to_limit(FrontRun& run, const std::string& step) {
  run.step = parse_number("--step", step);
  count_steps("--step", std::numbers::e, run.limit, run.step, true);
}

// The command-line option of a separated search setting.
std::string option_of(const std::string& field) {
  if (field == "value_epsilon") return "--value-eps";
  if (field == "width_epsilon") return "--width-eps";
  return "--" + field;
}

void validate_separated(FrontRun& run, const std::string& step) {
  const FrontOptions& o = run.options;
  SeparatedOptions& settings = run.settings;
  const double from = parse_number("--from", o.from);
  const double to = parse_number("--to", o.to);
  const double r_step = parse_number("--step", step);
  settings.k = parse_int("--k", o.k);
  settings.sweeps = parse_int("--sweeps", o.sweeps);
  settings.precision = parse_number("--precision", o.precision);
  settings.value_epsilon = parse_number("--value-eps", o.value_eps);
  settings.width_epsilon = parse_number("--width-eps", o.width_eps);
  require(
      std::exp(from) >= std::numbers::e, "--from",
      "the robustness e^from must be at least e: --from must be at least 1, got " + exact(from));
  require(to > from, "--to", "must be above --from (" + exact(from) + "), got " + exact(to));
  require(std::isfinite(std::exp(to)), "--to", "e^to overflows, got " + exact(to));
  count_steps("--step", from, to, r_step, false, 100000);
  if (const auto problem = settings.problem()) {
    throw Refused(option_of(problem->field), problem->reason);
  }
  // No separated interval, no consistency range: every point would show the
  // search's start value instead of a consistency.
  require(settings.k >= 1, "--k",
          "0 separated intervals leave no consistency range to evaluate: use at least 1");
  run.log_bounds = separated_grid(from, to, r_step);
}

void compute_deterministic(const FrontRun& run, Front& front) {
  front.points = deterministic_pareto(std::log(run.limit / 4), run.step);
}

void compute_uniform_separated(const FrontRun& run, Front& front) {
  front.points = uniform_separated_pareto(run.step, run.search_log);
}

void compute_lower_bound(const FrontRun& run, Front& front) {
  front.points = stochastic_lower_bound(run.limit, run.step);
}

void compute_contiguous(const FrontRun& run, Front& front) {
  front.points = contiguous_pareto(run.limit, run.step);
}

// Each point's strategy rebuilt as the search built it, then its exact
// extremes over its own range lists; on the front's workers, stored by index.
std::vector<PointCheck> check_points(const std::vector<SeparatedPoint>& points,
                                     const FrontRun& run) {
  std::vector<PointCheck> checks(points.size());
  for_each_index(points.size(), run.jobs, [&](std::size_t i) {
    const SeparatedPoint& point = points[i];
    const Sequence strategy =
        tight_separated_construction(point.robustness, point.parameters, run.settings.precision)
            .sequence;
    const RatioProfile profile(strategy);
    checks[i].exact_robustness = profile.sup(strategy.robustness_ranges).value;
    checks[i].exact_consistency = profile.inf(strategy.consistency_ranges).value;
    if (run.options.certify) checks[i].proven = proven_sup(strategy, strategy.robustness_ranges);
  });
  return checks;
}

// Each value is computed on its own and stored by index, so the output is the
// same whatever the number of workers and their order. Larger robustness
// values take longer (wider gaps to choose): they come last and the workers
// start with them.
void compute_separated(const FrontRun& run, Front& front) {
  const FrontOptions& o = run.options;
  Progress progress(std::cerr, progress_style_for_stderr(o.quiet, o.verbose), "separated",
                    run.log_bounds.size());
  std::vector<SeparatedPoint> results;
  if (dist::Cluster* cluster = dist::sharing_cluster()) {
    // Under mpirun the ranks share the values; the first rank gathers them.
    results = separated_on_cluster(*cluster, run.log_bounds, run.settings, run.jobs, o.verbose,
                                   progress);
  } else {
    SeparatedFrontCallbacks callbacks;
    callbacks.on_point = [&progress](std::size_t, const SeparatedPoint& point) {
      progress.finished(point_detail(point));
    };
    if (o.verbose) {
      callbacks.search_lines = [](std::string_view line) { std::cerr << line << '\n'; };
    }
    results = separated_front(run.log_bounds, run.settings, callbacks, run.jobs);
  }
  // Only the rank that writes the output checks the points.
  if (o.verify && writes_output()) front.checks = check_points(results, run);
  for (auto& result : results) {
    front.points.add({result.robustness, result.consistency});
    front.parameters.push_back(std::move(result.parameters));
  }
}

const Family kFamilies[] = {
    {"deterministic", kClosedFormStep, false,
     [](const FrontRun&) -> std::string { return "deterministic"; }, validate_deterministic,
     compute_deterministic},
    {"uniform-separated", kClosedFormStep, false,
     [](const FrontRun&) -> std::string { return "uniform-separated"; },
     validate_uniform_separated, compute_uniform_separated},
    {"lower-bound", kClosedFormStep, false,
     [](const FrontRun&) -> std::string { return "lower bound"; }, validate_up_to_limit,
     compute_lower_bound},
    {"contiguous", kClosedFormStep, false,
     [](const FrontRun&) -> std::string { return "contiguous"; }, validate_up_to_limit,
     compute_contiguous},
    {"separated", kSeparatedStep, true,
     [](const FrontRun& run) { return "separated (k = " + std::to_string(run.settings.k) + ")"; },
     validate_separated, compute_separated},
};

std::vector<std::string> family_names() {
  std::vector<std::string> names;
  for (const Family& f : kFamilies) names.emplace_back(f.name);
  return names;
}

const Family& family_named(const std::string& name) {
  for (const Family& f : kFamilies) {
    if (name == f.name) return f;
  }
  throw std::logic_error("no front family named " + name);
}

// The fronts as a table: robustness, consistency, the parameters a, b,
// u1... of the families that have them, and under --verify the checks
// (exact_robustness, exact_consistency, and robustness_lo, robustness_hi
// with --certify), which the data file shows as further columns.
ResultTable front_table(const std::vector<Front>& fronts, bool certified) {
  std::size_t parameter_count = 0;
  bool checked = false;
  for (const auto& front : fronts) {
    for (const auto& p : front.parameters) parameter_count = std::max(parameter_count, p.size());
    checked = checked || !front.checks.empty();
  }
  std::vector<std::string> columns = {"robustness", "consistency"};
  for (std::size_t j = 0; j < parameter_count; ++j) {
    columns.push_back(j == 0 ? "a" : j == 1 ? "b" : "u" + std::to_string(j - 1));
  }
  const std::size_t check_column = columns.size();
  std::vector<Field> check_fields;
  if (checked) {
    std::vector<std::string> names = {"exact_robustness", "exact_consistency"};
    if (certified) names.insert(names.end(), {"robustness_lo", "robustness_hi"});
    for (const auto& name : names) {
      check_fields.push_back({name, columns.size()});
      columns.push_back(name);
    }
  }
  ResultTable table("family", std::move(columns));
  DatLayout dat;
  dat.headed = true;
  for (const auto& front : fronts) {
    std::vector<Field> fields = {{"robustness", 0}, {"consistency", 1}};
    if (!front.parameters.empty()) fields.push_back({"parameters", 2, parameter_count, true});
    if (!front.checks.empty()) fields.insert(fields.end(), check_fields.begin(), check_fields.end());
    Block& block = table.add_block(front.family, Shape::columns, std::move(fields), dat);
    block.cells.reserve(front.points.points.size() * block.width);
    for (std::size_t i = 0; i < front.points.points.size(); ++i) {
      Cell* cell = block.add_empty_row();
      cell[0] = front.points.points[i].first;
      cell[1] = front.points.points[i].second;
      if (i < front.parameters.size()) {
        const auto& p = front.parameters[i];
        for (std::size_t j = 0; j < p.size(); ++j) cell[2 + j] = p[j];
      }
      if (i < front.checks.size()) {
        const PointCheck& c = front.checks[i];
        cell[check_column] = c.exact_robustness;
        cell[check_column + 1] = c.exact_consistency;
        if (certified) {
          cell[check_column + 2] = c.proven.lo;
          cell[check_column + 3] = c.proven.hi;
        }
      }
    }
  }
  return table;
}

void run_front(const FrontOptions& o) {
  // Everything is checked before the first computation.
  std::vector<const Family*> families;  // in the order asked, each once
  for (const auto& name : o.families) {
    const Family* f = &family_named(name);
    if (std::find(families.begin(), families.end(), f) == families.end()) families.push_back(f);
  }
  // The library reports through streams; they stay silent unless --verbose.
  std::ostream silent(nullptr);
  FrontRun run{o, 0, 0, {}, {}, 1, o.verbose ? std::cerr : silent};
  // --limit also ends the figure's axis, so it is checked for every family.
  run.limit = parse_number("--limit", o.limit);
  require(run.limit >= std::numbers::e, "--limit",
          "the largest robustness must be at least e (2.71828), got " + exact(run.limit));
  // In the table's order, whatever the order asked.
  for (const Family& f : kFamilies) {
    if (std::find(families.begin(), families.end(), &f) != families.end()) {
      f.validate(run, o.step_given ? o.step : f.default_step);
    }
  }
  if (o.jobs.empty()) {
    run.jobs = online_processors();
  } else {
    const int asked = parse_int("--jobs", o.jobs);
    require(asked >= 1, "--jobs", "must be at least 1, got " + o.jobs);
    run.jobs = static_cast<std::size_t>(asked);
  }
  run.jobs = capped_workers(run.jobs, run.log_bounds.size());
  if (o.verify) {
    require(std::find(families.begin(), families.end(), &family_named("separated")) !=
                families.end(),
            "--verify", "checks the points of the separated family, which is not asked for");
  }
  if (o.certify) {
    require(o.verify, "--certify", "proves the robustness that --verify reports: give both");
    require_certification("--certify");
  }
  const Format format = parse_format(o.format);
  DataDestination destination("--output", o.output);
  std::optional<Figure> figure;
  if (!o.plot.empty()) figure.emplace(o.plot);

  std::vector<Front> fronts;
  for (const Family* family : families) {
    Front front{family->name, {}, {}, {}};
    family->compute(run, front);
    fronts.push_back(std::move(front));
  }

  if (!writes_output()) return;
  destination.write(write_table(front_table(fronts, o.certify), format));
  if (figure) {
    // The closed forms end at --limit, uniform-separated runs on to large
    // robustness: the axis ends at --limit unless a sparse family reaches further.
    Chart chart{"robustness", "consistency", {}, run.limit};
    for (std::size_t i = 0; i < fronts.size(); ++i) {
      if (!families[i]->sparse) continue;
      for (const auto& [x, y] : fronts[i].points.points) chart.x_max = std::max(*chart.x_max, x);
    }
    for (std::size_t i = 0; i < fronts.size(); ++i) {
      chart.curves.push_back(
          {families[i]->legend(run), fronts[i].points.points, families[i]->sparse});
    }
    figure->draw(chart);
  }
}

}  // namespace

Command add_front(CLI::App& parent) {
  auto o = std::make_shared<FrontOptions>();
  CLI::App* app = parent.add_subcommand(
      "front", "Pareto fronts as (robustness, consistency) points of strategy families");
  app->add_option("FAMILY", o->families, "Strategy families, one or more")
      ->type_name("FAMILY")
      ->required()
      ->check(CLI::IsMember(family_names()));
  app->add_option("--limit", o->limit,
                  "Largest robustness of the deterministic, lower-bound and contiguous curves, "
                  "and the end of the figure's axis")
      ->type_name("NUMBER")
      ->capture_default_str();
  CLI::Option* step =
      app->add_option(
             "--step", o->step,
             std::string("Increment of each routine's loop variable: robustness for "
                         "lower-bound and contiguous, ln(robustness/4) for deterministic, "
                         "a in c = e^a for uniform-separated, ln(robustness) for separated "
                         "(default ") +
                 kClosedFormStep + ", " + kSeparatedStep + " for separated)")
          ->type_name("NUMBER");
  app->add_option("--from", o->from, "separated: ln of the first robustness")
      ->type_name("NUMBER")
      ->capture_default_str();
  app->add_option("--to", o->to, "separated: ln of the robustness bound, excluded")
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
                "separated: rebuild each point's strategy and report its exact robustness and "
                "consistency over its own ranges");
  app->add_flag("--certify", o->certify,
                "separated, with --verify: also a proven enclosure of each exact robustness");
  app->add_flag("-q,--quiet", o->quiet, "No progress display");
  app->add_flag("-v,--verbose", o->verbose, "The searches' own progress lines on standard error");
  return {app, [o, step] {
            o->step_given = step->count() > 0;
            run_front(*o);
          }};
}

}  // namespace ratiolab::cli
