#pragma once
// Local position, rotation and scale of a scene object, with the world values
// derived lazily from the parent chain.
#include <cstdint>
#include <vector>

#include "engine/core/math.h"

namespace eng {

class SceneObject;

class Transform {
public:
  explicit Transform(SceneObject* owner) : owner_(owner) {}
  ~Transform();
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  SceneObject& object() const { return *owner_; }
  Transform* parent() const;

  // Local values, relative to the parent.
  Vec3 localPosition() const { return pos_; }
  Quat localRotation() const { return rot_; }
  Vec3 localScale() const { return scale_; }
  Vec3 localEulerAngles() const { return EulerAngles(rot_); }
  void SetLocalPosition(Vec3 p);
  void SetLocalRotation(Quat r);
  void SetLocalScale(Vec3 s);
  void SetLocalEulerAngles(Vec3 e) { SetLocalRotation(Euler(e)); }
  void SetLocalPositionAndRotation(Vec3 p, Quat r);

  // World values.
  Vec3 position() const;
  Quat rotation() const;
  Vec3 eulerAngles() const { return EulerAngles(rotation()); }
  // The world scale as far as a scale vector can say it (exact without skew).
  Vec3 lossyScale() const;
  void SetPosition(Vec3 world);
  void SetRotation(Quat world);
  void SetEulerAngles(Vec3 e) { SetRotation(Euler(e)); }
  void SetPositionAndRotation(Vec3 p, Quat r);

  const Mat4& localToWorld() const;
  Mat4 worldToLocal() const;
  Vec3 TransformPoint(Vec3 p) const;
  Vec3 InverseTransformPoint(Vec3 p) const;
  // Rotation only.
  Vec3 TransformDirection(Vec3 d) const { return rotation() * d; }
  Vec3 InverseTransformDirection(Vec3 d) const { return glm::inverse(rotation()) * d; }
  // Rotation and scale.
  Vec3 TransformVector(Vec3 v) const;
  Vec3 InverseTransformVector(Vec3 v) const;

  Vec3 forward() const { return rotation() * Vec3(0, 0, 1); }
  Vec3 right() const { return rotation() * Vec3(1, 0, 0); }
  Vec3 up() const { return rotation() * Vec3(0, 1, 0); }

  // Turns by Euler angles (degrees), in the object's own frame or the world's.
  void Rotate(Vec3 euler, bool worldSpace = false);
  // Points +z at `target`.
  void LookAt(Vec3 target, Vec3 worldUp = Vec3(0, 1, 0));

  // Grows every time the world matrix of this object may have changed (its own
  // or an ancestor's values): the newest of its own and its ancestors'. Kept
  // until a move above or here, so a read costs nothing while nothing moved.
  // Physics and batching compare it to notice moves.
  uint64_t version() const;
  // The newest version handed out to any transform: unchanged means no
  // transform anywhere has moved since it was last read.
  static uint64_t latestVersion() { return counter_; }

  // Called when local values or the parent change.
  void MarkDirty();

  // Watched transforms (physics watches the objects its colliders are on;
  // calls nest) are listed in Moved() as soon as their version may have
  // changed, once until the list is emptied: a watcher that reads version()
  // of each listed one when it empties the list is told of every move
  // without reading every watched transform each frame.
  void Watch() { ++watchers_; }
  void Unwatch() { if (watchers_ > 0) --watchers_; }
  static std::vector<Transform*>& Moved();
  // Empties Moved() (its transforms can be listed again).
  static void ClearMoved();

private:
  void Invalidate();
  void Refresh() const;
  static inline uint64_t counter_ = 0;

  SceneObject* owner_;
  Vec3 pos_{0.0f};
  Quat rot_{1.0f, 0.0f, 0.0f, 0.0f};
  Vec3 scale_{1.0f};
  mutable Mat4 world_{1.0f};
  mutable Quat worldRot_{1.0f, 0.0f, 0.0f, 0.0f};
  mutable bool dirty_ = false;
  uint64_t version_ = ++counter_;          // of its own values and parent
  mutable uint64_t worldVersion_ = 0;      // version() when last read
  mutable bool versionStale_ = true;       // worldVersion_ to be read again
  int watchers_ = 0;                       // Watch() calls not undone
  bool listed_ = false;                    // in Moved()
  size_t listIndex_ = 0;                   // where, while listed
};

}  // namespace eng
