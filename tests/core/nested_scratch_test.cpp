// The per-depth scratch lists: a nested user gets lists of its own, the
// caller's stay where they are while deeper ones are made, and a depth is
// given back when its user leaves, also by an exception.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "engine/core/nested_scratch.h"

namespace eng {
namespace {

using Pool = NestedScratch<std::vector<int>>;

// Fills its depth's list, then goes one deeper while its own is in use.
void Descend(Pool& pool, int depth, std::vector<const std::vector<int>*>& seen) {
  Pool::Lease lease(pool);
  std::vector<int>& mine = *lease;
  mine.assign(static_cast<size_t>(depth + 1), depth);
  seen.push_back(&mine);
  if (depth < 5) Descend(pool, depth + 1, seen);
  EXPECT_EQ(&*lease, seen[static_cast<size_t>(depth)]);
  EXPECT_EQ(mine, std::vector<int>(static_cast<size_t>(depth + 1), depth)) << "depth " << depth;
}

TEST(NestedScratch, EachDepthHasItsOwnListsAndKeepsThem) {
  Pool pool;
  std::vector<const std::vector<int>*> first, again;
  Descend(pool, 0, first);
  Descend(pool, 0, again);
  EXPECT_EQ(first, again);  // the same lists, kept, at the same depths
  for (size_t i = 0; i < first.size(); ++i)
    for (size_t j = i + 1; j < first.size(); ++j) EXPECT_NE(first[i], first[j]);
}

TEST(NestedScratch, AThrowGivesTheDepthBack) {
  Pool pool;
  const std::vector<int>* top = nullptr;
  {
    Pool::Lease lease(pool);
    top = &*lease;
  }
  EXPECT_THROW(
      {
        Pool::Lease lease(pool);
        throw std::runtime_error("a hook failed");
      },
      std::runtime_error);
  Pool::Lease lease(pool);
  EXPECT_EQ(&*lease, top);
}

}  // namespace
}  // namespace eng
