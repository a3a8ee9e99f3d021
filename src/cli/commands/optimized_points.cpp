#include "cli/commands/optimized_points.hpp"

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "cli/io/numbers.hpp"
#include "numerics/number_text.hpp"
#include "ratiolab/strategy_file.hpp"

namespace ratiolab::cli {

void add_optimized_options(CLI::App& app, OptimizedOptionTexts& texts, const std::string& scope) {
  // "optimized: number of ...", or "Number of ..." for a command of its own.
  const auto described = [&scope](std::string text) {
    if (scope.empty()) text[0] = static_cast<char>(std::toupper(text[0]));
    return scope + text;
  };
  app.add_option("--bids", texts.bids,
                 described("number of bids m of each strategy, between its left run and its tail"))
      ->type_name("INT")
      ->capture_default_str();
  app.add_option("--starts", texts.starts,
                 described("seeded random starts at each number of bids searched"))
      ->type_name("INT")
      ->capture_default_str();
  app.add_option("--seed", texts.seed, described("seed of the random starts"))
      ->type_name("INT")
      ->capture_default_str();
  app.add_flag("--no-family", texts.no_family,
               described("do not start from the tight separated point (the separated front's "
                         "search)"));
}

std::uint64_t parse_seed(const std::string& text) {
  const int seed = parse_int("--seed", text);
  require(seed >= 0, "--seed", "must be at least 0, got " + text);
  return static_cast<std::uint64_t>(seed);
}

std::string start_detail(StartKind kind, const std::optional<OptimizedStrategy>& found) {
  static constexpr const char* kKinds[] = {"from the best of fewer bids", "from the family",
                                           "from a shape", "from a random start"};
  std::ostringstream text;
  text << kKinds[static_cast<int>(kind)] << ": ";
  if (found) {
    text << "consistency=" << found->consistency << " (" << found->strategy.bids.size()
         << " bids)";
  } else {
    text << "none within the bound";
  }
  return text.str();
}

ResultTable optimized_table(const OptimizedPoint& p) {
  ResultTable table("quantity", {"value", "upper"});
  const Field value{"value", 0};
  const auto comment = [](const std::string& text) {
    DatLayout dat;
    dat.prefix = "# " + text + " ";
    return dat;
  };
  const Sequence sequence = p.strategy.sequence();
  table
      .add_block("R", Shape::value, {value},
                 comment("optimized strategy of " + std::to_string(p.strategy.bids.size()) +
                         " bids for robustness bound"))
      .add_row({p.bound});
  DatLayout file_form;
  file_form.verbatim = strategy_text(sequence);
  Block& intervals =
      table.add_block("intervals", Shape::rows, {{"lower", 0}, {"upper", 1}}, file_form);
  for (const auto& iv : sequence.intervals) intervals.add_row({iv.lower, iv.upper});
  // In full, so that the range can be given to eval --robustness as it is.
  DatLayout targets_form;
  targets_form.verbatim = "# range of targets, the copy of the first bid to the tail " +
                          shortest_text(sequence.lower_bound) + " " +
                          shortest_text(sequence.upper_bound) + "\n";
  table.add_block("targets", Shape::pair, {{"from", 0}, {"to", 1}}, targets_form)
      .add_row({sequence.lower_bound, sequence.upper_bound});
  table.add_block("consistency", Shape::value, {value}, comment("consistency"))
      .add_row({p.consistency});
  table.add_block("robustness", Shape::value, {value}, comment("robustness over every target"))
      .add_row({p.robustness});
  table
      .add_block("proven_robustness", Shape::pair, {{"lo", 0}, {"hi", 1}},
                 comment("proven robustness over every target in"))
      .add_row({p.proof.supremum.lo, p.proof.supremum.hi});
  table
      .add_block("proven_consistency", Shape::pair, {{"lo", 0}, {"hi", 1}},
                 comment("proven consistency over every target in"))
      .add_row({p.proof.infimum.lo, p.proof.infimum.hi});
  table
      .add_block("proven_tail_ratio", Shape::pair, {{"lo", 0}, {"hi", 1}},
                 comment("proven ratio of the tail, e^w / w, in"))
      .add_row({p.proof.tail.lo, p.proof.tail.hi});
  DatLayout hidden;  // json only: the widths and gaps that make the strategy
  hidden.shown = false;
  Block& bids = table.add_block("bids", Shape::rows, {{"width", 0}, {"gap", 1}}, hidden);
  for (const StrategyBid& bid : p.strategy.bids) bids.add_row({bid.width, bid.gap});
  if (p.family) {
    table
        .add_block("family_consistency", Shape::value, {value},
                   comment("tight separated start (k = " +
                           std::to_string(p.family->parameters.size() - 2) + "), consistency"))
        .add_row({p.family->consistency});
  }
  table.add_block("starts", Shape::value, {value}, comment("starts optimised"))
      .add_row({static_cast<long long>(p.starts)});
  return table;
}

}  // namespace ratiolab::cli
