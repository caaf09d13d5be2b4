// The heap measure that the memory checks over scene loads read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/core/heap.h"

namespace eng {
namespace {

// The heap counts the blocks held; a freed one is not, even while the
// allocator keeps it for this thread to hand out again: on a fresh heap and on
// one strewn with free blocks of the size measured, as a cleared scene leaves it.
TEST(Heap, CountsHeldBlocksNotFreedOnes) {
  constexpr size_t kBlocks = 6, kSize = 200, kStrewn = 4000;
  std::vector<void*> kept, strewn;
  kept.reserve(kStrewn);
  strewn.reserve(kStrewn);
  for (const bool strew : {false, true}) {
    SCOPED_TRACE(strew ? "strewn heap" : "fresh heap");
    if (strew) {
      for (size_t i = 0; i < kStrewn; ++i) {
        strewn.push_back(std::malloc(kSize));
        kept.push_back(std::malloc(kSize));  // between the freed ones, so that they stay apart
      }
      for (void* p : strewn) std::free(p);
    }
    void* volatile blocks[kBlocks];
    const size_t before = HeapBytesInUse();
    if (before == 0) GTEST_SKIP() << "the heap cannot be read here";
    for (size_t i = 0; i < kBlocks; ++i) blocks[i] = std::malloc(kSize);
    const size_t held = HeapBytesInUse();
    for (size_t i = 0; i < kBlocks; ++i) std::free(blocks[i]);
    const size_t after = HeapBytesInUse();
    EXPECT_GE(held, before + kBlocks * kSize);
    EXPECT_LT(after, before + kSize);
  }
  for (void* p : kept) std::free(p);
}

}  // namespace
}  // namespace eng
