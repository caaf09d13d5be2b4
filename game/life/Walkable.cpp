#include "game/life/Walkable.h"

#include <cmath>

#include "engine/physics/physics.h"
#include "game/kit/Layers.h"

namespace tavro {

namespace {
// Floor probes start this high and look this far down, m: below the awnings
// and balconies, above the plinths and steps.
constexpr float kProbeTop = 1.2f;
constexpr float kProbeDepth = 2.0f;
// The highest floor people walk on (plinths, platforms), m.
constexpr float kHighestFloor = 0.5f;
// Half the diagonal of a cell: a body anywhere in the cell lies within this of its middle.
const float kHalfDiagonal = Walkable::Cell * 0.70711f;

int64_t Key(int32_t ix, int32_t iz) {
  return (static_cast<int64_t>(ix) << 32) ^ static_cast<int64_t>(static_cast<uint32_t>(iz));
}
}  // namespace

bool Walkable::Touches(eng::Vec3 feet, float radius) const {
  const eng::Vec3 p1 = feet + eng::Vec3(0.0f, Knee + radius, 0.0f);
  const eng::Vec3 p2 = feet + eng::Vec3(0.0f, Head - radius, 0.0f);
  for (eng::Collider* c : eng::Physics::OverlapCapsule(p1, p2, radius, Mask::Solid))
    if (!ignored_.count(c)) return true;
  return false;
}

Walkable::CellInfo& Walkable::At(float x, float z) {
  const auto ix = static_cast<int32_t>(std::floor(x / Cell));
  const auto iz = static_cast<int32_t>(std::floor(z / Cell));
  auto [it, fresh] = cells_.try_emplace(Key(ix, iz));
  CellInfo& cell = it->second;
  if (fresh) {
    cell.x = (static_cast<float>(ix) + 0.5f) * Cell;
    cell.z = (static_cast<float>(iz) + 0.5f) * Cell;
    eng::RaycastHit hit;
    if (eng::Physics::Raycast(eng::Vec3(cell.x, kProbeTop, cell.z), eng::Vec3(0.0f, -1.0f, 0.0f), hit, kProbeDepth, Mask::World))
      cell.floor = hit.point.y;
  }
  return cell;
}

bool Walkable::Free(float x, float z) {
  CellInfo& cell = At(x, z);
  if (!cell.freeKnown) {
    // Counters, cots and roofs below the probe are no floor to walk on.
    cell.free = cell.floor <= kHighestFloor && !Touches(eng::Vec3(cell.x, cell.floor, cell.z), BodyRadius + kHalfDiagonal);
    cell.freeKnown = true;
  }
  return cell.free;
}

float Walkable::Floor(float x, float z) { return At(x, z).floor; }

bool Walkable::Clear(float x, float z, float radius) { return !Touches(eng::Vec3(x, Floor(x, z), z), radius); }

}  // namespace tavro
