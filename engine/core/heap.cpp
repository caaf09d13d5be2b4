#include "engine/core/heap.h"

#include <cstdlib>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define ENG_ASAN_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ENG_ASAN_HEAP 1
#endif
#endif
#ifndef ENG_ASAN_HEAP
#define ENG_ASAN_HEAP 0
#endif
#if ENG_ASAN_HEAP
// The sanitizer runtime's own count of live heap bytes (its header ships with clang only).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace eng {

#if !ENG_ASAN_HEAP && defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
namespace {

size_t MallocInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// glibc keeps up to seven freed blocks of each small size (to 1032 bytes, in
// 16-byte steps) for the thread that freed them, and counts them as in use.
// What this thread's cache holds is not the program's: it follows the order in
// which blocks were freed and the heap's layout, which differ from run to run
// even when the program asks for the same blocks (the font lookup's XML parser
// salts its hash tables at random, so it frees its blocks in another order
// each run, and the contact shading's helpers add their timing), and over
// many scene loads the cache fills at a pace of its own: read with it, the
// same loads grew anywhere from nothing to a few hundred bytes each. So each
// small size is taken until a block comes from the heap proper (that size's
// cache is then empty), and any blocks of its size that take moved from the
// heap into the cache are taken too; the heap is read without the blocks
// taken, and they are all given back. (A heap strewn with free blocks of one
// size, as a cleared scene leaves it, moves six into the cache at every take
// from the heap, so "until a take moves none" would empty the heap's whole
// store of that size.)
size_t InUseWithoutThreadCache() {
  constexpr size_t kMaxHeld = 2048;
  void* held[kMaxHeld];
  size_t count = 0, heldBytes = 0;
  size_t used = MallocInUse();
  for (size_t request = 24; request <= 1032 && count < kMaxHeld; request += 16) {
    const size_t size = request + sizeof(size_t);  // a block of this request, its size field included
    size_t cached = 0;      // blocks of this size known to be in the cache
    bool fromHeap = false;  // a take came from the heap proper, so the cache was empty then
    while (count < kMaxHeld && !(fromHeap && cached == 0)) {
      void* p = std::malloc(request);
      if (!p) break;
      held[count++] = p;
      const size_t block = malloc_usable_size(p) + sizeof(size_t);
      heldBytes += block;
      const size_t now = MallocInUse();
      const size_t grew = now - used;
      used = now;
      if (grew == 0) {
        if (cached > 0) --cached;
      } else {
        fromHeap = true;
        cached = (grew - block) / size;
      }
    }
  }
  const size_t inUse = used - heldBytes;
  for (size_t i = 0; i < count; ++i) std::free(held[i]);
  return inUse;
}

}  // namespace
#endif

size_t HeapBytesInUse() {
#if ENG_ASAN_HEAP
  // The sanitizer's allocator stands in for malloc's, whose counters then read zero.
  return __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
  return InUseWithoutThreadCache();
#else
  return 0;
#endif
}

}  // namespace eng
