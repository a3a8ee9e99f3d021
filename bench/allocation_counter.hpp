#pragma once

#include <cstddef>

namespace ratiolab::bench {

// Heap allocations made by operator new on the calling thread so far.
std::size_t allocation_count();

}  // namespace ratiolab::bench
