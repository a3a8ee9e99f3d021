// ratiolab calc NAME ARGS...: the closed forms, through their checked forms
// (lambert_w would end the process on a domain violation).

#include <cmath>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bidding_functions.hpp"
#include "cli/commands.hpp"
#include "cli/numbers.hpp"
#include "pareto.hpp"
#include "property_check.hpp"
#include "smooth_sequence.hpp"

namespace ratiolab::cli {

namespace {

// The texts stay as typed until evaluate or run_calc reads them, so a bad number can be refused
// under the name of its argument. All functions share this one set.
struct CalcOptions {
  std::string x;
  std::string branch = "0";
  std::string format = "dat";
};

// run_calc and add_calc look at the first character of `argument`, so it must be an empty string,
// not null, for a function without one.
struct Function {
  const char* name;
  const char* argument;  // empty: no argument
  const char* description;
};

// evaluate compares these names one by one and treats a name it does not test for as
// revert-exp-integral, so a new entry needs its own branch there. add_calc keeps pointers to the
// entries, which the array's static lifetime allows.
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

// The value of function f; its domain is checked first. With `line`, the
// expansion check prints its own line there instead.
double evaluate(const Function& f, const CalcOptions& o, std::ostream* line) {
  // A std::string makes the comparisons below compare characters, not pointers.
  const std::string name = f.name;
  // Returned before the parsing, since r0 takes no argument and o.x is still empty.
  if (name == "r0") return compute_R0();
  const std::string option = name + " " + f.argument;
  const double x = parse_number(option, o.x);
  if (name == "lambert-w") {
    // The option's IsMember check admits just "0" and "-1", so anything but "0" is -1 here.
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
    // A positive X is not enough: with the bound (1 + X) e, X = 1e308 overflows to infinity and is
    // refused here.
    require_robustness_bound(option, expansion_bound(x));
    if (line != nullptr) {
      check_RC_expansion(x, *line);  // the check's own line
      // A filler value: run_calc ignores it when it passes a stream.
      return 0;
    }
    return expansion_residual(x);
  }
  // Reached by elimination, for revert-exp-integral.
  try {
    return checked::revert_exp_integral(x);
  } catch (const std::domain_error&) {
    throw Refused(option, "must be at least 1, got " + exact(x));
  }
}

void run_calc(const Function& f, const CalcOptions& o) {
  const std::string name = f.name;
  if (o.format == "json") {
    using Json = nlohmann::ordered_json;
    // Evaluated before any output, so a refused argument leaves standard output empty. The null
    // stream makes expansion return its residual as a number instead of printing a line.
    const double value = evaluate(f, o, nullptr);
    Json out = {{"function", name}};
    // This second parse reads the same text that evaluate has already accepted.
    if (*f.argument != '\0') out["argument"] = parse_number(f.argument, o.x);
    if (name == "lambert-w") out["branch"] = o.branch == "0" ? 0 : -1;
    out["value"] = value;
    std::cout << out.dump(2) << "\n";
    return;
  }
  if (name == "expansion") {
    evaluate(f, o, &std::cout);
    return;
  }
  // Printed with the stream's precision, six significant digits by default, whereas the JSON form
  // writes enough digits to read the same double back.
  std::cout << evaluate(f, o, nullptr) << "\n";
}

}  // namespace

// The parser's options hold references into `o`, so it must outlive this function; the returned
// callable shares ownership and reads the values once parsing has filled them.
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
