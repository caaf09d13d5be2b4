#pragma once
// Where the life of a street may stand: a grid of 0.25 m cells over the
// built world, each cell's floor found the first time someone asks about the
// cell and whether it is free or taken the first time someone asks that, and
// both remembered (the built world never moves). A cell is free when a
// person's body standing anywhere in it touches nothing solid: the test is a
// capsule at the cell's middle, wide enough to cover the cell's corners,
// against every solid layer, leaving out the life's own colliders. Each cell
// also remembers the floor height there.
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "engine/core/math.h"

namespace eng {
class Collider;
}

namespace tavro {

class Walkable {
public:
  static constexpr float Cell = 0.25f;       // cell side, m
  static constexpr float BodyRadius = 0.22f; // a person's body, m
  static constexpr float Knee = 0.32f;       // what a person steps over (kerbs, road edges), m
  static constexpr float Head = 1.75f;       // top of the tested body above the floor, m

  // True when a body may stand anywhere in the cell holding (x, z).
  bool Free(float x, float z);
  // Floor height under the cell holding (x, z), m (0 where nothing is below).
  float Floor(float x, float z);
  // True when a body of BodyRadius standing exactly at (x, z) on its floor
  // touches nothing solid but the life's own colliders (the check the tests
  // and the soak make of everyone).
  bool Clear(float x, float z, float radius = BodyRadius);
  // A collider of the life itself (people, animals): never counted as solid.
  void Ignore(const eng::Collider* c) { ignored_.insert(c); }
  // Cells whose floor has been found so far.
  size_t tested() const { return cells_.size(); }

private:
  struct CellInfo {
    float x = 0.0f, z = 0.0f;  // the cell's middle
    float floor = 0.0f;
    bool free = false;
    bool freeKnown = false;  // `free` found yet
  };
  // The cell holding (x, z), its floor found.
  CellInfo& At(float x, float z);
  bool Touches(eng::Vec3 feet, float radius) const;
  std::unordered_map<int64_t, CellInfo> cells_;
  std::unordered_set<const eng::Collider*> ignored_;
};

}  // namespace tavro
