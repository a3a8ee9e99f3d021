// ratiolab calc NAME [ARG]: the closed forms of the core's registry, one
// subcommand per entry; the registry refuses what it cannot give.

#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands/commands.hpp"
#include "cli/io/numbers.hpp"
#include "cli/io/result_table.hpp"
#include "ratiolab/closed_forms.hpp"
#include "ratiolab/lambert_w.hpp"

namespace ratiolab::cli {

namespace {

// Turns each entry of closed_forms() into a subcommand of calc and prints the value of the chosen
// one. The subcommands write into one shared CalcOptions, whose texts stay unparsed until the
// command runs. Then calc_request parses them into a request, run_calc checks and evaluates it,
// and calc_table lays out the result. A refusal leaves as an exception before the table is
// written.
struct CalcOptions {
  std::string x;
  std::string branch = "0";
  std::string format = "dat";
};

// A form without an argument or a branch leaves that field of the request at its default, whatever
// the options hold.
CalcRequest calc_request(const ClosedForm& form, const CalcOptions& o) {
  CalcRequest request;
  request.name = std::string(form.name);
  if (!form.argument.empty()) {
    request.x = parse_number(std::string(form.name) + " " + std::string(form.argument), o.x);
  }
  if (form.takes_branch) {
    // The --branch option admits just "0" and "-1", so a text other than "0" means -1 here.
    request.branch = o.branch == "0" ? 0 : -1;
  }
  return request;
}

// The value, and in json what it was computed from.
ResultTable calc_table(const CalcResult& result) {
  const ClosedForm& form = *result.form;
  ResultTable table("quantity", {"value"});
  const std::vector<Field> field = {{"value", 0}};
  DatLayout hidden;
  hidden.shown = false;
  table.add_block("function", Shape::value, field, hidden).add_row({std::string(form.name)});
  if (!form.argument.empty()) {
    table.add_block("argument", Shape::value, field, hidden).add_row({result.x});
  }
  if (form.takes_branch) {
    table.add_block("branch", Shape::value, field, hidden)
        .add_row({static_cast<long long>(result.branch)});
  }
  table.add_block("value", Shape::value, field).add_row({result.value});
  return table;
}

void run_calc(const ClosedForm& form, const CalcOptions& o) {
  const CalcRequest request = calc_request(form, o);
  std::string reason;
  const bool valid = request.is_valid(&reason);
  require(valid, form.name, reason);
  CalcResult result{};
  try {
    // A request that passes is_valid can still raise DomainError while it is evaluated; both cases
    // end as refused input under the form's name.
    result = run(request);
  } catch (const DomainError& e) {
    throw Refused(form.name, e.what());
  }
  std::cout << write_table(calc_table(result), parse_format(o.format));
}

}  // namespace

Command add_calc(CLI::App& parent) {
  auto o = std::make_shared<CalcOptions>();
  CLI::App* app = parent.add_subcommand("calc", "The closed forms of the model");
  expect_named_part(*app);
  // Lets the run function find the form by comparing subcommand pointers. The pairs outlive this
  // function, so the entries of closed_forms() must too.
  std::vector<std::pair<CLI::App*, const ClosedForm*>> parts;
  for (const ClosedForm& form : closed_forms()) {
    CLI::App* sub = app->add_subcommand(std::string(form.name), std::string(form.description));
    if (!form.argument.empty()) {
      const std::string argument(form.argument);
      sub->add_option(argument, o->x, argument)->required();
    }
    if (form.takes_branch) {
      sub->add_option("--branch", o->branch, "0 (principal) or -1 (lower)")
          ->check(CLI::IsMember({"0", "-1"}))
          ->capture_default_str();
    }
    add_format_option(*sub, o->format, {"dat", "json"});
    parts.emplace_back(sub, &form);
  }
  // The captured shared pointer keeps the fields alive that the options write into during parsing.
  return {app, [app, o, parts] {
            const CLI::App* chosen = chosen_part(*app, "NAME");
            for (const auto& [sub, form] : parts) {
              if (sub == chosen) run_calc(*form, *o);
            }
          }};
}

}  // namespace ratiolab::cli
