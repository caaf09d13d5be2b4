#pragma once
// A kinematic capsule that walks: Move(delta) sweeps it through the world,
// slides along walls, climbs steps up to stepOffset and refuses slopes steeper
// than slopeLimit. It is itself a collider (queries see it) while enabled.
#include "engine/physics/collider.h"

namespace eng {

// What the last Move touched, as bits.
enum CollisionFlags : int {
  CollisionNone = 0,
  CollisionSides = 1,  // something beside the capsule
  CollisionAbove = 2,  // something over its top
  CollisionBelow = 4,  // ground under it
};

class CharacterController : public Collider {
public:
  CharacterController() = default;

  // Capsule radius, m (world: times the larger horizontal scale).
  float radius() const { return radius_; }
  void SetRadius(float r);
  // Full height including caps, m (world: times the vertical scale).
  float height() const { return height_; }
  void SetHeight(float h);
  // Capsule centre relative to the object's position, local units.
  Vec3 center() const { return center_; }
  void SetCenter(Vec3 c);
  // Tallest ledge climbed without jumping, m.
  float stepOffset() const { return stepOffset_; }
  void SetStepOffset(float s) { stepOffset_ = s; }
  // Steepest walkable ground, degrees from horizontal.
  float slopeLimit() const { return slopeLimit_; }
  void SetSlopeLimit(float degrees) { slopeLimit_ = degrees; }
  // Gap kept between the capsule and what it touches, m.
  float skinWidth() const { return skinWidth_; }
  void SetSkinWidth(float s) { skinWidth_ = s; }
  // Moves shorter than this are ignored, m.
  float minMoveDistance() const { return minMoveDistance_; }
  void SetMinMoveDistance(float d) { minMoveDistance_ = d; }

  // Moves by `delta` (world, m) with collision; returns the CollisionFlags bits.
  // Switched off (disabled or inactive) it just moves the transform.
  int Move(Vec3 delta);

  // The last move touched ground below.
  bool isGrounded() const { return (flags_ & CollisionBelow) != 0; }
  // Flags of the last move.
  int collisionFlags() const { return flags_; }
  // Actual displacement of the last move divided by the frame time, m/s.
  Vec3 velocity() const { return velocity_; }

  // World-space cap centres and radius of the capsule at the current pose.
  void WorldSegment(Vec3& p1, Vec3& p2, float& worldRadius) const;

private:
  float radius_ = 0.5f;
  float height_ = 2.0f;
  Vec3 center_{0.0f};
  float stepOffset_ = 0.3f;
  float slopeLimit_ = 45.0f;
  float skinWidth_ = 0.08f;
  float minMoveDistance_ = 0.001f;
  int flags_ = CollisionNone;
  bool warnedBadMove_ = false;  // logged a non-finite move once
  Vec3 velocity_{0.0f};
};

}  // namespace eng
