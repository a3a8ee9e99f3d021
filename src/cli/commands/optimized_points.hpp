#pragma once

// What `optimize` and `front optimized` share: the options of the search,
// the progress line of a start and the result of one bound as a table.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "cli/io/numbers.hpp"
#include "cli/io/result_table.hpp"
#include "ratiolab/optimize_request.hpp"
#include "ratiolab/strategy_search.hpp"

namespace ratiolab::cli {

// The texts of --bids, --starts, --seed and --no-family, as the command line
// gives them; defaults the request's.
struct OptimizedOptionTexts {
  std::string bids = std::to_string(OptimizeRequest{}.bids);
  std::string starts = std::to_string(OptimizeRequest{}.starts);
  std::string seed = std::to_string(OptimizeRequest{}.seed);
  bool no_family = false;
};

// Adds those options, each description starting with `scope` ("optimized: "
// in front, capitalised alone).
void add_optimized_options(CLI::App& app, OptimizedOptionTexts& texts, const std::string& scope);

// The seed from its text, at least 0; refused naming --seed.
std::uint64_t parse_seed(const std::string& text);

// The settings into a request that has them (OptimizeRequest, FrontRequest):
// the number options refused naming their option.
template <class Request>
void put_optimized_settings(const OptimizedOptionTexts& texts, Request& request) {
  request.bids = parse_int("--bids", texts.bids);
  request.starts = parse_int("--starts", texts.starts);
  request.seed = parse_seed(texts.seed);
  request.family_start = !texts.no_family;
}

// A start's progress line: its kind and the consistency it reached.
std::string start_detail(StartKind kind, const std::optional<OptimizedStrategy>& found);

// The optimize command's result: the strategy in its file form among
// comment lines (dat), or every figure (json).
ResultTable optimized_table(const OptimizedPoint& point);

}  // namespace ratiolab::cli
