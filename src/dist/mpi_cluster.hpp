#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dist/cluster.hpp"

namespace ratiolab::dist {

// The ranks of an MPI launcher, through OpenMPI (MPI_THREAD_FUNNELED: only
// the thread that made the cluster talks MPI). Started without a launcher,
// MPI is not initialised and the process is a cluster of one.
//
// Built into ratiolab-mpi only: the ordinary program neither links nor loads
// the MPI library.
class MpiCluster final : public Cluster {
 public:
  // Joins the other ranks when started by a launcher, and compares the
  // arguments (argv[1], ...) of every rank; main() builds one MpiCluster
  // before anything else. `codec` carries the errors of values between ranks.
  MpiCluster(int& argc, char**& argv, ErrorCodec codec);
  // Left without finish(): the other ranks cannot know how this one ended,
  // and the whole run is aborted.
  ~MpiCluster() override;
  MpiCluster(const MpiCluster&) = delete;
  MpiCluster& operator=(const MpiCluster&) = delete;

  int rank() const override;
  int size() const override;
  std::string command_mismatch() const override;
  std::vector<std::string> for_each_index(
      std::size_t count, std::size_t jobs, const std::function<std::string(std::size_t)>& compute,
      const std::function<void(std::size_t, const std::string&)>& on_result) override;
  int finish(int status) override;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace ratiolab::dist
