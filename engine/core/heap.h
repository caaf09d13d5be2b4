// How much of the C library's heap the process holds, for memory checks over
// many scene loads.
#pragma once

#include <cstddef>

namespace eng {

// Bytes the process holds from the C library's allocator (in use on its heap
// plus blocks mapped on their own), not counting the freed blocks the
// allocator keeps for this thread to hand out again: unlike resident memory,
// it does not move with pages the allocator keeps or returns. Under the
// address sanitizer, its allocator's exact count. 0 where it cannot be read.
size_t HeapBytesInUse();

}  // namespace eng
