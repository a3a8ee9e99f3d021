// The ranks of a cluster as the front ends see them: the packets of values,
// what the environment says of a launcher, and the program on the ranks of a
// cluster that computes every value itself (no MPI: ratiolab-mpi's engine is
// checked under mpirun by cluster/check_front.sh).

#include "dist/cluster.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cli/program.hpp"
#include "support/scratch_test.hpp"

namespace ratiolab::dist {
namespace {

// Equality would not do here: -0.0 == 0.0 holds and a NaN differs from itself, so the numbers are
// compared as 64-bit patterns. 5e-324 is the smallest subnormal double, which a flush to zero
// would lose.
TEST(Packet, NumbersCrossBitForBitAndDamagedBytesAreRefused) {
  const Packet packet{{-0.0, std::numeric_limits<double>::quiet_NaN(), 5e-324, 1.5},
                      "search lines\n"};
  const std::string bytes = pack(packet);
  const Packet back = unpack(bytes);
  ASSERT_EQ(back.numbers.size(), packet.numbers.size());
  for (std::size_t i = 0; i < packet.numbers.size(); ++i) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back.numbers[i]),
              std::bit_cast<std::uint64_t>(packet.numbers[i]));
  }
  EXPECT_EQ(back.text, packet.text);
  EXPECT_TRUE(unpack(pack({})).numbers.empty());
  // Shorter than its count of numbers, or than the count itself.
  for (const std::string& damaged : {bytes.substr(0, 8 + 3 * 8 + 4), bytes.substr(0, 7),
                                     std::string(8, '\xff')}) {
    // The first string ends 4 bytes into the fourth number (8 + 24 + 4 = 36 bytes), the second is
    // one byte short of an 8-byte count, and the third holds a count of 2^64 - 1 with no numbers
    // behind it.
    EXPECT_THROW(unpack(damaged), std::runtime_error) << damaged.size();
  }
}

// Clears the launcher variables on entry and again on exit, so neither a launcher around the test
// run nor an earlier case shows through.
class Environment {
 public:
  Environment() {
    for (const char* name : kNames) unsetenv(name);
  }
  ~Environment() {
    for (const char* name : kNames) unsetenv(name);
  }
  void set(const char* name, const char* value) { setenv(name, value, 1); }

 private:
  // Both loops clear just these names: a variable passed to set() must be listed here, or it
  // outlives its case.
  static constexpr const char* kNames[] = {"OMPI_COMM_WORLD_SIZE", "OMPI_COMM_WORLD_RANK",
                                           "PMIX_RANK", "PMI_SIZE", "PMI_RANK"};
};

TEST(LaunchFromEnvironment, ReadsTheLaunchersVariables) {
  // In rank and size, -1 stands for unknown. by_launcher is separate from them, since a variable
  // with an unreadable value still shows that a launcher is there.
  struct Case {
    std::vector<std::pair<const char*, const char*>> variables;
    bool by_launcher;
    long rank;
    long size;
  };
  const Case cases[] = {
      {{}, false, -1, -1},
      {{{"OMPI_COMM_WORLD_SIZE", "4"}, {"OMPI_COMM_WORLD_RANK", "2"}}, true, 2, 4},
      {{{"PMIX_RANK", "0"}}, true, 0, -1},
      {{{"PMI_SIZE", "3"}, {"PMI_RANK", "1"}}, true, 1, 3},
      // Not a whole number: unknown, yet a launcher is there.
      {{{"OMPI_COMM_WORLD_SIZE", "4x"}, {"OMPI_COMM_WORLD_RANK", "-1"}}, true, -1, -1},
  };
  for (const Case& c : cases) {
    Environment environment;
    for (const auto& [name, value] : c.variables) environment.set(name, value);
    const Launch launch = launch_from_environment();
    EXPECT_EQ(launch.by_launcher, c.by_launcher);
    EXPECT_EQ(launch.rank, c.rank);
    EXPECT_EQ(launch.size, c.size);
  }
}

