// ratiolab calc NAME ARGS...: the closed forms, with their domains checked
// first (lambert_w would end the process on a violation).

#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bidding_functions.hpp"
#include "cli/commands.hpp"
#include "cli/numbers.hpp"
#include "cli/result_table.hpp"
#include "lambert_w.hpp"
#include "pareto.hpp"
#include "smooth_sequence.hpp"

namespace ratiolab::cli {

namespace {

constexpr double kE = 2.718281828459045;
// The expansion e - K sqrt(x) of the best smooth consistency near r = e, and
// the tolerance with which the check builds that sequence.
constexpr double kExpansionK = 4.474505828425856;
constexpr double kExpansionEps = 1e-11;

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
    const int branch = o.branch == "0" ? 0 : 1;
    const std::optional<double> w = try_lambert_w(x, branch, 0);
    require(w.has_value(), option,
            exact(x) + " lies outside the domain of the branch " + o.branch +
                (branch == 0 ? ", X >= -1/e (-0.36787944117144233)"
                             : ", -1/e (-0.36787944117144233) <= X < 0"));
    return *w;
  }
  if (name == "ybot" || name == "ytop" || name == "contiguous") {
    require_robustness_bound(option, x);
    if (name == "ybot") return ybot(x);
    if (name == "ytop") return ytop(x);
    return contiguous_ratio(x);
  }
  if (name == "deterministic") {
    require(x >= 4, option, "the robustness must be at least 4, got " + exact(x));
    return deterministic_ratio(x);
  }
  if (name == "expansion") {
    require(x > 0, option, "must be positive, got " + exact(x));
    const double r = (x + 1) * kE;
    require_robustness_bound(option, r);
    const double c = best_smooth_sequence(r, kExpansionEps).consistency;
    return (kE - c) / std::sqrt(x) - kExpansionK;
  }
  // revert-exp-integral: the same argument as the routine hands to lambert_w.
  const double u = -(1 / x);
  const double z = std::exp(u) * u;
  require(x >= 1 && try_lambert_w(z, 1, 0).has_value(), option,
          "must be at least 1, got " + exact(x));
  return revert_exp_integral(x);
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

void run_calc(const Function& f, const CalcOptions& o) {
  const double value = evaluate(f, o);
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
