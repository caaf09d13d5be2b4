#pragma once
// Scratch storage for code that runs every frame and may be re-entered from
// inside itself (a hook that runs the hooks, a callback that moves the
// character again). Such code cannot keep one set of lists between calls:
// a nested call would clear or overwrite the lists its caller is walking.
// A pool keeps one set per depth of nesting instead. Each set stays where it
// is while deeper ones are added (they are held by pointer), and every set
// keeps its storage, so once grown a steady frame allocates nothing.
//
//   static NestedScratch<std::vector<Hook>> copies;
//   NestedScratch<std::vector<Hook>>::Lease lease(copies);
//   std::vector<Hook>& list = *lease;  // this depth's own, as the last call at it left it
//
// What a lease's lists hold when it ends is the caller's to clear: some keep
// their contents (harmless to copy again), some must not (life tokens).
#include <cstddef>
#include <memory>
#include <vector>

namespace eng {

template <class Lists>
class NestedScratch {
public:
  class Lease {
  public:
    explicit Lease(NestedScratch& pool) : pool_(pool) {
      if (pool_.depth_ == pool_.sets_.size()) pool_.sets_.push_back(std::make_unique<Lists>());
      lists_ = pool_.sets_[pool_.depth_++].get();
    }
    ~Lease() { --pool_.depth_; }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lists& operator*() const { return *lists_; }
    Lists* operator->() const { return lists_; }

  private:
    NestedScratch& pool_;
    Lists* lists_ = nullptr;
  };

private:
  std::vector<std::unique_ptr<Lists>> sets_;
  size_t depth_ = 0;
};

}  // namespace eng
