// ratiolab front FAMILY...: Pareto fronts as (robustness, consistency) points.

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <numbers>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/numbers.hpp"
#include "cli/output.hpp"
#include "parallel.hpp"
#include "cli/plot_gnuplot.hpp"
#include "cli/progress.hpp"
#include "pareto.hpp"
#include "plot.hpp"
#include "separated_front.hpp"

namespace ratiolab::cli {

namespace {

// Computes the Pareto front of each strategy family asked for and writes them all as dat, csv or
// json, with an optional gnuplot figure. add_front registers the options on a shared FrontOptions
// and returns a callback that passes them to run_front. That function parses and checks the
// settings first, then fills one Front per family in the order asked, writes the data, and last
// draws the figure. Closed-form families take one library call, while the separated family runs a
// parallel search and also keeps the parameters behind each point.
constexpr double kE = std::numbers::e;  // 2.718281828459045, the smallest robustness bound

// The parser accepts these names and no others, which lets the last else in run_front stand for
// "separated". A name added here needs its own branch there, or it would run the separated search.
const std::vector<std::string> kFamilies = {"deterministic", "uniform-separated", "lower-bound",
                                            "contiguous", "separated"};

// Numbers stay as text until run_front parses them, so that a bad value is refused with the name
// of its option and the help shows each default as written here.
struct FrontOptions {
  std::vector<std::string> families;
  std::string limit = "10";
  // Empty because there is no single default: the closed forms and the separated family use
  // different steps.
  std::string step;
  bool step_given = false;  // otherwise each family's own default
  // Natural logarithms: e^1.005 is about 2.73, just above the smallest bound e, and e^2.31 is
  // about 10.07.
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
};

constexpr const char* kClosedFormStep = "0.01";
constexpr const char* kSeparatedStep = "0.05";

// A front: its points, and for the separated family the parameters of each.
struct Front {
  std::string family;
  Plot points;
  // Entry i belongs to point i of points; the list stays empty for the closed-form families.
  std::vector<std::vector<double>> parameters;
};

}  // namespace

namespace {

// For the progress display only: the stream rounds to six significant digits, while csv_output
// writes values through exact().
std::string point_detail(const SeparatedPoint& p) {
  std::ostringstream text;
  text << "R=" << p.robustness << " consistency=" << p.consistency;
  return text.str();
}

bool wants(const FrontOptions& o, const std::string& family) {
  return std::find(o.families.begin(), o.families.end(), family) != o.families.end();
}

// Blocks come in the order of the fronts, each headed by its family name in a comment line.
std::string dat_output(const std::vector<Front>& fronts) {
  std::ostringstream out;
  for (std::size_t i = 0; i < fronts.size(); ++i) {
    if (i > 0) out << "\n\n";  // gnuplot's index blocks
    out << "# " << fronts[i].family << "\n" << fronts[i].points;
  }
  return out.str();
}

// One table holds every family, so the longest parameter list sets the number of extra columns for
// all rows.
std::string csv_output(const std::vector<Front>& fronts) {
  std::size_t parameter_count = 0;
  for (const auto& front : fronts) {
    for (const auto& p : front.parameters) parameter_count = std::max(parameter_count, p.size());
  }
  std::string out = "family,robustness,consistency";
  for (std::size_t j = 0; j < parameter_count; ++j) {
    // Column 0 is a, column 1 is b and the rest count from u1: four parameters give a,b,u1,u2.
    out += j == 0 ? ",a" : j == 1 ? ",b" : ",u" + std::to_string(j - 1);
  }
  out += "\n";
  for (const auto& front : fronts) {
    for (std::size_t i = 0; i < front.points.points.size(); ++i) {
      const auto& [x, y] = front.points.points[i];
      out += csv_field(front.family) + "," + exact(x) + "," + exact(y);
      for (std::size_t j = 0; j < parameter_count; ++j) {
        out += ",";
        // A row without this parameter still gets its comma, so each row has as many fields as the
        // header. A closed-form row beside four-parameter rows ends in four empty fields.
        if (i < front.parameters.size() && j < front.parameters[i].size()) {
          out += exact(front.parameters[i][j]);
        }
      }
      out += "\n";
    }
  }
  return out;
}

// The ordered json type keeps the families in the order asked. Each entry holds two parallel
// arrays, where index i of both describes one point.
std::string json_output(const std::vector<Front>& fronts) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& front : fronts) {
    nlohmann::ordered_json robustness = nlohmann::ordered_json::array();
    nlohmann::ordered_json consistency = nlohmann::ordered_json::array();
    for (const auto& [x, y] : front.points.points) {
      robustness.push_back(x);
      consistency.push_back(y);
    }
    nlohmann::ordered_json entry = {{"robustness", robustness}, {"consistency", consistency}};
    // The key is left out, not written empty, for fronts that carry no parameters.
    if (!front.parameters.empty()) entry["parameters"] = front.parameters;
    // Assigned by key, so a second front of the same family would replace the first; run_front
    // computes each family once.
    out[front.family] = std::move(entry);
  }
  return out.dump(2) + "\n";
}

