#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ratiolab::cli {

// A subcommand registered on the top-level parser, and what runs it once the
// command line is parsed. `run` throws Refused, GnuplotMissing or any standard
// exception; cli.cpp turns them into exit statuses.
struct Command {
  CLI::App* app = nullptr;
  std::function<void()> run;
};

Command add_front(CLI::App& parent);
Command add_eval(CLI::App& parent);
Command add_build(CLI::App& parent);
Command add_calc(CLI::App& parent);
Command add_optimize(CLI::App& parent);
Command add_bound(CLI::App& parent);

// The --format option shared by the subcommands (dat by default).
CLI::Option* add_format_option(CLI::App& app, std::string& format,
                               std::vector<std::string> formats);

// For a subcommand made of named parts (calc NAME, build FAMILY): accepts the
// words on the command line, so that run_named_part can name an unknown one.
void expect_named_part(CLI::App& app);
// The part chosen on the command line; refuses an unknown or missing one and
// any argument left over, naming `what` ("NAME", "FAMILY").
CLI::App* chosen_part(const CLI::App& app, std::string_view what);

}  // namespace ratiolab::cli
