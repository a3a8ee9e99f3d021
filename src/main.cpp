#include <cstdlib>
#include <exception>
#include <iostream>

#include "cli/cli.hpp"
#include "cli/cluster.hpp"
#include "cli/io/output.hpp"
#include "ratiolab/pareto.hpp"

int main(int argc, char** argv) {
  // Under mpirun the ranks share the separated fronts; alone, nothing changes.
  ratiolab::cli::Cluster cluster(argc, argv);
  if (argc < 2) {
    std::cerr << "usage: ratiolab C | ratiolab {front,eval,build,calc} ... | ratiolab --help\n";
    return cluster.finish(2);
  }
  if (ratiolab::cli::is_command_word(argv[1])) {
    return cluster.finish(ratiolab::cli::run(argc, argv));
  }
  ratiolab::cli::guard_standard_descriptors();
  // Converted as strtod does: the longest numeric prefix, 0 when there is none.
  ratiolab::uniform_separated_parameters(std::strtod(argv[1], nullptr));
  try {
    ratiolab::cli::finish_standard_output();
  } catch (const std::exception& e) {
    std::cerr << "ratiolab: " << e.what() << '\n';
    return cluster.finish(1);
  }
  return cluster.finish(0);
}
