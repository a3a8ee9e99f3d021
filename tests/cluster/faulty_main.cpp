// ratiolab-mpi with faults planted for the cluster tests, never installed:
//   RATIOLAB_TEST_FAIL_INDEX=i  value i fails on whichever rank computes it;
//   RATIOLAB_TEST_KILL_RANK=r   rank r dies (SIGKILL) as the values are shared.
// The engine is the product's own, wrapped.

#include <csignal>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "cli/io/error_codec.hpp"
#include "cli/program.hpp"
#include "dist/mpi_cluster.hpp"

namespace {

using ratiolab::dist::Cluster;

std::optional<std::size_t> number_from_environment(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  return static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
}

class FaultyCluster final : public Cluster {
 public:
  explicit FaultyCluster(Cluster& real) : real_(real) {}

  int rank() const override { return real_.rank(); }
  int size() const override { return real_.size(); }
  std::string command_mismatch() const override { return real_.command_mismatch(); }
  int finish(int status) override { return real_.finish(status); }

  std::vector<std::string> for_each_index(
      std::size_t count, std::size_t jobs, const std::function<std::string(std::size_t)>& compute,
      const std::function<void(std::size_t, const std::string&)>& on_result) override {
    if (number_from_environment("RATIOLAB_TEST_KILL_RANK") == static_cast<std::size_t>(rank())) {
      std::raise(SIGKILL);
    }
    const auto fail_at = number_from_environment("RATIOLAB_TEST_FAIL_INDEX");
    const auto faulty = [&](std::size_t i) {
      if (fail_at == i) {
        throw std::runtime_error("test failure injected at value " + std::to_string(i));
      }
      return compute(i);
    };
    return real_.for_each_index(count, jobs, faulty, on_result);
  }

 private:
  Cluster& real_;
};

}  // namespace

int main(int argc, char** argv) {
  ratiolab::dist::MpiCluster cluster(argc, argv, ratiolab::cli::command_error_codec());
  FaultyCluster faulty(cluster);
  return ratiolab::cli::run_program_on(faulty, argc, argv);
}