// A command line as main() receives it.
class Arguments {
 public:
  // The pointers are taken only after the program's name is inserted: the insertion moves the
  // strings, and pointers taken earlier would dangle. For the same reason words_ must not change
  // afterwards. The closing null is argv[argc], which argc() does not count.
  explicit Arguments(std::vector<std::string> words) : words_(std::move(words)) {
    words_.insert(words_.begin(), "ratiolab");
    for (std::string& word : words_) pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

// One rank of a cluster whose every value is computed by the first rank.
class FakeCluster final : public Cluster {
 public:
  FakeCluster(int rank, int size, std::string mismatch)
      : rank_(rank), size_(size), mismatch_(std::move(mismatch)) {}

  int rank() const override { return rank_; }
  int size() const override { return size_; }
  std::string command_mismatch() const override { return mismatch_; }
  // Rank 0 computes every value and reports it through on_result; other ranks return an empty
  // vector without calling compute. Values come from the last index to the first, so a caller that
  // relies on their arriving in order shows up in the tests.
  std::vector<std::string> for_each_index(
      std::size_t count, std::size_t, const std::function<std::string(std::size_t)>& compute,
      const std::function<void(std::size_t, const std::string&)>& on_result) override {
    // Set before the rank is looked at, so it records that the program reached the sharing step on
    // later ranks too.
    shared = true;
    EXPECT_EQ(sharing_cluster(), this);
    if (rank_ != 0) return {};
    std::vector<std::string> results(count);
    // The test comes before the decrement, which keeps the unsigned index from wrapping: a count
    // of 3 visits 2, 1, 0, and a count of 0 visits nothing.
    for (std::size_t i = count; i-- > 0;) {
      results[i] = compute(i);
      on_result(i, results[i]);
    }
    return results;
  }
  int finish(int status) override {
    finished = status;
    return status;
  }

  bool shared = false;
  // Empty until finish() is called, which tells a missing call from a status of 0.
  std::optional<int> finished;

 private:
  int rank_;
  int size_;
  std::string mismatch_;
};

// Gives an empty string when the file cannot be opened, so callers must check for that themselves.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ProgramOnRanks : public ratiolab::testing::ScratchTest {};

TEST_F(ProgramOnRanks, RanksOfOtherCommandsRefuseAndOnlyTheFrontRunsBeyondTheFirst) {
  const std::string out = (dir_ / "front.dat").string();
  const std::vector<std::string> front = {"front", "separated", "--k", "1", "--from", "1.05",
                                          "--to", "1.1", "--step", "0.05", "--jobs", "1", "-q",
                                          "-o", out};
  const std::vector<std::string> refused_calc = {"calc", "ybot", "1"};
  struct Case {
    const char* name;
    int rank;
    std::string mismatch;
    std::vector<std::string> words;
    int status;
    bool shared;
    bool writes;
    const char* error;  // the start of standard error
  };
  // A mismatch gives status 2 on either rank, whatever the command. With matching commands, calc
  // runs on rank 0 alone, where its refusal gives 2, while rank 1 skips it and ends with 0.
  const Case cases[] = {
      {"another command, on the first rank", 0, "rank 1 differs", refused_calc, 2, false, false,
       "ratiolab: rank 1 differs\n"},
      {"another command, on a rank after it", 1, "rank 1 differs", front, 2, false, false,
       "ratiolab: rank 1 differs\n"},
      {"calc on the first rank", 0, "", refused_calc, 2, false, false, "ratiolab calc: "},
      {"calc on a rank after it does nothing", 1, "", refused_calc, 0, false, false, ""},
      {"the front on the first rank writes", 0, "", front, 0, true, true, ""},
      {"the front on a rank after it computes", 1, "", front, 0, true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's output, so that the existence check below speaks of this case
    // alone.
    std::filesystem::remove(out);
    FakeCluster cluster(c.rank, 2, c.mismatch);
    Arguments arguments(c.words);
    ::testing::internal::CaptureStderr();
    const int status = cli::run_program_on(cluster, arguments.argc(), arguments.argv());
    const std::string error = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status);
    // finish() must be reached on every path, refusals and idle ranks included, with the status
    // that the program returns.
    EXPECT_EQ(cluster.finished, std::optional<int>(c.status));
    EXPECT_EQ(cluster.shared, c.shared);
    // rfind from position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_EQ(std::filesystem::exists(out), c.writes);
    EXPECT_EQ(sharing_cluster(), nullptr);
  }
  // What the first rank wrote is the file of one process.
  FakeCluster first(0, 3, "");
  Arguments shared(front);
  ASSERT_EQ(cli::run_program_on(first, shared.argc(), shared.argv()), 0);
  const std::string from_ranks = read_file(out);
  Arguments alone(front);
  ASSERT_EQ(cli::run_program(alone.argc(), alone.argv()), 0);
  EXPECT_EQ(from_ranks, read_file(out));
  // Two missing files would both read as empty and compare equal; this rules that out.
  EXPECT_NE(from_ranks, "");
}

TEST_F(ProgramOnRanks, TheOrdinaryProgramRefusesToRunOnSeveralRanks) {
  const std::string out = (dir_ / "front.dat").string();
  for (const char* rank : {"0", "1"}) {
    Environment environment;
    environment.set("OMPI_COMM_WORLD_SIZE", "2");
    environment.set("OMPI_COMM_WORLD_RANK", rank);
    Arguments arguments({"calc", "ytop", "3", "-o", out});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(cli::run_program(arguments.argc(), arguments.argv()), 2);
    const std::string error = ::testing::internal::GetCapturedStderr();
    // One line, from the first rank only.
    if (*rank == '0') {
      EXPECT_NE(error.find("ratiolab-mpi"), std::string::npos) << error;
      // The first newline is also the last character, so the message is exactly one line.
      EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
    } else {
      EXPECT_EQ(error, "");
    }
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace
}  // namespace ratiolab::dist
