#pragma once

#include "dist/cluster.hpp"

namespace ratiolab::cli {

// The whole program after main(): `ratiolab C` (the entry) or a subcommand,
// computed by this process alone. Returns the exit status. Started as one of
// several ranks by an MPI launcher, every rank would run the whole command
// and write its output: the run is refused instead (status 2), the first
// rank saying that ratiolab-mpi shares the work.
int run_program(int argc, char** argv);

// The program on the ranks of a cluster (ratiolab-mpi). Every rank checks
// that the others run its command, and all refuse otherwise (status 2); the
// fronts share their separated values over the ranks; every other command
// runs on the first rank alone. Returns the exit status of the run, the same
// on every rank.
int run_program_on(dist::Cluster& cluster, int argc, char** argv);

}  // namespace ratiolab::cli
