#include "dist/mpi_cluster.hpp"

#include <fcntl.h>
#include <mpi.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <iostream>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

namespace ratiolab::dist {

namespace {

constexpr int kSuccess = 0;
constexpr int kAborted = 1;  // the exit status of a run this rank cannot end in order

constexpr const char* kNotShared = "MpiCluster::for_each_index needs several ranks";
constexpr const char* kBadMessage = "a message between the ranks arrived damaged";
constexpr const char* kUnknownError = "unknown error";
constexpr const char* kNoThreads =
    "ratiolab: the MPI library gives no thread support (MPI_THREAD_FUNNELED)\n";

enum Tag : int {
  kRequest = 1,  // a rank's thread asks for an index; carries the rank's thread count
  kAssign,       // the index to compute, or kNoIndex: no more
  kResult,       // index, then the result's bytes; asks for another index
  kError,        // index, then the encoded error; asks for another index
  kFinish,       // whether the sharing failed, then the encoded error if so
  kErrorLine,    // the error line of a rank that failed outside the sharing
};

constexpr std::uint64_t kNoIndex = std::numeric_limits<std::uint64_t>::max();

void put_u64(std::string& bytes, std::uint64_t value) {
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

std::uint64_t get_u64(std::string_view bytes, std::size_t at = 0) {
  std::uint64_t value = 0;
  if (bytes.size() < at + sizeof value) throw std::runtime_error(kBadMessage);
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// 64-bit FNV-1a of the arguments, each followed by a NUL (which no argument
// holds), so that "ab" "c" and "a" "bc" differ.
std::uint64_t arguments_hash(int argc, char** argv) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  const auto mix = [&](unsigned char byte) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  };
  for (int i = 1; i < argc; ++i) {
    for (const char* c = argv[i]; *c != '\0'; ++c) mix(static_cast<unsigned char>(*c));
    mix(0);
  }
  return hash;
}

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
  Message message{status.MPI_SOURCE, status.MPI_TAG,
                  std::string(static_cast<std::size_t>(size), '\0')};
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

// The value of every rank, gathered without a blocking call.
template <class T>
std::vector<T> gathered(const T& value, int size, MPI_Datatype type) {
  std::vector<T> values(static_cast<std::size_t>(size));
  MPI_Request request;
  MPI_Iallgather(&value, 1, type, values.data(), 1, type, MPI_COMM_WORLD, &request);
  wait_for(request);
  return values;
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
  int status = kSuccess;
  int failed_rank = -1;
  std::string line;
};

}  // namespace

struct MpiCluster::State {
  ErrorCodec codec;
  bool initialised = false;  // MPI_Init was called
  bool finished = false;
  // The ranks know how the run ends, and no longer need to agree on it.
  bool settled = false;
  int rank = 0;
  int size = 1;
  std::string mismatch;
  std::stringbuf kept_error;  // standard error of a rank other than the first
  std::streambuf* cerr_buffer = nullptr;

  // The error a call raised, as bytes for the other ranks.
  std::string encoded(const std::exception_ptr& error) const {
    try {
      return codec.encode(error);
    } catch (...) {
      return codec.encode(std::make_exception_ptr(std::runtime_error(kUnknownError)));
    }
  }

  [[noreturn]] void raise(std::string_view bytes) const {
    codec.raise(bytes);
    throw std::logic_error("ErrorCodec::raise returned");
  }

  // Collective: every rank tells its exit status so far.
  Agreement agree(int status) {
    const std::vector<int> statuses = gathered(status, size, MPI_INT);
    Agreement agreement;
    for (int r = 0; r < size; ++r) {
      if (statuses[static_cast<std::size_t>(r)] != kSuccess) {
        agreement = {statuses[static_cast<std::size_t>(r)], r, {}};
        break;
      }
    }
    if (agreement.failed_rank > 0) {
      if (rank == agreement.failed_rank) {
        send(0, kErrorLine, last_line(kept_error.str()));
      } else if (rank == 0) {
        agreement.line = wait_for(agreement.failed_rank, kErrorLine).bytes;
        if (agreement.line.empty()) {
          agreement.line = "ratiolab: rank " + std::to_string(agreement.failed_rank) +
                           " stopped with exit status " + std::to_string(agreement.status);
        }
      }
    }
    return agreement;
  }

