// Counts every heap allocation of a benchmark's process. Linking
// heap_count.cpp replaces every plain form of new and delete together, so
// memory from one of them is never returned through a form left to the
// runtime (the sanitizers flag that as a mismatch); the aligned forms are all
// left to the runtime and pair among themselves.
#pragma once

#include <atomic>

namespace tavro::bench {

// Allocations made through operator new since the process started.
extern std::atomic<long long> heapAllocations;

}  // namespace tavro::bench
