#pragma once
// Between the components and the collision-world back end. No Bullet types here.
#include <cstdint>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/mesh.h"

namespace eng {
class Collider;
}

namespace eng::physics_detail {

// One surface touched by a sweep.
struct SweepHit {
  Vec3 point{0.0f};      // contact point, world
  Vec3 normal{0.0f};     // surface normal, world, unit, facing the swept shape
  float distance = 0.0f; // travel of the shape before contact, m
  Collider* collider = nullptr;
};

// One penetration found by an overlap test: moving the shape by
// `normal * depth` separates it from `collider`.
struct Contact {
  Vec3 normal{0.0f};
  float depth = 0.0f;
  Vec3 point{0.0f};
  Collider* collider = nullptr;
};

// Adds / removes a collider (component hooks).
void Add(Collider* c);
void Remove(Collider* c);
void MarkShapeDirty(Collider* c);
// Re-reads one collider's pose now (after a controller moved it).
void SyncOne(Collider* c);
bool InWorld(const Collider* c);
Bounds WorldBounds(const Collider* c);

// A vertical-or-any capsule swept along unit `dir` over `distance`; only
// colliders with a layer bit in `mask`, never triggers or `ignore`. Hits whose
// normal does not oppose the motion (surfaces being left) and, when
// `skipInitial`, overlaps at the start are skipped.
bool SweepCapsule(Vec3 p1, Vec3 p2, float radius, Vec3 dir, float distance, int mask,
                  const Collider* ignore, bool skipInitial, SweepHit& out);
// Penetrations of the capsule with solid colliders (closer than `tolerance`).
void CapsuleContacts(Vec3 p1, Vec3 p2, float radius, int mask, const Collider* ignore, float tolerance,
                     std::vector<Contact>& out);

}  // namespace eng::physics_detail

namespace eng::physics_detail {
// A controller moved its own transform: re-read its pose, and when nothing
// else had moved since the last full sync, keep that sync current.
void SyncMoved(Collider* c, uint64_t versionBefore);
}  // namespace eng::physics_detail
