#include "cli/cluster.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <iostream>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifdef RATIOLAB_WITH_MPI
#include <mpi.h>
#endif

#include "cli/io/numbers.hpp"
#include "cli/io/plot_gnuplot.hpp"

namespace ratiolab::cli {

namespace {

constexpr const char* kNotActive = "cluster_for_each_index needs several ranks";
constexpr const char* kBadPacket = "a value's result arrived damaged";
constexpr const char* kUnknownError = "unknown error";
constexpr const char* kNoThreads =
    "ratiolab: the MPI library gives no thread support (MPI_THREAD_FUNNELED)\n";

// What the ranks share of the process.
struct State {
  bool initialised = false;  // MPI_Init was called
  bool active = false;       // and there are several ranks
  bool finished = false;
  // The ranks know how the run ends, and no longer need to agree on it.
  bool settled = false;
  int rank = 0;
  int size = 1;
  std::stringbuf kept_error;  // standard error of a rank other than the first
  std::stringbuf discarded;
  std::streambuf* cout_buffer = nullptr;
  std::streambuf* cerr_buffer = nullptr;
};

State& state() {
  static State s;
  return s;
}

// An error as it travels between ranks: the exit status it gives (as cli.cpp
// maps exceptions to statuses) and its message.
struct Failure {
  int status = kExitSuccess;
  std::string message;
};

Failure failure_of(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Refused& e) {
    return {kExitRefused, e.what()};
  } catch (const GnuplotMissing& e) {
    return {kExitNoGnuplot, e.what()};
  } catch (const std::exception& e) {
    return {kExitFailed, e.what()};
  } catch (...) {
    return {kExitFailed, kUnknownError};
  }
}

// Raises an exception that cli.cpp reports with `failure`'s line and status.
[[noreturn]] void raise(const Failure& failure) {
  const std::string& text = failure.message;
  if (failure.status == kExitRefused) {
    // Refused writes "option: reason".
    const auto colon = text.find(": ");
    if (colon == std::string::npos) throw Refused(text, "");
    throw Refused(text.substr(0, colon), text.substr(colon + 2));
  }
  if (failure.status == kExitNoGnuplot) throw GnuplotMissing(text);
  throw std::runtime_error(text);
}

void put_u64(std::string& bytes, std::uint64_t value) {
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

std::uint64_t get_u64(std::string_view bytes, std::size_t at = 0) {
  std::uint64_t value = 0;
  if (bytes.size() < at + sizeof value) throw std::runtime_error(kBadPacket);
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// Test hooks of the cluster tests: the index of a value that fails, or the
// rank that dies as the values are handed out.
std::optional<std::size_t> number_from_environment(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  return static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
}

#ifdef RATIOLAB_WITH_MPI

enum Tag : int {
  kRequest = 1,  // a rank's thread asks for an index; carries the rank's thread count
  kAssign,       // the index to compute, or kNoIndex: no more
  kResult,       // index, then the result's bytes; asks for another index
  kError,        // index, exit status, message; asks for another index
  kFinish,       // exit status, message: how the distribution ended
  kErrorLine,    // the error line of a rank that failed outside the distribution
};

constexpr std::uint64_t kNoIndex = std::numeric_limits<std::uint64_t>::max();

// Waiting ranks sleep between polls rather than spin in a blocking call: the
// computing threads keep the processors.
void idle() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

void send(int destination, Tag tag, std::string_view bytes) {
  MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, destination, tag,
           MPI_COMM_WORLD);
}

struct Message {
  int source = 0;
  int tag = 0;
  std::string bytes;
};

std::optional<Message> poll(int source, int tag) {
  int arrived = 0;
  MPI_Status status;
  MPI_Iprobe(source, tag, MPI_COMM_WORLD, &arrived, &status);
  if (arrived == 0) return std::nullopt;
  int size = 0;
  MPI_Get_count(&status, MPI_BYTE, &size);
  Message message{status.MPI_SOURCE, status.MPI_TAG, std::string(static_cast<std::size_t>(size), '\0')};
  MPI_Recv(message.bytes.data(), size, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG,
           MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  return message;
}

Message wait_for(int source, int tag) {
  for (;;) {
    if (auto message = poll(source, tag)) return std::move(*message);
    idle();
  }
}

void wait_for(MPI_Request& request) {
  for (;;) {
    int done = 0;
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    if (done != 0) return;
    idle();
  }
}

std::string encode(const Failure& failure) {
  std::string bytes;
  put_u64(bytes, static_cast<std::uint64_t>(failure.status));
  return bytes + failure.message;
}

Failure decode_failure(std::string_view bytes, std::size_t at = 0) {
  return {static_cast<int>(get_u64(bytes, at)), std::string(bytes.substr(at + 8))};
}

// The last line a rank wrote to its standard error: its error line.
std::string last_line(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const auto start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

// How the run stands over the ranks: the exit status of the lowest rank that
// failed, and on the first rank that rank's error line (empty when it is the
// first rank itself, which wrote it already).
struct Agreement {
  int status = kExitSuccess;
  int failed_rank = -1;
  std::string line;
};

// Collective: every rank tells its exit status so far.
Agreement agree(int status) {
  State& s = state();
  std::vector<int> statuses(static_cast<std::size_t>(s.size));
  MPI_Request request;
  MPI_Iallgather(&status, 1, MPI_INT, statuses.data(), 1, MPI_INT, MPI_COMM_WORLD, &request);
  wait_for(request);
  Agreement agreement;
  for (int r = 0; r < s.size; ++r) {
    if (statuses[static_cast<std::size_t>(r)] != kExitSuccess) {
      agreement = {statuses[static_cast<std::size_t>(r)], r, {}};
      break;
    }
  }
  if (agreement.failed_rank > 0) {
    if (s.rank == agreement.failed_rank) {
      send(0, kErrorLine, last_line(s.kept_error.str()));
    } else if (s.rank == 0) {
      agreement.line = wait_for(agreement.failed_rank, kErrorLine).bytes;
      if (agreement.line.empty()) {
        agreement.line = "ratiolab: rank " + std::to_string(agreement.failed_rank) +
                         " stopped with exit status " + std::to_string(agreement.status);
      }
    }
  }
  return agreement;
}

// The first rank: hands out the indices, computes with its own threads too,
// and gathers the results.
std::vector<std::string> serve(std::size_t count, std::size_t jobs,
                               const std::function<std::string(std::size_t)>& compute,
                               const std::function<void(std::size_t, const std::string&)>& on_result) {
  State& s = state();
  std::mutex queue_mutex;
  std::size_t handed = 0;
  bool stopping = false;
  std::size_t failed_index = count;
  Failure failure;
  std::exception_ptr local_failure;
  std::mutex result_mutex;
  std::vector<std::string> results(count);

  // The next index, from the last down; count once no more are handed out.
  const auto take = [&]() -> std::size_t {
    const std::lock_guard<std::mutex> lock(queue_mutex);
    if (stopping || handed >= count) return count;
    return count - 1 - handed++;
  };
  const auto fail = [&](std::size_t i, Failure f, std::exception_ptr local) {
    const std::lock_guard<std::mutex> lock(queue_mutex);
    stopping = true;
    if (i < failed_index) {
      failed_index = i;
      failure = std::move(f);
      local_failure = std::move(local);
    }
  };
  const auto deliver = [&](std::size_t i, std::string bytes) {
    try {
      const std::lock_guard<std::mutex> lock(result_mutex);
      results[i] = std::move(bytes);
      on_result(i, results[i]);
    } catch (...) {
      fail(i, failure_of(std::current_exception()), std::current_exception());
    }
  };

  std::atomic<std::size_t> local_running{jobs};
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < jobs; ++t) {
      threads.emplace_back([&] {
        for (;;) {
          const std::size_t i = take();
          if (i == count) break;
          std::string bytes;
          try {
            bytes = compute(i);
          } catch (...) {
            fail(i, failure_of(std::current_exception()), std::current_exception());
            continue;
          }
          deliver(i, std::move(bytes));
        }
        --local_running;
      });
    }

    // Every index handed to another rank comes back as a result or an error;
    // each of that rank's threads ends on one kNoIndex.
    std::vector<std::uint64_t> threads_of(static_cast<std::size_t>(s.size), 0);
    std::vector<std::uint64_t> ended(static_cast<std::size_t>(s.size), 0);
    std::size_t outstanding = 0;
    const auto reply = [&](int rank) {
      const std::size_t i = take();
      std::string bytes;
      put_u64(bytes, i == count ? kNoIndex : i);
      send(rank, kAssign, bytes);
      if (i == count) {
        ++ended[static_cast<std::size_t>(rank)];
      } else {
        ++outstanding;
      }
    };
    const auto all_ended = [&] {
      for (int r = 1; r < s.size; ++r) {
        const auto at = static_cast<std::size_t>(r);
        if (threads_of[at] == 0 || ended[at] < threads_of[at]) return false;
      }
      return true;
    };
    for (;;) {
      if (auto message = poll(MPI_ANY_SOURCE, MPI_ANY_TAG)) {
        const int from = message->source;
        if (message->tag == kRequest) {
          threads_of[static_cast<std::size_t>(from)] = get_u64(message->bytes);
        } else if (message->tag == kResult) {
          --outstanding;
          deliver(get_u64(message->bytes), message->bytes.substr(8));
        } else if (message->tag == kError) {
          --outstanding;
          fail(get_u64(message->bytes), decode_failure(message->bytes, 8), nullptr);
        }
        reply(from);
        continue;
      }
      if (local_running.load() == 0 && outstanding == 0 && all_ended()) break;
      idle();
    }
  }  // the local threads are joined here

  const bool failed = failed_index < count;
  const std::string finish = encode(failed ? failure : Failure{});
  for (int r = 1; r < s.size; ++r) send(r, kFinish, finish);
  if (failed) {
    s.settled = true;
    if (local_failure) std::rethrow_exception(local_failure);
    raise(failure);
  }
  return results;
}

// Another rank: its threads compute the indices the first rank hands out;
// only the calling thread talks to the other ranks.
void work(std::size_t jobs, const std::function<std::string(std::size_t)>& compute) {
  State& s = state();
  struct Done {
    std::size_t index = 0;
    std::string bytes;
    std::optional<Failure> failure;
  };
  std::mutex mutex;
  std::condition_variable assigned_ready;
  std::deque<std::uint64_t> assigned;
  std::deque<Done> done;
  Failure end;
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < jobs; ++t) {
      threads.emplace_back([&] {
        for (;;) {
          std::uint64_t i = 0;
          {
            std::unique_lock<std::mutex> lock(mutex);
            assigned_ready.wait(lock, [&] { return !assigned.empty(); });
            i = assigned.front();
            assigned.pop_front();
          }
          if (i == kNoIndex) return;
          Done d{i, {}, {}};
          try {
            d.bytes = compute(i);
          } catch (...) {
            d.failure = failure_of(std::current_exception());
          }
          const std::lock_guard<std::mutex> lock(mutex);
          done.push_back(std::move(d));
        }
      });
    }
    std::string request;
    put_u64(request, jobs);
    for (std::size_t t = 0; t < jobs; ++t) send(0, kRequest, request);
    for (;;) {
      std::deque<Done> finished;
      {
        const std::lock_guard<std::mutex> lock(mutex);
        finished.swap(done);
      }
      for (const Done& d : finished) {
        std::string bytes;
        put_u64(bytes, d.index);
        if (d.failure) {
          send(0, kError, bytes + encode(*d.failure));
        } else {
          send(0, kResult, bytes + d.bytes);
        }
      }
      if (auto message = poll(0, MPI_ANY_TAG)) {
        if (message->tag == kFinish) {
          end = decode_failure(message->bytes);
          break;
        }
        if (message->tag == kAssign) {
          const std::lock_guard<std::mutex> lock(mutex);
          assigned.push_back(get_u64(message->bytes));
          assigned_ready.notify_one();
        }
        continue;
      }
      if (finished.empty()) idle();
    }
  }  // every thread had its kNoIndex before kFinish: joined here
  if (end.status != kExitSuccess) {
    s.settled = true;
    raise(end);
  }
}