// The command-line option of a separated search setting.
std::string option_of(const std::string& field) {
  // These two settings have option names shorter than their field names; other fields map
  // directly, as "sweeps" to "--sweeps".
  if (field == "value_epsilon") return "--value-eps";
  if (field == "width_epsilon") return "--width-eps";
  return "--" + field;
}

std::string legend_title(const std::string& family, int k) {
  if (family == "lower-bound") return "lower bound";
  if (family == "separated") return "separated (k = " + std::to_string(k) + ")";
  return family;
}

// Throws Refused on bad settings. The order matters: checks, computation, data, figure.
void run_front(const FrontOptions& o) {
  // Everything is checked before the first computation.
  std::vector<std::string> families;  // in the order asked, each once
  // "separated deterministic separated" becomes separated, deterministic: the first mention fixes
  // the place.
  for (const auto& f : o.families) {
    if (std::find(families.begin(), families.end(), f) == families.end()) families.push_back(f);
  }
  // --limit also ends the figure's axis, so it is checked for every family.
  const double limit = parse_number("--limit", o.limit);
  require(limit >= kE, "--limit",
          "the largest robustness must be at least e (2.71828), got " + exact(limit));
  const std::string closed_step_text = o.step_given ? o.step : kClosedFormStep;
  const std::string separated_step_text = o.step_given ? o.step : kSeparatedStep;
  const double step = parse_number("--step", closed_step_text);
  // Called for its refusals; the count itself is dropped. With the defaults the range runs from 0
  // to ln(10/4), about 0.916, which is 92 values. A limit below 4 makes the end negative, so the
  // range is empty and only the sign of the step is checked.
  if (wants(o, "deterministic")) count_steps("--step", 0, std::log(limit / 4), step, true);
  // With the defaults, e to 10 in steps of 0.01 is 729 values.
  if (wants(o, "lower-bound") || wants(o, "contiguous"))
    count_steps("--step", kE, limit, step, true);
  // The range starts at the step itself, so 0 is not among the values.
  if (wants(o, "uniform-separated")) count_steps("--step", step, 1, step, true);

  SeparatedOptions settings;
  std::vector<double> log_bounds;
  // The options of the separated family are parsed only when it is asked for, so a malformed --k
  // goes unnoticed in a run without it.
  if (wants(o, "separated")) {
    const double from = parse_number("--from", o.from);
    const double to = parse_number("--to", o.to);
    const double r_step = parse_number("--step", separated_step_text);
    settings.k = parse_int("--k", o.k);
    settings.sweeps = parse_int("--sweeps", o.sweeps);
    settings.precision = parse_number("--precision", o.precision);
    settings.value_epsilon = parse_number("--value-eps", o.value_eps);
    settings.width_epsilon = parse_number("--width-eps", o.width_eps);
    // A --from of 0.9 would ask for a robustness of about 2.46, below e.
    require(
        std::exp(from) >= kE, "--from",
        "the robustness e^from must be at least e: --from must be at least 1, got " + exact(from));
    // The end is excluded, so equal bounds would leave no value to compute.
    require(to > from, "--to", "must be above --from (" + exact(from) + "), got " + exact(to));
    // The largest double is about e^709.78: 709 passes and 710 is refused.
    require(std::isfinite(std::exp(to)), "--to", "e^to overflows, got " + exact(to));
    // The cap is far below the default of count_steps because each value costs a whole search. The
    // defaults give 27 values, the last at 2.305.
    count_steps("--step", from, to, r_step, false, 100000);
    // Runs once all fields are filled in; the field it names is turned into the option the user
    // typed.
    if (const auto problem = settings.problem()) {
      throw Refused(option_of(problem->field), problem->reason);
    }
    // No separated interval, no consistency range: every point would show
    // the search's start value instead of a consistency.
    require(settings.k >= 1, "--k",
            "0 separated intervals leave no consistency range to evaluate: use at least 1");
    // Built from the same three numbers that count_steps has just accepted; keep the two calls
    // alike.
    log_bounds = separated_grid(from, to, r_step);
  }
  std::size_t jobs = 1;
  if (o.jobs.empty()) {
    jobs = online_processors();
  } else {
    // Checked for every family, though only the separated search uses the workers.
    const int asked = parse_int("--jobs", o.jobs);
    require(asked >= 1, "--jobs", "must be at least 1, got " + o.jobs);
    jobs = static_cast<std::size_t>(asked);
  }
  // The format, the destination and the figure are set up ahead of the computation, so that
  // anything they refuse costs no computing time.
  const Format format = parse_format(o.format);
  DataDestination destination("--output", o.output);
  std::optional<Figure> figure;
  if (!o.plot.empty()) figure.emplace(o.plot);

  // The library reports through streams; they stay silent unless --verbose.
  std::ostream silent(nullptr);
  // A stream without a buffer starts in a failed state, so whatever is inserted into it is
  // dropped.
  std::ostream& search_log = o.verbose ? std::cerr : silent;

  std::vector<Front> fronts;
  for (const auto& family : families) {
    Front front{family, {}, {}};
    if (family == "deterministic") {
      // The same bound and step as in the check above; a change to one must be made to the other.
      front.points = deterministic_pareto(std::log(limit / 4), step);
    } else if (family == "uniform-separated") {
      front.points = uniform_separated_pareto(step, search_log);
    } else if (family == "lower-bound") {
      front.points = stochastic_lower_bound(limit, step);
    } else if (family == "contiguous") {
      front.points = contiguous_pareto(limit, step);
    } else {
      // Each value is computed on its own and stored by index, so the output
      // is the same whatever the number of workers and their order. Larger
      // robustness values take longer (wider gaps to choose): they come last
      // and the workers start with them.
      Progress progress(std::cerr, progress_style_for_stderr(o.quiet, o.verbose), "separated",
                        log_bounds.size());
      SeparatedFrontCallbacks callbacks;
      // Holds progress by reference, so progress must outlive the separated_front call below; both
      // live in this branch.
      callbacks.on_point = [&progress](std::size_t, const SeparatedPoint& point) {
        progress.finished(point_detail(point));
      };
      if (o.verbose) {
        callbacks.search_lines = [](std::string_view line) { std::cerr << line << '\n'; };
      }
      std::vector<SeparatedPoint> results = separated_front(log_bounds, settings, callbacks, jobs);
      // Point and parameters are appended in the same pass, which keeps their indices aligned for
      // csv_output and json_output.
      for (auto& result : results) {
        front.points.add({result.robustness, result.consistency});
        front.parameters.push_back(std::move(result.parameters));
      }
    }
    fronts.push_back(std::move(front));
  }

  // The data goes out before the figure is drawn, so a drawing that fails does not cost the
  // computed fronts.
  switch (format) {
    case Format::dat:
      destination.write(dat_output(fronts));
      break;
    case Format::csv:
      destination.write(csv_output(fronts));
      break;
    case Format::json:
      destination.write(json_output(fronts));
      break;
  }
  if (figure) {
    // The closed forms end at --limit, uniform-separated runs on to large
    // robustness: the axis ends at --limit unless separated reaches further.
    Chart chart{"robustness", "consistency", {}, limit};
    // x_max starts at --limit and only grows: a separated point at 12 moves the end of the axis
    // from 10 to 12.
    for (const auto& front : fronts) {
      if (front.family != "separated") continue;
      for (const auto& [x, y] : front.points.points) chart.x_max = std::max(*chart.x_max, x);
    }
    for (const auto& front : fronts) {
      // settings.k shows only in the separated title, and it has been parsed whenever such a front
      // exists.
      chart.curves.push_back({legend_title(front.family, settings.k), front.points.points,
                              front.family == "separated"});
    }
    figure->draw(chart);
  }
}

}  // namespace

// The parser writes into the fields of o by reference, so the options live on the heap and not in
// this frame.
Command add_front(CLI::App& parent) {
  auto o = std::make_shared<FrontOptions>();
  CLI::App* app = parent.add_subcommand(
      "front", "Pareto fronts as (robustness, consistency) points of strategy families");
  app->add_option("FAMILY", o->families, "Strategy families, one or more")
      ->type_name("FAMILY")
      ->required()
      ->check(CLI::IsMember(kFamilies));
  app->add_option("--limit", o->limit,
                  "Largest robustness of the deterministic, lower-bound and contiguous curves, "
                  "and the end of the figure's axis")
      ->type_name("NUMBER")
      ->capture_default_str();
  // The option is kept because only its count tells an explicit --step from none. The help text
  // spells out both defaults, since the field itself is empty.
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
  app->add_flag("-q,--quiet", o->quiet, "No progress display");
  app->add_flag("-v,--verbose", o->verbose, "The searches' own progress lines on standard error");
  // The callback shares ownership of o, which keeps the bound fields alive after this function
  // returns. step belongs to app, so the callback must run while the parser exists.
  return {app, [o, step] {
            o->step_given = step->count() > 0;
            run_front(*o);
          }};
}

}  // namespace ratiolab::cli
