/*
 * Queries the machine's processors and memory, caps a requested worker count, and runs a callback
 * once per index on several threads. The threads share one atomic counter, so a slow index does
 * not hold up the rest. The loop does not apply the processor cap itself, and its callback must
 * tolerate concurrent calls.
 */
#include "numerics/parallel.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace ratiolab {

std::size_t online_processors() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<std::size_t>(online) : 1;
}

std::size_t physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) {
    return 0;  // unknown: no memory limit is applied
  }
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size);
}

std::size_t capped_workers(std::size_t asked, std::size_t values) {
  // The outer max keeps the result at 1 even when asked or values is 0.
  return std::max<std::size_t>(
      1, std::min({asked, values, kWorkersPerProcessor * online_processors()}));
}

void for_each_index(std::size_t count, std::size_t jobs,
                    const std::function<void(std::size_t)>& work) {
  if (jobs <= 1 || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<std::size_t> taken{0};
  std::atomic<bool> stop{false};
  std::mutex failure_mutex;
  std::size_t failed_index = count;
  std::exception_ptr failure;

  const auto worker = [&] {
    while (!stop.load()) {
      const std::size_t position = taken.fetch_add(1);
      if (position >= count) return;
      // Threads take indices from the top down: with count 10, position 0 gives 9 and position 9
      // gives 0.
      const std::size_t i = count - 1 - position;
      try {
        work(i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(failure_mutex);
        // Calls already running when stop is set still finish and may fail too; the lowest failed
        // index wins.
        if (i < failed_index) {
          failed_index = i;
          failure = std::current_exception();
        }
        stop.store(true);
      }
    }
  };
  {
    // The jthread destructors join at the end of this scope, so failure is read below without the
    // mutex.
    std::vector<std::jthread> workers;
    const std::size_t threads = std::min(jobs, count);
    workers.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) workers.emplace_back(worker);
  }  // joined here
  if (failure) std::rethrow_exception(failure);
}

}  // namespace ratiolab