bool started_by_launcher() {
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_SIZE"}) {
    if (std::getenv(name) != nullptr) return true;
  }
  return false;
}

#endif  // RATIOLAB_WITH_MPI

}  // namespace

Cluster::Cluster([[maybe_unused]] int& argc, [[maybe_unused]] char**& argv) {
#ifdef RATIOLAB_WITH_MPI
  if (!started_by_launcher()) return;
  State& s = state();
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  s.initialised = true;
  if (provided < MPI_THREAD_FUNNELED) {
    std::cerr << kNoThreads;
    MPI_Abort(MPI_COMM_WORLD, kExitFailed);
  }
  MPI_Comm_rank(MPI_COMM_WORLD, &s.rank);
  MPI_Comm_size(MPI_COMM_WORLD, &s.size);
  s.active = s.size > 1;
  if (s.active && s.rank != 0) {
    s.cout_buffer = std::cout.rdbuf(&s.discarded);
    s.cerr_buffer = std::cerr.rdbuf(&s.kept_error);
  }
#endif
}

Cluster::~Cluster() {
#ifdef RATIOLAB_WITH_MPI
  // Left without finish(): the other ranks cannot know how this one ended.
  if (state().initialised && !state().finished) MPI_Abort(MPI_COMM_WORLD, kExitFailed);
#endif
}

