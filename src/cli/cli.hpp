#pragma once

#include <string_view>

namespace ratiolab::cli {

// True when the first argument starts the subcommand interface (a subcommand
// word, -h, --help or --version) rather than the entry's number.
bool is_command_word(std::string_view first_argument);

// Parses the command line, runs the subcommand and returns the exit status:
// 0 success, 1 failed computation, 2 refused input, 3 gnuplot missing.
int run(int argc, char** argv);

// Only parses the command line (no subcommand runs, nothing is printed):
// 0 when it is accepted or asks for help, 2 when it is refused. For fuzzing.
int parse_only(int argc, char** argv);

}  // namespace ratiolab::cli
