// ratiolab optimize --r R: the best proven general strategy for a bound,
// printed in the form that eval reads back.

#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "cli/commands/commands.hpp"
#include "cli/commands/optimized_points.hpp"
#include "cli/io/numbers.hpp"
#include "cli/io/output.hpp"
#include "cli/io/progress.hpp"
#include "cli/io/request_options.hpp"
#include "cli/io/result_table.hpp"
#include "ratiolab/optimize_request.hpp"
#include "ratiolab/strategy_search.hpp"

namespace ratiolab::cli {

namespace {

// A program built without Arb has no prover: the request refuses it under
// the command's name.
constexpr OptionName kRenamed[] = {{"R", "--r"}, {"prover", "optimize"}};

struct OptimizeOptions {
  std::string R;
  OptimizedOptionTexts search;
  std::string output;
  std::string format = "dat";
  bool quiet = false;
  bool verbose = false;
};

OptimizeRequest optimize_request(const OptimizeOptions& o) {
  OptimizeRequest request;
  request.R = parse_number("--r", o.R);
  put_optimized_settings(o.search, request);
  request.prover = program_prover();
  return request;
}

void run_optimize(const OptimizeOptions& o) {
  const OptimizeRequest request = optimize_request(o);
  refuse_if(request.problem(), kRenamed);
  const Format format = parse_format(o.format);
  DataDestination destination("--output", o.output);
  const StrategySearchOptions search = request.search();
  std::ostringstream size;
  size << "a search of " << search.bids << " bids with " << search.random_starts
       << " random starts at each number of bids";
  announce_cost(std::cerr, "optimize", search_cost_seconds(search), 1, o.quiet, size.str());
  Progress progress(std::cerr, progress_style_for_stderr(o.quiet, o.verbose), "optimize",
                    search_start_count(request.search()));
  SearchCallbacks callbacks;
  callbacks.on_start = [&progress](std::size_t, StartKind kind,
                                   const std::optional<OptimizedStrategy>& found) {
    progress.finished(start_detail(kind, found));
  };
  const OptimizedPoint point = run(request, callbacks);
  destination.write(write_table(optimized_table(point), format));
}

}  // namespace

Command add_optimize(CLI::App& parent) {
  auto o = std::make_shared<OptimizeOptions>();
  CLI::App* app = parent.add_subcommand(
      "optimize",
      "The general strategy of the smallest consistency found for robustness bound R, proven, "
      "printed as \"[ lower - upper ]\" lines for eval");
  app->add_option("--r", o->R,
                  "Robustness bound, above e and at most " +
                      default_text(OptimizeRequest::kLargestBound))
      ->type_name("R")
      ->required();
  add_optimized_options(*app, o->search, "");
  app->add_option("-o,--output", o->output, "Output file (default: standard output)")
      ->type_name("PATH");
  add_format_option(*app, o->format, {"dat", "json"});
  app->add_flag("-q,--quiet", o->quiet, "No progress display");
  app->add_flag("-v,--verbose", o->verbose, "One progress line per start");
  return {app, [o] { run_optimize(*o); }};
}

}  // namespace ratiolab::cli