int Cluster::finish(int status) {
  State& s = state();
  if (s.finished) return status;
  s.finished = true;
#ifdef RATIOLAB_WITH_MPI
  if (!s.initialised) return status;
  if (s.active && !s.settled) {
    const Agreement agreement = agree(status);
    if (s.rank == 0 && !agreement.line.empty()) std::cerr << agreement.line << '\n';
    status = agreement.status;
  }
  if (s.cout_buffer != nullptr) std::cout.rdbuf(s.cout_buffer);
  if (s.cerr_buffer != nullptr) std::cerr.rdbuf(s.cerr_buffer);
  MPI_Finalize();
#endif
  return status;
}

bool Cluster::active() { return state().active; }

bool Cluster::writes_output() { return state().rank == 0; }

std::vector<std::string> cluster_for_each_index(
    std::size_t count, std::size_t jobs, const std::function<std::string(std::size_t)>& compute,
    const std::function<void(std::size_t, const std::string&)>& on_result) {
  State& s = state();
  if (!s.active) throw std::logic_error(kNotActive);
#ifdef RATIOLAB_WITH_MPI
  // A rank that failed before this call has ended its command: all stop.
  const Agreement before = agree(kExitSuccess);
  if (before.status != kExitSuccess) {
    s.settled = true;
    const auto colon = before.line.find(": ");  // after the "ratiolab front" prefix
    raise({before.status, colon == std::string::npos ? before.line : before.line.substr(colon + 2)});
  }
  if (number_from_environment("RATIOLAB_TEST_KILL_RANK") == static_cast<std::size_t>(s.rank)) {
    std::raise(SIGKILL);
  }
  const auto fail_at = number_from_environment("RATIOLAB_TEST_FAIL_INDEX");
  const auto hooked = [&](std::size_t i) {
    if (fail_at == i) throw std::runtime_error("test failure injected at value " + std::to_string(i));
    return compute(i);
  };
  const std::size_t threads = std::max<std::size_t>(jobs, 1);
  if (s.rank == 0) return serve(count, threads, hooked, on_result);
  work(threads, hooked);
  return {};
#else
  static_cast<void>(count);
  static_cast<void>(jobs);
  static_cast<void>(compute);
  static_cast<void>(on_result);
  return {};
#endif
}

std::string pack(const Packet& packet) {
  std::string bytes;
  put_u64(bytes, packet.numbers.size());
  bytes.append(reinterpret_cast<const char*>(packet.numbers.data()),
               packet.numbers.size() * sizeof(double));
  return bytes + packet.text;
}

Packet unpack(std::string_view bytes) {
  const std::uint64_t count = get_u64(bytes);
  if ((bytes.size() - 8) / sizeof(double) < count) throw std::runtime_error(kBadPacket);
  Packet packet;
  packet.numbers.resize(count);
  std::memcpy(packet.numbers.data(), bytes.data() + 8, count * sizeof(double));
  packet.text = std::string(bytes.substr(8 + count * sizeof(double)));
  return packet;
}

}  // namespace ratiolab::cli
