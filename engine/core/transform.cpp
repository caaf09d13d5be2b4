/*
 * Local setters store their value and stamp a new version; world matrices and versions are worked
 * out only when read, by pulling from the parent chain. A change marks the whole subtree stale,
 * and a matrix read and a version read each clear their own flag, so one can be fresh while the
 * other is not. Watched transforms that go stale also enter one list shared by the process, which
 * its reader must empty.
 */
#include "engine/core/transform.h"

#include <algorithm>

#include "engine/core/scene_object.h"

namespace eng {

Transform* Transform::parent() const {
  SceneObject* p = owner_->parent();
  return p ? &p->transform() : nullptr;
}

Transform::~Transform() {
  if (!listed_) return;
  // Swap-removed, so a scene unload with many listed costs no more than its objects.
  std::vector<Transform*>& moved = Moved();
  Transform* last = moved.back();
  moved[listIndex_] = last;
  last->listIndex_ = listIndex_;
  moved.pop_back();
}

std::vector<Transform*>& Transform::Moved() {
  // Never freed, so a transform destroyed during static destruction can still take itself off the
  // list.
  static auto& moved = *new std::vector<Transform*>;
  return moved;
}

void Transform::ClearMoved() {
  for (Transform* t : Moved()) t->listed_ = false;
  Moved().clear();
}

void Transform::MarkDirty() {
  version_ = ++counter_;
  Invalidate();
}

void Transform::Invalidate() {
  // A dirty transform always has dirty descendants (world values are refreshed
  // from the root down), and so has a stale version (versions are read from
  // the root down too), so the walk can stop at the first one that is both.
  if (dirty_ && versionStale_) return;
  dirty_ = true;
  // Listing happens only as the version goes from fresh to stale, so a watcher that empties the
  // list without reading version() is not told of the next move.
  if (!versionStale_ && watchers_ > 0 && !listed_) {
    listed_ = true;
    listIndex_ = Moved().size();
    Moved().push_back(this);
  }
  versionStale_ = true;
  for (SceneObject* c : owner_->children()) c->transform().Invalidate();
}

uint64_t Transform::version() const {
  if (versionStale_) {
    uint64_t v = version_;
    // With an own stamp of 7 and a parent at 9 this gives 9; moving this object next stamps it 10,
    // which then wins.
    if (const Transform* p = parent()) v = std::max(v, p->version());
    worldVersion_ = v;
    versionStale_ = false;
  }
  return worldVersion_;
}

void Transform::Refresh() const {
  if (!dirty_) return;
  Mat4 local = TRS(pos_, rot_, scale_);
  if (const Transform* p = parent()) {
    world_ = p->localToWorld() * local;
    // Kept apart from the matrix, whose axes also carry scale.
    worldRot_ = glm::normalize(p->rotation() * rot_);
  } else {
    world_ = local;
    worldRot_ = rot_;
  }
  dirty_ = false;
}

void Transform::SetLocalPosition(Vec3 p) {
  pos_ = p;
  MarkDirty();
}
void Transform::SetLocalRotation(Quat r) {
  rot_ = r;
  MarkDirty();
}
void Transform::SetLocalScale(Vec3 s) {
  scale_ = s;
  MarkDirty();
}
void Transform::SetLocalPositionAndRotation(Vec3 p, Quat r) {
  pos_ = p;
  rot_ = r;
  MarkDirty();
}

const Mat4& Transform::localToWorld() const {
  Refresh();
  return world_;
}
Mat4 Transform::worldToLocal() const { return glm::inverse(localToWorld()); }

Vec3 Transform::position() const {
  if (!parent()) return pos_;
  return Vec3(localToWorld()[3]);
}

Quat Transform::rotation() const {
  if (!parent()) return rot_;
  Refresh();
  return worldRot_;
}

Vec3 Transform::lossyScale() const {
  if (!parent()) return scale_;
  Mat3 m(localToWorld());
  // Undoing the rotation leaves the scale on the diagonal: a 90 degree yaw with scale (2, 1, 3)
  // reads back (2, 1, 3). Skew lands off the diagonal and is dropped.
  Mat3 s = glm::transpose(glm::mat3_cast(rotation())) * m;
  return Vec3(s[0][0], s[1][1], s[2][2]);
}

void Transform::SetPosition(Vec3 world) {
  if (const Transform* p = parent())
    SetLocalPosition(p->InverseTransformPoint(world));
  else
    SetLocalPosition(world);
}

void Transform::SetRotation(Quat world) {
  // World is parent times local, so the parent's inverse goes on the left.
  if (const Transform* p = parent())
    SetLocalRotation(glm::normalize(glm::inverse(p->rotation()) * world));
  else
    SetLocalRotation(world);
}

void Transform::SetPositionAndRotation(Vec3 p, Quat r) {
  SetPosition(p);
  SetRotation(r);
}

Vec3 Transform::TransformPoint(Vec3 p) const { return Vec3(localToWorld() * Vec4(p, 1.0f)); }
Vec3 Transform::InverseTransformPoint(Vec3 p) const { return Vec3(worldToLocal() * Vec4(p, 1.0f)); }
Vec3 Transform::TransformVector(Vec3 v) const { return Vec3(localToWorld() * Vec4(v, 0.0f)); }
Vec3 Transform::InverseTransformVector(Vec3 v) const { return Vec3(worldToLocal() * Vec4(v, 0.0f)); }

void Transform::Rotate(Vec3 euler, bool worldSpace) {
  Quat q = Euler(euler);
  // Multiplying on the left turns about world axes, on the right about the object's own.
  if (worldSpace)
    SetRotation(glm::normalize(q * rotation()));
  else
    SetLocalRotation(glm::normalize(rot_ * q));
}

void Transform::LookAt(Vec3 target, Vec3 worldUp) {
  Vec3 d = target - position();
  // Too close to give a direction, so the rotation stays.
  if (Length(d) < 1e-6f) return;
  SetRotation(LookRotation(d, worldUp));
}

}  // namespace eng
