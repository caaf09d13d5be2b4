/*
 * Sends the plain forms of new through one helper that bumps a shared counter and calls malloc;
 * the deletes free without counting.
 */
#include "bench/support/heap_count.h"

#include <cstdlib>
#include <new>

namespace tavro::bench {
// Constant-initialized, so allocations made by other files' static constructors are counted too.
std::atomic<long long> heapAllocations{0};
}  // namespace tavro::bench

namespace {
void* Counted(std::size_t n) noexcept {
  tavro::bench::heapAllocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which the throwing forms would turn into bad_alloc, so a request
  // for 0 bytes asks for 1.
  return std::malloc(n ? n : 1);
}
}  // namespace

void* operator new(std::size_t n) {
  if (void* p = Counted(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = Counted(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Counted(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Counted(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
