#pragma once
// Queries against the collision world of the current scene. Every query first
// brings moved colliders up to date, skips trigger volumes, and tests only the
// layers whose bit is set in `layerMask` (bit n = layer n; -1 = every layer,
// -69 = all but layers 2 and 6, 64 = layer 6 only).
#include <limits>
#include <vector>

#include "engine/core/math.h"

namespace eng {

class Collider;
class SceneObject;

// Every layer.
inline constexpr int kAllLayers = -1;
// No length limit for a cast, m.
inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The nearest surface a cast touched.
struct RaycastHit {
  Vec3 point{0.0f};                // contact point, world
  Vec3 normal{0.0f, 1.0f, 0.0f};   // surface normal there, world, unit length
  float distance = 0.0f;           // distance travelled along the cast, m
  Collider* collider = nullptr;    // what was hit
  // The hit collider's object (nullptr when nothing was hit).
  SceneObject* object() const;
};

class Physics {
public:
  // Registers the physics frame hooks (sync and triggers each frame, scene
  // changes). Safe to call more than once; colliders call it on first use.
  static void Install();
  // Removes the hooks and empties the world.
  static void Shutdown();

  // Nearest hit of the ray from `origin` along `direction` (any length,
  // normalised here) within `maxDistance` m.
  static bool Raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance = kInfinity,
                      int layerMask = kAllLayers);
  static bool Raycast(Vec3 origin, Vec3 direction, float maxDistance = kInfinity, int layerMask = kAllLayers);
  // Every hit along the ray, nearest first.
  static std::vector<RaycastHit> RaycastAll(Vec3 origin, Vec3 direction, float maxDistance = kInfinity,
                                            int layerMask = kAllLayers);
  // Nearest hit on the segment from `from` to `to`.
  static bool Linecast(Vec3 from, Vec3 to, RaycastHit& hit, int layerMask = kAllLayers);
  static bool Linecast(Vec3 from, Vec3 to, int layerMask = kAllLayers);

  // A sphere of `radius` m swept from `origin` along `direction` up to
  // `maxDistance` m; colliders the sphere already overlaps at the start are not
  // reported. `distance` is how far the centre travelled.
  static bool SphereCast(Vec3 origin, float radius, Vec3 direction, RaycastHit& hit,
                         float maxDistance = kInfinity, int layerMask = kAllLayers);
  // A capsule with cap centres `p1`, `p2` and `radius` m swept along
  // `direction`, as SphereCast.
  static bool CapsuleCast(Vec3 p1, Vec3 p2, float radius, Vec3 direction, RaycastHit& hit,
                          float maxDistance = kInfinity, int layerMask = kAllLayers);

  // True if the capsule (cap centres p1, p2, radius m) overlaps any collider.
  static bool CheckCapsule(Vec3 p1, Vec3 p2, float radius, int layerMask = kAllLayers);
  // True if the sphere overlaps any collider.
  static bool CheckSphere(Vec3 center, float radius, int layerMask = kAllLayers);
  // Colliders overlapping the oriented box (centre, half extents m, rotation).
  static std::vector<Collider*> OverlapBox(Vec3 center, Vec3 halfExtents, Quat rotation = Quat(1, 0, 0, 0),
                                           int layerMask = kAllLayers);
  // Colliders overlapping the capsule / sphere.
  static std::vector<Collider*> OverlapCapsule(Vec3 p1, Vec3 p2, float radius, int layerMask = kAllLayers);
  static std::vector<Collider*> OverlapSphere(Vec3 center, float radius, int layerMask = kAllLayers);

  // Brings every collider whose transform or shape changed up to date now.
  static void SyncTransforms();
  // Reports trigger entries since the last call (the frame hook calls this).
  static void UpdateTriggers();

  // Colliders currently in the world (triggers and controllers included).
  static int colliderCount();
};

}  // namespace eng
