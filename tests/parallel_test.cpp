#include "numerics/parallel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ratiolab {
namespace {

TEST(ForEachIndex, CallsEveryIndexExactlyOnceWhateverTheWorkers) {
  for (const std::size_t jobs : {1u, 2u, 3u, 8u, 64u}) {
    for (const std::size_t count : {0u, 1u, 2u, 7u, 500u}) {
      std::vector<std::atomic<int>> calls(count);
      for_each_index(count, jobs, [&](std::size_t i) { ++calls.at(i); });
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(calls[i].load(), 1) << "index " << i << " of " << count << ", jobs " << jobs;
      }
    }
  }
}

TEST(ForEachIndex, OneJobRunsInOrderOnTheCallingThread) {
  std::vector<std::size_t> order;
  const auto caller = std::this_thread::get_id();
  for_each_index(5, 1, [&](std::size_t i) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    order.push_back(i);
  });
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

TEST(ForEachIndex, WorkersStartWithTheLastIndices) {
  // The first call of each of the two workers waits for the other's to start:
  // neither takes a second index before both have taken one.
  std::mutex mutex;
  std::vector<std::size_t> started;
  std::atomic<int> first_calls{0};
  for_each_index(4, 2, [&](std::size_t i) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      started.push_back(i);
    }
    if (first_calls.fetch_add(1) < 2) {
      while (first_calls.load() < 2) std::this_thread::yield();
    }
  });
  ASSERT_EQ(started.size(), 4u);
  EXPECT_EQ(std::min(started[0], started[1]), 2u);
  EXPECT_EQ(std::max(started[0], started[1]), 3u);
}

// Raises the flag it is given when its thread ends: after the thread's last
// statement, which for a worker of for_each_index is the end of its loop.
struct ThreadEnd {
  std::atomic<bool>* signal = nullptr;
  ~ThreadEnd() {
    if (signal == nullptr) return;
    signal->store(true);
    signal->notify_all();
  }
};
thread_local ThreadEnd thread_end;

TEST(ForEachIndex, AnErrorStopsTheRunAndIsRaisedAgain) {
  // One after the other: the calls up to the failing one, then its error.
  std::size_t calls = 0;
  EXPECT_THROW(for_each_index(1000, 1,
                              [&](std::size_t i) {
                                ++calls;
                                if (i == 500) throw std::runtime_error("value 500 failed");
                              }),
               std::runtime_error);
  EXPECT_EQ(calls, 501u);

  // Two workers take indices 2 and 1; index 2 fails while index 1 runs, and
  // index 1 ends only once the worker of index 2 has ended, which it does
  // after recording the failure: index 0 is never taken.
  std::atomic<bool> one_started{false};
  std::atomic<bool> two_worker_ended{false};
  std::atomic<bool> zero_called{false};
  try {
    for_each_index(3, 2, [&](std::size_t i) {
      if (i == 2) {
        one_started.wait(false);
        thread_end.signal = &two_worker_ended;
        throw std::runtime_error("value 2 failed");
      }
      if (i == 1) {
        one_started = true;
        one_started.notify_one();
        two_worker_ended.wait(false);
        return;
      }
      zero_called = true;
    });
    ADD_FAILURE() << "no error raised";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "value 2 failed");
  }
  EXPECT_FALSE(zero_called);
}

TEST(ForEachIndex, TheSmallestFailingIndexAmongTheRunningCallsWins) {
  // Both calls run at once: index 1 fails first, index 0 after it, and the
  // error of index 0 is raised, as in a run one value after the other.
  std::atomic<bool> zero_started{false};
  std::atomic<bool> one_failed{false};
  try {
    for_each_index(2, 2, [&](std::size_t i) {
      if (i == 1) {
        while (!zero_started) std::this_thread::yield();
        one_failed = true;
        throw std::runtime_error("index 1");
      }
      zero_started = true;
      while (!one_failed) std::this_thread::yield();
      throw std::runtime_error("index 0");
    });
    ADD_FAILURE() << "no error raised";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "index 0");
  }
}

TEST(CappedWorkers, AtMostOnePerValueAndAFewPerProcessor) {
  const std::size_t most = kWorkersPerProcessor * online_processors();
  struct Case {
    std::size_t asked, values, expected;
  };
  for (const Case& c : {Case{1, 26, 1}, Case{35000, 26, std::min<std::size_t>(26, most)},
                        Case{10000, 100000, most}, Case{4, 0, 1}, Case{3, 2, std::min<std::size_t>(2, most)}}) {
    EXPECT_EQ(capped_workers(c.asked, c.values), c.expected) << c.asked << " for " << c.values;
  }
}

}  // namespace
}  // namespace ratiolab
