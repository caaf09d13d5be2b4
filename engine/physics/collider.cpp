/*
 * Registers colliders with the physics world as they are enabled and disabled, and holds the box,
 * capsule and mesh shapes. Box and capsule dimensions come from the object's mesh bounds, fitted
 * once at creation or on first access, whichever is earlier. Their setters fit before writing, so
 * a later fit cannot overwrite the caller's value, and then mark the shape dirty.
 */
#include "engine/physics/collider.h"

#include <algorithm>
#include <cmath>

#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "engine/physics/physics_internal.h"

namespace eng {

void Collider::OnEnable() { physics_detail::Add(this); }
void Collider::OnDisable() { physics_detail::Remove(this); }
void Collider::OnDestroy() { physics_detail::Remove(this); }

Bounds Collider::bounds() const { return physics_detail::WorldBounds(this); }
bool Collider::inWorld() const { return physics_detail::InWorld(this); }
void Collider::MarkShapeDirty() { physics_detail::MarkShapeDirty(this); }

namespace {
const Mesh* MeshOf(const Component& c) {
  auto* f = c.object().GetComponent<MeshFilter>();
  return f && f->mesh ? f->mesh.get() : nullptr;
}
}  // namespace

// ---- box ----

BoxCollider::BoxCollider(Vec3 center, Vec3 size) : fitted_(true), center_(center), size_(size) {}

void BoxCollider::EnsureFitted() const {
  if (fitted_) return;
  // Set before the lookup, so an object without a mesh keeps its current values and is not tried
  // again until FitToMesh.
  fitted_ = true;
  if (const Mesh* m = MeshOf(*this)) {
    center_ = m->bounds.center;
    size_ = m->bounds.size();
  }
}

void BoxCollider::OnCreate() { EnsureFitted(); }

Vec3 BoxCollider::center() const {
  EnsureFitted();
  return center_;
}
void BoxCollider::SetCenter(Vec3 c) {
  EnsureFitted();
  center_ = c;
  MarkShapeDirty();
}
Vec3 BoxCollider::size() const {
  EnsureFitted();
  return size_;
}
void BoxCollider::SetSize(Vec3 s) {
  EnsureFitted();
  size_ = s;
  MarkShapeDirty();
}
void BoxCollider::FitToMesh() {
  fitted_ = false;
  EnsureFitted();
  MarkShapeDirty();
}

// ---- capsule ----

void CapsuleCollider::EnsureFitted() const {
  if (fitted_) return;
  fitted_ = true;
  const Mesh* m = MeshOf(*this);
  if (!m) return;
  Vec3 e = m->bounds.extents;
  // The longest extent becomes the axis: y wins ties with x or z, and x wins a tie with z.
  int axis = 1;
  if (e.x > e.y && e.x >= e.z) axis = 0;
  else if (e.z > e.y && e.z > e.x) axis = 2;
  direction_ = axis;
  center_ = m->bounds.center;
  height_ = e[axis] * 2.0f;
  // Extents (0.5, 1, 0.3) give axis 1, height 2 and radius 0.5, the larger of the other two.
  radius_ = std::max(e[(axis + 1) % 3], e[(axis + 2) % 3]);
}

void CapsuleCollider::OnCreate() { EnsureFitted(); }

Vec3 CapsuleCollider::center() const {
  EnsureFitted();
  return center_;
}
void CapsuleCollider::SetCenter(Vec3 c) {
  EnsureFitted();
  center_ = c;
  MarkShapeDirty();
}
float CapsuleCollider::radius() const {
  EnsureFitted();
  return radius_;
}
void CapsuleCollider::SetRadius(float r) {
  EnsureFitted();
  radius_ = r;
  MarkShapeDirty();
}
float CapsuleCollider::height() const {
  EnsureFitted();
  return height_;
}
void CapsuleCollider::SetHeight(float h) {
  EnsureFitted();
  height_ = h;
  MarkShapeDirty();
}
int CapsuleCollider::direction() const {
  EnsureFitted();
  return direction_;
}
void CapsuleCollider::SetDirection(int axis) {
  EnsureFitted();
  direction_ = std::clamp(axis, 0, 2);
  MarkShapeDirty();
}
void CapsuleCollider::FitToMesh() {
  fitted_ = false;
  EnsureFitted();
  MarkShapeDirty();
}

void CapsuleCollider::WorldSegment(Vec3& p1, Vec3& p2, float& worldRadius) const {
  EnsureFitted();
  const Mat4& m = object().transform().localToWorld();
  Mat3 basis(m);
  int a = direction_;
  Vec3 axisVec = basis[a];
  // A column of the basis is a local axis in world space, so its length is the world scale along
  // that axis.
  float axisScale = glm::length(axisVec);
  float across = std::max(glm::length(basis[(a + 1) % 3]), glm::length(basis[(a + 2) % 3]));
  worldRadius = std::fabs(radius_) * across;
  // Distance from the centre to each cap centre: height 2 and radius 0.5 at scale 1 give 0.5. A
  // capsule shorter than its two caps becomes a sphere.
  float half = std::max(std::fabs(height_) * axisScale * 0.5f - worldRadius, 0.0f);
  // An axis scaled to nothing has no direction, so world up stands in.
  Vec3 dir = axisScale > 1e-9f ? axisVec / axisScale : Vec3(0, 1, 0);
  Vec3 c = Vec3(m * Vec4(center_, 1.0f));
  p1 = c - dir * half;
  p2 = c + dir * half;
}

// ---- mesh ----

MeshPtr MeshCollider::mesh() const {
  // An assigned mesh wins; otherwise the filter's mesh is looked up on each call, and the result
  // may be null.
  if (mesh_) return mesh_;
  auto* f = object().GetComponent<MeshFilter>();
  return f ? f->mesh : nullptr;
}
void MeshCollider::SetMesh(MeshPtr mesh) {
  mesh_ = std::move(mesh);
  MarkShapeDirty();
}
void MeshCollider::SetConvex(bool convex) {
  if (convex_ == convex) return;
  convex_ = convex;
  MarkShapeDirty();
}

}  // namespace eng
