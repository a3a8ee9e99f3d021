#pragma once

// Runs a program with an argument vector (no shell) and collects its standard
// output, standard error and exit status: spawn_program with a generous
// watchdog.

#include <string>
#include <utility>
#include <vector>

#include "support/spawn_program.hpp"

namespace ratiolab::testing {

struct ProgramResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when the program did not exit normally
};

inline ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& input = "",
                                 const std::string& working_directory = "") {
  SpawnOptions options;
  options.input = input;
  options.working_directory = working_directory;
  options.timeout_seconds = 600;
  SpawnResult result = spawn_program(program, args, options);
  return {std::move(result.out), std::move(result.err), result.status};
}

}  // namespace ratiolab::testing