  std::vector<std::string> serve(
      std::size_t count, std::size_t jobs, const std::function<std::string(std::size_t)>& compute,
      const std::function<void(std::size_t, const std::string&)>& on_result);
  void work(std::size_t jobs, const std::function<std::string(std::size_t)>& compute);
};

namespace {

// The first line of the finish message: whether the sharing failed.
std::string finish_message(const std::optional<std::string>& error) {
  std::string bytes;
  put_u64(bytes, error ? 1 : 0);
  return error ? bytes + *error : bytes;
}

}  // namespace

// The first rank: hands out the indices, computes with its own threads too,
// and gathers the results.
std::vector<std::string> MpiCluster::State::serve(
    std::size_t count, std::size_t jobs, const std::function<std::string(std::size_t)>& compute,
    const std::function<void(std::size_t, const std::string&)>& on_result) {
  std::mutex queue_mutex;
  std::size_t handed = 0;
  bool stopping = false;
  std::size_t failed_index = count;
  std::string failure;  // encoded
  std::exception_ptr local_failure;
  std::mutex result_mutex;
  std::vector<std::string> results(count);

  // The next index, from the last down; count once no more are handed out.
  const auto take = [&]() -> std::size_t {
    const std::lock_guard<std::mutex> lock(queue_mutex);
    if (stopping || handed >= count) return count;
    return count - 1 - handed++;
  };
  const auto fail = [&](std::size_t i, std::string error, std::exception_ptr local) {
    const std::lock_guard<std::mutex> lock(queue_mutex);
    stopping = true;
    if (i < failed_index) {
      failed_index = i;
      failure = std::move(error);
      local_failure = std::move(local);
    }
  };
  const auto fail_here = [&](std::size_t i) {
    const std::exception_ptr error = std::current_exception();
    fail(i, encoded(error), error);
  };
  const auto deliver = [&](std::size_t i, std::string bytes) {
    try {
      const std::lock_guard<std::mutex> lock(result_mutex);
      results[i] = std::move(bytes);
      on_result(i, results[i]);
    } catch (...) {
      fail_here(i);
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
            fail_here(i);
            continue;
          }
          deliver(i, std::move(bytes));
        }
        --local_running;
      });
    }

    // Every index handed to another rank comes back as a result or an error;
    // each of that rank's threads ends on one kNoIndex.
    std::vector<std::uint64_t> threads_of(static_cast<std::size_t>(size), 0);
    std::vector<std::uint64_t> ended(static_cast<std::size_t>(size), 0);
    std::size_t outstanding = 0;
    const auto reply = [&](int to) {
      const std::size_t i = take();
      std::string bytes;
      put_u64(bytes, i == count ? kNoIndex : i);
      send(to, kAssign, bytes);
      if (i == count) {
        ++ended[static_cast<std::size_t>(to)];
      } else {
        ++outstanding;
      }
    };
    const auto all_ended = [&] {
      for (int r = 1; r < size; ++r) {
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
          fail(get_u64(message->bytes), message->bytes.substr(8), nullptr);
        }
        reply(from);
        continue;
      }
      if (local_running.load() == 0 && outstanding == 0 && all_ended()) break;
      idle();
    }
  }  // the local threads are joined here

  const bool failed = failed_index < count;
  const std::string finish = finish_message(failed ? std::optional(failure) : std::nullopt);
  for (int r = 1; r < size; ++r) send(r, kFinish, finish);
  if (failed) {
    settled = true;
    if (local_failure) std::rethrow_exception(local_failure);
    raise(failure);
  }
  return results;
}

