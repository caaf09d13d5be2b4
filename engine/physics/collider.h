#pragma once
// Collider components: the shapes the collision world knows. A collider exists
// in the world only while its object is active in the hierarchy and the
// collider is enabled; its world shape follows the object's transform and lossy
// scale. Layer filtering reads the object's layer at query time.
#include <memory>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/mesh.h"

namespace eng {

namespace physics_detail {
struct Body;    // the collision-world entry behind a collider (backend only)
struct Access;  // the back end's way in
}

class Collider : public Component {
public:
  Collider();
  ~Collider() override;  // leaves the world if still in it

  // A trigger volume reports entries (OnTriggerEntered) and is skipped by
  // queries and by character controllers.
  bool isTrigger() const { return isTrigger_; }
  void SetTrigger(bool trigger);

  // World-space axis-aligned box around the collider's shape (synced first).
  // Zero-sized at the object's position when the collider is not in the world.
  Bounds bounds() const;

  // True while the collider is in the collision world (object active, enabled).
  bool inWorld() const;

  // The object this collider is attached to.
  SceneObject& attachedObject() const { return object(); }

  // Shape parameters changed: rebuild the world shape at the next sync.
  void MarkShapeDirty();

  // Enter the collision world when enabled on an active object; leave it
  // when disabled, deactivated or destroyed.
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

protected:
  friend struct physics_detail::Access;
  bool isTrigger_ = false;
  std::unique_ptr<physics_detail::Body> body_;  // present while in the world
};

// An oriented box in the object's local frame.
class BoxCollider : public Collider {
public:
  BoxCollider() = default;
  // An explicit box (local centre and size, m); no fitting to the mesh.
  BoxCollider(Vec3 center, Vec3 size);

  // Centre of the box in the object's local frame, m. Fitted to the local
  // bounds of the object's MeshFilter mesh unless set explicitly.
  Vec3 center() const;
  void SetCenter(Vec3 c);
  // Full size of the box along the local axes, m (default 1,1,1 with no mesh).
  Vec3 size() const;
  void SetSize(Vec3 s);
  // Fits centre and size to the MeshFilter's mesh bounds now (no-op without one).
  void FitToMesh();

  // Fits to the mesh on creation (or first use) unless the box was given explicitly.
  void OnCreate() override;

private:
  void EnsureFitted() const;
  mutable bool fitted_ = false;  // fitted or set explicitly
  mutable Vec3 center_{0.0f};
  mutable Vec3 size_{1.0f};
};

// A capsule: a cylinder of `height - 2 radius` with hemispherical caps, lying
// along a local axis (0 = x, 1 = y, 2 = z).
class CapsuleCollider : public Collider {
public:
  CapsuleCollider() = default;

  // Centre in the object's local frame, m.
  Vec3 center() const;
  void SetCenter(Vec3 c);
  // Cap radius in local units, m (world: times the largest scale across the axis).
  float radius() const;
  void SetRadius(float r);
  // Full height including caps in local units, m (world: times the axis scale).
  float height() const;
  void SetHeight(float h);
  // Local axis of the capsule: 0 x, 1 y, 2 z.
  int direction() const;
  void SetDirection(int axis);
  // Fits to the MeshFilter's mesh bounds: the longest extent is the axis (y on
  // ties), radius the larger of the other two half extents.
  void FitToMesh();

  // World-space end-cap centres and radius (m), from the current transform.
  void WorldSegment(Vec3& p1, Vec3& p2, float& worldRadius) const;

  // Fits to the mesh on creation or first use; setters then override single values.
  void OnCreate() override;

private:
  void EnsureFitted() const;
  mutable bool fitted_ = false;
  mutable Vec3 center_{0.0f};
  mutable float radius_ = 0.5f;
  mutable float height_ = 2.0f;
  mutable int direction_ = 1;
};

// The object's mesh as a collision shape: triangles, or their convex hull when
// `convex` is set. Uses the MeshFilter's mesh unless one is set.
class MeshCollider : public Collider {
public:
  MeshCollider() = default;

  // The mesh used (the MeshFilter's when none was set); may be null.
  MeshPtr mesh() const;
  void SetMesh(MeshPtr mesh);
  // Convex hull instead of the triangles.
  bool convex() const { return convex_; }
  void SetConvex(bool convex);

private:
  MeshPtr mesh_;
  bool convex_ = false;
};

}  // namespace eng
