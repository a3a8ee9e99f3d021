#pragma once

#include <cstddef>
#include <functional>

namespace ratiolab {

// The number of online processors, at least 1.
std::size_t online_processors();

// The machine's memory in bytes, 0 when the system does not tell.
std::size_t physical_memory();

// Workers per online processor at most: the work is computation only, so
// more threads than this only share the same processors.
constexpr std::size_t kWorkersPerProcessor = 2;

// The workers to start for `values` values when `asked` are asked for: at
// most one per value and kWorkersPerProcessor per online processor, at least 1.
std::size_t capped_workers(std::size_t asked, std::size_t values);

// Calls work(0), ..., work(count - 1), each index once. With jobs 1 the calls
// run on the calling thread in increasing order. Otherwise min(jobs, count)
// worker threads take the indices from the last down to the first: callers
// put their longest work last, so that it starts first and no worker begins
// a long call while the others are about to finish. After a call raises an
// error no further index is taken, the calls already running are finished,
// and the error of the smallest failing index among them is raised again.
// work must be safe to call from several threads on different indices.
void for_each_index(std::size_t count, std::size_t jobs,
                    const std::function<void(std::size_t)>& work);

}  // namespace ratiolab
