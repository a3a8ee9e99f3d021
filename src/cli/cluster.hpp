#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ratiolab::cli {

// The processes started together by an MPI launcher (mpirun, srun), when the
// program is built with MPI. Started alone, or built without MPI, the process
// is a cluster of one and nothing changes.
//
// Every rank runs the same command line. The first rank writes the output,
// the figure, the progress and the error line; the others keep their standard
// output and standard error to themselves (their error line is handed to the
// first rank when it is the one that ends the run).
class Cluster {
 public:
  // Joins the other ranks when started by a launcher; main() builds one
  // Cluster before anything else.
  Cluster(int& argc, char**& argv);
  ~Cluster();
  Cluster(const Cluster&) = delete;
  Cluster& operator=(const Cluster&) = delete;

  // Leaves the cluster once the command has ended with exit status `status`
  // on this rank, and returns the exit status of the run, the same on every
  // rank: that of the lowest rank that failed, whose error line the first
  // rank writes.
  int finish(int status);

  // Whether several ranks share the work.
  static bool active();
  // Whether this process writes the output: the first rank, or a lone process.
  static bool writes_output();
};

// Computes compute(0), ..., compute(count - 1) over the ranks of an active
// cluster, each rank with `jobs` threads. The first rank hands out the
// indices one at a time, from the last down to the first as for_each_index
// does, and gathers the results: there it returns them by index, after
// calling on_result(i, result) as each arrives, one call at a time; the other
// ranks return an empty vector. After a call raises an error no further index
// is handed out, the calls already running are finished, and every rank
// raises the error of the smallest failing index among them, as an exception
// of the same kind and message (Refused, GnuplotMissing or another error).
// The call is collective: every rank makes it, or ends the command, with the
// same count.
std::vector<std::string> cluster_for_each_index(
    std::size_t count, std::size_t jobs, const std::function<std::string(std::size_t)>& compute,
    const std::function<void(std::size_t, const std::string&)>& on_result);

// A value's result as bytes for cluster_for_each_index: numbers, bit for bit,
// and a text.
struct Packet {
  std::vector<double> numbers;
  std::string text;
};
std::string pack(const Packet& packet);
Packet unpack(std::string_view bytes);

}  // namespace ratiolab::cli
