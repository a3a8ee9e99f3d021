#include "cli/program.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "cli/cli.hpp"
#include "cli/io/numbers.hpp"
#include "cli/io/output.hpp"
#include "ratiolab/legacy/process_end.hpp"

namespace ratiolab::cli {

namespace {

constexpr const char* kUsage =
    "usage: ratiolab C | ratiolab {front,eval,build,calc,optimize,bound} ... | ratiolab --help\n";

// The commands whose work is shared over the ranks.
constexpr std::string_view kSharedCommands[] = {"front", "bound"};

// The entry or a subcommand, whoever computes it.
int run_command(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << kUsage;
    return kExitRefused;
  }
  ignore_file_size_signal();
  if (is_command_word(argv[1])) return run(argc, argv);
  // A mistyped command would otherwise run the entry with C = 0.
  if (!begins_with_number(argv[1])) {
    std::cerr << "ratiolab: " << in_quotes(argv[1]) << " is not a command (one of "
              << command_list() << ") nor a number C for the uniform-separated search; "
              << "ratiolab --help lists the commands\n";
    return kExitRefused;
  }
  guard_standard_descriptors();
  // Converted as strtod does: the longest numeric prefix, 0 when there is none.
  // The model's entry: a closed form outside its domain would end the process
  // with status 1, printing nothing.
  legacy::uniform_separated_parameters(std::strtod(argv[1], nullptr));
  try {
    finish_standard_output();
  } catch (const std::exception& e) {
    std::cerr << "ratiolab: " << e.what() << '\n';
    return kExitFailed;
  }
  return kExitSuccess;
}

}  // namespace

int run_program(int argc, char** argv) {
  const dist::Launch launch = dist::launch_from_environment();
  if (launch.size > 1 || launch.rank > 0) {
    if (launch.rank <= 0) {
      std::cerr << "ratiolab: started as one of " << std::max(launch.size, 2L)
                << " ranks by an MPI launcher, each of which would run the whole command; "
                   "ratiolab-mpi shares the work over the ranks\n";
    }
    return kExitRefused;
  }
  return run_command(argc, argv);
}

int run_program_on(dist::Cluster& cluster, int argc, char** argv) {
  if (const std::string mismatch = cluster.command_mismatch(); !mismatch.empty()) {
    std::cerr << "ratiolab: " << mismatch << '\n';
    return cluster.finish(kExitRefused);
  }
  const bool shared =
      argc > 1 && std::find(std::begin(kSharedCommands), std::end(kSharedCommands),
                            std::string_view(argv[1])) != std::end(kSharedCommands);
  if (cluster.rank() != 0 && !shared) return cluster.finish(kExitSuccess);
  if (cluster.size() > 1) dist::set_sharing_cluster(&cluster);
  const int status = run_command(argc, argv);
  dist::set_sharing_cluster(nullptr);
  return cluster.finish(status);
}

}  // namespace ratiolab::cli
