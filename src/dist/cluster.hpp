#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ratiolab::dist {

// The processes ("ranks") that an MPI launcher (mpirun, srun) started together
// on one command, as the front ends see them. The MPI engine (mpi_cluster,
// built into ratiolab-mpi only) is one; nothing here needs MPI.
//
// Every rank runs the same command line. The first rank writes the output,
// the figure, the progress and the error line; the others keep their standard
// output and standard error to themselves (their error line is handed to the
// first rank when it is the one that ends the run).
class Cluster {
 public:
  virtual ~Cluster() = default;

  // This process's rank, from 0, and the number of ranks.
  virtual int rank() const = 0;
  virtual int size() const = 0;

  // Empty when every rank was started with this rank's arguments; otherwise
  // why not, the same on every rank.
  virtual std::string command_mismatch() const = 0;

  // Computes compute(0), ..., compute(count - 1) over the ranks, each rank
  // with `jobs` threads. The first rank hands out the indices one at a time,
  // from the last down to the first as for_each_index does, and gathers the
  // results: there it returns them by index, after calling on_result(i,
  // result) as each arrives, one call at a time; the other ranks return an
  // empty vector. After a call raises an error no further index is handed
  // out, the calls already running are finished, and every rank raises the
  // error of the smallest failing index among them, carried by the error
  // codec the cluster was given. When a rank ended its command before this
  // call, every rank raises StoppedOnAnotherRank. The call is collective:
  // every rank makes it with the same count, or ends its command.
  virtual std::vector<std::string> for_each_index(
      std::size_t count, std::size_t jobs, const std::function<std::string(std::size_t)>& compute,
      const std::function<void(std::size_t, const std::string&)>& on_result) = 0;

  // Leaves the cluster once the command has ended with exit status `status`
  // on this rank, and returns the exit status of the run, the same on every
  // rank: that of the lowest rank that failed, whose error line the first
  // rank writes.
  virtual int finish(int status) = 0;
};

// How an error crosses from one rank to another: `encode` turns the error a
// value raised into bytes, `raise` throws an exception of the same kind with
// the same message from them. The front end hands one to the engine: the
// engine knows no exception type of its own callers.
struct ErrorCodec {
  std::function<std::string(const std::exception_ptr&)> encode;
  std::function<void(std::string_view)> raise;  // throws
};

// Raised on every rank by a collective call when another rank had already
// ended its command (a refusal of an output path only its machine sees, say):
// the exit status of that rank and, on the first rank, its error line (empty
// on the others).
class StoppedOnAnotherRank : public std::runtime_error {
 public:
  StoppedOnAnotherRank(int status, std::string line);
  int status() const { return status_; }
  const std::string& line() const { return line_; }

 private:
  int status_;
  std::string line_;
};

// The cluster whose ranks share the values of this command, or nullptr when
// the process computes alone (the ordinary program, one rank, or no launcher).
Cluster* sharing_cluster();
void set_sharing_cluster(Cluster* cluster);

// What the environment tells of an MPI launcher that started this process
// (OMPI_COMM_WORLD_* from OpenMPI's mpirun, PMI_* from PMI, PMIX_RANK from
// srun --mpi=pmix): whether one did, and the rank and the number of ranks
// when it says (-1 when it does not).
struct Launch {
  bool by_launcher = false;
  long rank = -1;
  long size = -1;
};
Launch launch_from_environment();

// A value's result as bytes for for_each_index: numbers, bit for bit, and a
// text. unpack refuses bytes that pack did not make (std::runtime_error).
struct Packet {
  std::vector<double> numbers;
  std::string text;
};
std::string pack(const Packet& packet);
Packet unpack(std::string_view bytes);

}  // namespace ratiolab::dist
