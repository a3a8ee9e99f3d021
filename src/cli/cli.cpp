/*
 * Turns a command line into one subcommand's run and an exit status. run() builds a Parser, parses
 * with it, calls the function of the subcommand that was parsed, and turns an exception into one
 * error line and a status; parse_only() stops after parsing. A command made of named parts calls
 * expect_named_part() before parsing and chosen_part() after it, since the second reads the
 * leftovers that the first lets through.
 */
#include "cli/cli.hpp"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands/commands.hpp"
#include "cli/io/numbers.hpp"
#include "cli/io/output.hpp"
#include "cli/io/plot_gnuplot.hpp"
#include "dist/cluster.hpp"
#include "ratiolab/lambert_w.hpp"

namespace ratiolab::cli {

namespace {

// is_command_word() accepts all of these, and command_list() leaves out those with a dash. A new
// subcommand needs its word here as well as its entry in Parser.
constexpr const char* kCommandWords[] = {"front", "eval",   "build",    "calc", "optimize", "bound",
                                         "-h",    "--help", "--version"};

// Longest error line; an echoed input is cut well before.
constexpr std::size_t kMostMessageBytes = 2000;

// Messages end in one line on standard error, control characters escaped.
std::string one_line(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // Inner newlines become spaces before printable() sees them, so "a\nb\n" ends as "a b".
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return printable(text, kMostMessageBytes);
}

// What the parser printed itself (--help, --version) must have been written.
int checked_exit(int status, const std::string& prefix) {
  try {
    // The parser has printed by now, as app.exit() is evaluated before this function is entered. A
    // failed write replaces its status with kExitFailed.
    finish_standard_output();
  } catch (const std::exception& e) {
    std::cerr << prefix << ": " << one_line(e.what()) << '\n';
    return kExitFailed;
  }
  return status;
}

}  // namespace

bool is_command_word(std::string_view first_argument) {
  for (const char* word : kCommandWords) {
    if (first_argument == word) return true;
  }
  return false;
}

std::string command_list() {
  std::string list;
  for (const char* word : kCommandWords) {
    if (word[0] == '-') continue;
    list += (list.empty() ? "" : ", ") + std::string(word);
  }
  return list;
}

bool begins_with_number(const char* text) {
  char* end = nullptr;
  // strtod leaves end at text when it converts nothing, as for "abc". An overflowing "1e999" still
  // moves end and counts as a number.
  std::strtod(text, &end);
  return end != text;
}

CLI::Option* add_format_option(CLI::App& app, std::string& format,
                               std::vector<std::string> formats) {
  // The option keeps a reference to format and records its present value as the default shown in
  // the help: set it before this call and keep it alive through parsing.
  return app.add_option("--format", format, "Data format")
      ->type_name("FORMAT")
      ->check(CLI::IsMember(std::move(formats)))
      ->capture_default_str();
}

// Without this an unknown word would be a parse error, before chosen_part() could list the valid
// names.
void expect_named_part(CLI::App& app) { app.allow_extras(); }

CLI::App* chosen_part(const CLI::App& app, std::string_view what) {
  std::string names;
  // An empty filter gives all the parts, parsed or not; the call without arguments below gives
  // just the parsed ones.
  for (const CLI::App* part : app.get_subcommands({})) {
    names += (names.empty() ? "" : ", ") + part->get_name();
  }
  const std::vector<std::string> left = app.remaining(true);  // the parts' too
  const std::vector<CLI::App*> chosen = app.get_subcommands();
  if (chosen.empty()) {
    // Nothing typed is refused here, so left.front() exists on the next line.
    require(!left.empty(), what, "is required: one of " + names);
    throw Refused(what, in_quotes(left.front()) + " is not one of " + names);
  }
  // The message is built even when nothing is left over, hence the guard before front().
  require(left.empty(), chosen.front()->get_name(),
          "the argument " + in_quotes(left.empty() ? "" : left.front()) + " was not expected");
  return chosen.front();
}

namespace {

// The whole parser: the top level and every subcommand's options.
struct Parser {
  CLI::App app{
      "ratiolab: performance ratio, robustness and consistency of bidding strategies.\n"
      "Without a subcommand, `ratiolab C` runs the uniform-separated parameter search\n"
      "for the real number C and prints l, h and R.",
      "ratiolab"};
  std::vector<Command> commands;

  Parser() {
    app.set_version_flag("--version", std::string("ratiolab ") + RATIOLAB_VERSION);
    // Exactly one subcommand, so a bare number is refused by this parser.
    app.require_subcommand(1);
    commands = {add_front(app), add_eval(app), add_build(app), add_calc(app), add_optimize(app),
                add_bound(app)};
    app.footer("Run `ratiolab SUBCOMMAND --help` for the options of a subcommand.");
  }
};

}  // namespace

int parse_only(int argc, char** argv) {
  // A new parser for each call keeps results of an earlier parse out of this one.
  Parser parser;
  try {
    parser.app.parse(argc, argv);
  } catch (const CLI::Success&) {
    // Success covers the help and version requests and derives from ParseError, so it has to be
    // caught first.
    return kExitSuccess;
  } catch (const CLI::ParseError&) {
    return kExitRefused;
  }
  return kExitSuccess;
}

int run(int argc, char** argv) {
  guard_standard_descriptors();
  Parser parser;
  CLI::App& app = parser.app;
  const std::vector<Command>& commands = parser.commands;
  // Taken from the raw argument so that parse errors can carry it too: "ratiolab eval", but plain
  // "ratiolab" for an option. cluster_for_each_index() cuts another rank's error line after its
  // first ": " to drop this prefix.
  const std::string prefix =
      std::string("ratiolab") + (argc > 1 && argv[1][0] != '-' ? " " + std::string(argv[1]) : "");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return checked_exit(app.exit(e), prefix);
  } catch (const CLI::CallForAllHelp& e) {
    return checked_exit(app.exit(e), prefix);
  } catch (const CLI::CallForVersion& e) {
    return checked_exit(app.exit(e), prefix);
  } catch (const CLI::ParseError& e) {
    std::cerr << prefix << ": " << one_line(e.what()) << '\n';
    return kExitRefused;
  }

  // Handlers are tried in order, so the one for std::exception stays last; placed earlier, it
  // would take over the cases with their own status. failure_of() in cluster.cpp gives Refused and
  // GnuplotMissing the same statuses, so change both together.
  try {
    for (const auto& command : commands) {
      if (command.app->parsed()) command.run();
    }
    // Kept inside the try so that output which could not be written ends in kExitFailed rather
    // than success.
    finish_standard_output();
  } catch (const dist::StoppedOnAnotherRank& e) {
    // The line of the rank that ended the run, as that rank wrote it.
    if (!e.line().empty()) std::cerr << e.line() << '\n';
    return e.status();
  } catch (const Refused& e) {
    std::cerr << prefix << ": " << one_line(e.what()) << '\n';
    return kExitRefused;
  } catch (const DomainError& e) {
    // A closed form outside its domain: the arguments came from the command line.
    std::cerr << prefix << ": " << one_line(e.what()) << '\n';
    return kExitRefused;
  } catch (const GnuplotMissing& e) {
    std::cerr << prefix << ": " << one_line(e.what()) << '\n';
    return kExitNoGnuplot;
  } catch (const std::exception& e) {
    std::cerr << prefix << ": " << one_line(e.what()) << '\n';
    return kExitFailed;
  }
  return kExitSuccess;
}

}  // namespace ratiolab::cli
