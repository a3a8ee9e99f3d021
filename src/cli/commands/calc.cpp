// ratiolab calc NAME ARGS...: the closed forms, with their domains checked
// first (lambert_w would end the process on a violation).

#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ratiolab/bidding_functions.hpp"
#include "cli/commands/commands.hpp"
#include "cli/io/numbers.hpp"
#include "cli/io/result_table.hpp"
#include "ratiolab/pareto.hpp"
#include "ratiolab/property_check.hpp"
#include "ratiolab/smooth_sequence.hpp"

namespace ratiolab::cli {

namespace {

struct CalcOptions {
  std::string x;
  std::string branch = "0";
  std::string format = "dat";
};

struct Function {
  const char* name;
  const char* argument;  // empty: no argument
  const char* description;
};

const Function kFunctions[] = {
    {"lambert-w", "X", "Lambert W(X) on branch 0 (X >= -1/e) or -1 (-1/e <= X < 0)"},
    {"ybot", "R", "The solution y <= 1 of y e^(1/y) = R, for R >= e"},
    {"ytop", "R", "The solution y >= 1 of y e^(1/y) = R, for R >= e"},
    {"contiguous", "R", "The contiguous strategy's ratio for robustness bound R >= e"},
    {"deterministic", "R", "The best deterministic consistency for robustness R >= 4"},
    {"r0", "", "The bound R0 where ytop - ybot reaches 1"},
    {"expansion", "X",
     "Residual of the smooth consistency at r = (1 + X) e, X > 0, against "
     "e - K sqrt(X)"},
    {"revert-exp-integral", "X", "The root y >= 0 of (e^y - 1)/y = X, for X >= 1"},
};

// The value of function f; its domain is checked first.
double evaluate(const Function& f, const CalcOptions& o) {
  const std::string name = f.name;
  if (name == "r0") return compute_R0();
  const std::string option = name + " " + f.argument;
  const double x = parse_number(option, o.x);
  if (name == "lambert-w") {
    const int branch = o.branch == "0" ? 0 : -1;
    try {
      return checked::lambert_w(x, branch);
    } catch (const std::domain_error&) {
      throw Refused(option, exact(x) + " lies outside the domain of the branch " + o.branch +
                                (branch == 0 ? ", X >= -1/e (-0.36787944117144233)"
                                             : ", -1/e (-0.36787944117144233) <= X < 0"));
    }
  }
  if (name == "ybot" || name == "ytop" || name == "contiguous") {
    require_robustness_bound(option, x);
    if (name == "ybot") return checked::ybot(x);
    if (name == "ytop") return checked::ytop(x);
    return checked::contiguous_ratio(x);
  }
  if (name == "deterministic") {
    require(x >= 4, option, "the robustness must be at least 4, got " + exact(x));
    return deterministic_ratio(x);
  }
  if (name == "expansion") {
    require(x > 0, option, "must be positive, got " + exact(x));
    require_robustness_bound(option, expansion_bound(x));
    return expansion_residual(x);
  }
  try {
    return checked::revert_exp_integral(x);
  } catch (const std::domain_error&) {
    throw Refused(option, "must be at least 1, got " + exact(x));
  }
}

// The value, and in json what it was computed from.
ResultTable calc_table(const Function& f, const CalcOptions& o, double value) {
  const std::string name = f.name;
  ResultTable table("quantity", {"value"});
  const std::vector<Field> field = {{"value", 0}};
  DatLayout hidden;
  hidden.shown = false;
  table.add_block("function", Shape::value, field, hidden).add_row({name});
  if (*f.argument != '\0') {
    table.add_block("argument", Shape::value, field, hidden)
        .add_row({parse_number(f.argument, o.x)});
  }
  if (name == "lambert-w") {
    table.add_block("branch", Shape::value, field, hidden)
        .add_row({o.branch == "0" ? 0LL : -1LL});
  }
  table.add_block("value", Shape::value, field).add_row({value});
  return table;
}

// A value the double arithmetic could not hold (the true one is finite) is
// refused rather than printed as inf or nan.
double representable(const Function& f, const CalcOptions& o, double value) {
  const std::string option = std::string(f.name) + (*f.argument ? " " : "") + f.argument;
  require(std::isfinite(value), option,
          (*f.argument ? in_quotes(o.x) + " cannot" : std::string("cannot")) +
              " be evaluated in double arithmetic: the computation overflows");
  return value;
}

void run_calc(const Function& f, const CalcOptions& o) {
  const double value = representable(f, o, evaluate(f, o));
  std::cout << write_table(calc_table(f, o, value), parse_format(o.format));
}

}  // namespace

Command add_calc(CLI::App& parent) {
  auto o = std::make_shared<CalcOptions>();
  CLI::App* app = parent.add_subcommand("calc", "The closed forms of the model");
  expect_named_part(*app);
  std::vector<std::pair<CLI::App*, const Function*>> functions;
  for (const Function& f : kFunctions) {
    CLI::App* sub = app->add_subcommand(f.name, f.description);
    if (*f.argument != '\0') sub->add_option(f.argument, o->x, f.argument)->required();
    if (std::string(f.name) == "lambert-w") {
      sub->add_option("--branch", o->branch, "0 (principal) or -1 (lower)")
          ->check(CLI::IsMember({"0", "-1"}))
          ->capture_default_str();
    }
    add_format_option(*sub, o->format, {"dat", "json"});
    functions.emplace_back(sub, &f);
  }
  return {app, [app, o, functions] {
            const CLI::App* chosen = chosen_part(*app, "NAME");
            for (const auto& [sub, f] : functions) {
              if (sub == chosen) run_calc(*f, *o);
            }
          }};
}

}  // namespace ratiolab::cli
