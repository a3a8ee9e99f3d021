// ratiolab-mpi: the program whose fronts share their separated values over
// the ranks that mpirun or srun starts.

#include "cli/io/error_codec.hpp"
#include "cli/program.hpp"
#include "dist/mpi_cluster.hpp"

int main(int argc, char** argv) {
  ratiolab::dist::MpiCluster cluster(argc, argv, ratiolab::cli::command_error_codec());
  return ratiolab::cli::run_program_on(cluster, argc, argv);
}