// Another rank: its threads compute the indices the first rank hands out;
// only the calling thread talks to the other ranks.
void MpiCluster::State::work(std::size_t jobs,
                             const std::function<std::string(std::size_t)>& compute) {
  struct Done {
    std::size_t index = 0;
    std::string bytes;
    bool failed = false;  // then bytes is the encoded error
  };
  std::mutex mutex;
  std::condition_variable assigned_ready;
  std::deque<std::uint64_t> assigned;
  std::deque<Done> done;
  std::string finish;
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
          Done d{i, {}, false};
          try {
            d.bytes = compute(i);
          } catch (...) {
            d.bytes = encoded(std::current_exception());
            d.failed = true;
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
      std::deque<Done> finished_here;
      {
        const std::lock_guard<std::mutex> lock(mutex);
        finished_here.swap(done);
      }
      for (const Done& d : finished_here) {
        std::string bytes;
        put_u64(bytes, d.index);
        send(0, d.failed ? kError : kResult, bytes + d.bytes);
      }
      if (auto message = poll(0, MPI_ANY_TAG)) {
        if (message->tag == kFinish) {
          finish = std::move(message->bytes);
          break;
        }
        if (message->tag == kAssign) {
          const std::lock_guard<std::mutex> lock(mutex);
          assigned.push_back(get_u64(message->bytes));
          assigned_ready.notify_one();
        }
        continue;
      }
      if (finished_here.empty()) idle();
    }
  }  // every thread had its kNoIndex before kFinish: joined here
  if (get_u64(finish) != 0) {
    settled = true;
    raise(std::string_view(finish).substr(8));
  }
}

MpiCluster::MpiCluster(int& argc, char**& argv, ErrorCodec codec)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.codec = std::move(codec);
  if (!launch_from_environment().by_launcher) return;
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  s.initialised = true;
  if (provided < MPI_THREAD_FUNNELED) {
    std::cerr << kNoThreads;
    MPI_Abort(MPI_COMM_WORLD, kAborted);
  }
  MPI_Comm_rank(MPI_COMM_WORLD, &s.rank);
  MPI_Comm_size(MPI_COMM_WORLD, &s.size);
  if (s.size > 1 && s.rank != 0) {
    // Only the first rank writes standard output: the others' goes nowhere,
    // whatever writes it (a stream, the parser's help, a descriptor).
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere >= 0) {
      ::dup2(nowhere, STDOUT_FILENO);
      ::close(nowhere);
    }
    s.cerr_buffer = std::cerr.rdbuf(&s.kept_error);
  }
  if (s.size > 1) {
    // Ranks that run different commands would mix their results or wait
    // for each other forever: each compares its arguments with the first's.
    const std::vector<std::uint64_t> hashes =
        gathered<std::uint64_t>(arguments_hash(argc, argv), s.size, MPI_UINT64_T);
    for (int r = 1; r < s.size && s.mismatch.empty(); ++r) {
      if (hashes[static_cast<std::size_t>(r)] != hashes[0]) {
        s.mismatch = "rank " + std::to_string(r) +
                     " was started with other arguments than rank 0: every rank must run the "
                     "same command";
      }
    }
  }
}

MpiCluster::~MpiCluster() {
  if (state_->initialised && !state_->finished) MPI_Abort(MPI_COMM_WORLD, kAborted);
}

int MpiCluster::rank() const { return state_->rank; }

int MpiCluster::size() const { return state_->size; }

std::string MpiCluster::command_mismatch() const { return state_->mismatch; }

int MpiCluster::finish(int status) {
  State& s = *state_;
  if (s.finished) return status;
  s.finished = true;
  if (!s.initialised) return status;
  if (s.size > 1 && !s.settled) {
    const Agreement agreement = s.agree(status);
    if (s.rank == 0 && !agreement.line.empty()) std::cerr << agreement.line << '\n';
    status = agreement.status;
  }
  if (s.cerr_buffer != nullptr) std::cerr.rdbuf(s.cerr_buffer);
  MPI_Finalize();
  return status;
}

std::vector<std::string> MpiCluster::for_each_index(
    std::size_t count, std::size_t jobs, const std::function<std::string(std::size_t)>& compute,
    const std::function<void(std::size_t, const std::string&)>& on_result) {
  State& s = *state_;
  if (s.size < 2) throw std::logic_error(kNotShared);
  // A rank that failed before this call has ended its command: all stop.
  const Agreement before = s.agree(kSuccess);
  if (before.status != kSuccess) {
    s.settled = true;
    throw StoppedOnAnotherRank(before.status, before.line);
  }
  const std::size_t threads = std::max<std::size_t>(jobs, 1);
  if (s.rank == 0) return s.serve(count, threads, compute, on_result);
  s.work(threads, compute);
  return {};
}

}  // namespace ratiolab::dist
