#pragma once

#include <string>
#include <string_view>

namespace ratiolab::cli {

// True when the first argument starts the subcommand interface (a subcommand
// word, -h, --help or --version) rather than the entry's number.
bool is_command_word(std::string_view first_argument);

// The subcommand words, for a message: "front, eval, build, calc, optimize".
std::string command_list();

// True when strtod reads a number from the start of `text` (its longest
// numeric prefix, as the entry converts it: "2", "2x", " -1e3", "nan").
bool begins_with_number(const char* text);

// Parses the command line, runs the subcommand and returns the exit status:
// 0 success, 1 failed computation, 2 refused input, 3 gnuplot missing.
int run(int argc, char** argv);

// Only parses the command line (no subcommand runs, nothing is printed):
// 0 when it is accepted or asks for help, 2 when it is refused. For fuzzing.
int parse_only(int argc, char** argv);

}  // namespace ratiolab::cli
