// The kinematic character move. A move runs in three passes, as walking
// characters usually do: up by the step offset (plus any upward part of the
// move), sideways with sliding along whatever blocks, then down by what the up
// pass added plus any downward part. Landing on ground steeper than the slope
// limit after a step means the step climbed a slope: the move is redone
// without the step. Each pass sweeps the capsule, so fast moves do not tunnel.
#include "engine/physics/character_controller.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/core/log.h"
#include "engine/core/nested_scratch.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_internal.h"

namespace eng {

namespace {

constexpr float kNormalSide = 0.05f;  // |normal.y| below this is a side contact
constexpr int kSlideIterations = 5;

struct Touch {
  Collider* collider;
  Vec3 point;
  Vec3 normal;
  Vec3 dir;
  float length;
};

bool Finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

int FlagFor(Vec3 n) {
  if (n.y > kNormalSide) return CollisionBelow;
  if (n.y < -kNormalSide) return CollisionAbove;
  return CollisionSides;
}

// The capsule being moved: centre, half distance between cap centres, radius.
struct Capsule {
  Vec3 c;
  float half;
  float r;
  Vec3 p1() const { return c - Vec3(0, half, 0); }
  Vec3 p2() const { return c + Vec3(0, half, 0); }
};

struct Mover {
  const CharacterController* self;
  float skin;
  float cosLimit;
  std::vector<Touch>* touches;
  int flags = 0;

  bool Sweep(const Capsule& cap, Vec3 dir, float len, physics_detail::SweepHit& h) const {
    return physics_detail::SweepCapsule(cap.p1(), cap.p2(), cap.r, dir, len + skin, -1, self, false, h);
  }
  void Record(const physics_detail::SweepHit& h, Vec3 dir, float len) {
    flags |= FlagFor(h.normal);
    touches->push_back({h.collider, h.point, h.normal, dir, len});
  }

  // Straight along +y or -y; returns the distance moved and the hit normal.
  float Vertical(Capsule& cap, float amount, bool* hitOut = nullptr, Vec3* normalOut = nullptr) {
    if (hitOut) *hitOut = false;
    float len = std::fabs(amount);
    if (len <= 1e-6f) return 0.0f;
    Vec3 dir(0, amount > 0 ? 1.0f : -1.0f, 0);
    physics_detail::SweepHit h;
    float moved = len;
    if (Sweep(cap, dir, len, h)) {
      moved = std::clamp(h.distance - skin, 0.0f, len);
      Record(h, dir, len);
      if (hitOut) *hitOut = true;
      if (normalOut) *normalOut = h.normal;
    }
    cap.c += dir * moved;
    return moved;
  }

  // Sideways with sliding. Too-steep ground counts as a wall here, so sliding
  // never carries the capsule up it.
  void Slide(Capsule& cap, Vec3 move) {
    Vec3 remaining = move;
    std::vector<Vec3> planes;
    Vec3 intent = move;
    for (int i = 0; i < kSlideIterations; ++i) {
      float len = glm::length(remaining);
      if (len <= 1e-5f) break;
      Vec3 dir = remaining / len;
      physics_detail::SweepHit h;
      if (!Sweep(cap, dir, len, h)) {
        cap.c += remaining;
        break;
      }
      float d = std::clamp(h.distance - skin, 0.0f, len);
      cap.c += dir * d;
      Record(h, dir, len);
      remaining = dir * (len - d);
      Vec3 n = h.normal;
      if (n.y >= 0.0f && n.y < cosLimit) {
        Vec3 flat(n.x, 0.0f, n.z);
        float fl = glm::length(flat);
        if (fl > 1e-4f) n = flat / fl;
      }
      remaining -= n * glm::dot(remaining, n);
      for (const Vec3& p : planes) {
        if (glm::dot(remaining, p) >= -1e-6f) continue;
        // Pushed into an earlier plane: follow the crease between the two.
        Vec3 crease = glm::cross(p, n);
        float cl = glm::length(crease);
        if (cl < 1e-4f) {
          remaining = Vec3(0.0f);
        } else {
          crease /= cl;
          remaining = crease * glm::dot(remaining, crease);
        }
        break;
      }
      // Never turn back against the asked direction.
      if (glm::dot(remaining, intent) < 0.0f) remaining = Vec3(0.0f);
      planes.push_back(n);
      if (planes.size() >= 3) break;
    }
  }
};

}  // namespace

void CharacterController::SetRadius(float r) {
  radius_ = std::max(r, 0.0f);
  MarkShapeDirty();
}
void CharacterController::SetHeight(float h) {
  height_ = std::max(h, 0.0f);
  MarkShapeDirty();
}
void CharacterController::SetCenter(Vec3 c) {
  center_ = c;
  MarkShapeDirty();
}

void CharacterController::WorldSegment(Vec3& p1, Vec3& p2, float& worldRadius) const {
  const Transform& t = object().transform();
  Vec3 s = t.lossyScale();
  worldRadius = radius_ * std::max(std::fabs(s.x), std::fabs(s.z));
  float h = height_ * std::fabs(s.y);
  float half = std::max(h * 0.5f - worldRadius, 0.0f);
  Vec3 c = t.TransformPoint(center_);
  p1 = c - Vec3(0, half, 0);
  p2 = c + Vec3(0, half, 0);
}

namespace {
// The lists one Move works in. They are kept between moves, one set per depth
// of a Move made from inside a hit callback, so a steady frame's moves
// allocate nothing once the lists have grown.
struct MoveLists {
  std::vector<Touch> touches, unique;
  std::vector<physics_detail::Contact> contacts;
  std::vector<Ref<Collider>> refs;
  std::vector<Component*> comps;
};

class MoveListsLease {
public:
  MoveListsLease() : lease_(pool_) {
    lease_->touches.clear();
    lease_->unique.clear();
    lease_->contacts.clear();
  }
  ~MoveListsLease() {
    lease_->refs.clear();  // no life tokens held past the move
    lease_->comps.clear();
  }
  MoveLists& operator*() const { return *lease_; }

private:
  static inline NestedScratch<MoveLists> pool_;
  NestedScratch<MoveLists>::Lease lease_;
};
}  // namespace

int CharacterController::Move(Vec3 delta) {
  Transform& t = transform();
  float dt = Time::deltaTime();
  Vec3 start = t.position();
  if (!Finite(delta) || !Finite(start)) {
    if (!std::exchange(warnedBadMove_, true))
      Log::Warning("[Physics] " + object().Path() + ": CharacterController.Move with a non-finite delta or position ignored");
    return flags_;
  }
  if (!isActiveAndEnabled()) {
    // Switched off: no collision, the transform simply moves.
    t.SetPosition(start + delta);
    flags_ = CollisionNone;
    velocity_ = dt > 0.0f ? delta / dt : Vec3(0.0f);
    return flags_;
  }
  if (glm::length(delta) < minMoveDistance_) {
    flags_ = CollisionNone;
    velocity_ = Vec3(0.0f);
    return flags_;
  }

  Vec3 p1, p2;
  float r;
  WorldSegment(p1, p2, r);
  Capsule cap{(p1 + p2) * 0.5f, glm::length(p2 - p1) * 0.5f, r};
  Vec3 offset = cap.c - start;  // transform position to capsule centre

  MoveListsLease lease;
  MoveLists& lists = *lease;
  std::vector<Touch>& touches = lists.touches;
  Mover mv{this, std::max(skinWidth_, 0.001f),
           std::cos(glm::radians(std::clamp(slopeLimit_, 0.0f, 90.0f))), &touches};

  // Out of anything the capsule was put into (teleports, things that moved).
  std::vector<physics_detail::Contact>& contacts = lists.contacts;
  for (int i = 0; i < 4; ++i) {
    contacts.clear();
    physics_detail::CapsuleContacts(cap.p1(), cap.p2(), cap.r, -1, this, -1e-4f, contacts);
    const physics_detail::Contact* deepest = nullptr;
    for (const auto& c : contacts)
      if (!deepest || c.depth > deepest->depth) deepest = &c;
    if (!deepest) break;
    cap.c += deepest->normal * (deepest->depth + 1e-4f);
  }

  float startBottom = cap.c.y - cap.half - cap.r;
  Vec3 horiz(delta.x, 0.0f, delta.z);
  float up = std::max(delta.y, 0.0f), down = std::max(-delta.y, 0.0f);
  bool sideways = glm::length(horiz) > 1e-6f;
  float step = sideways && delta.y <= 1e-6f ? std::max(stepOffset_, 0.0f) : 0.0f;

  auto run = [&](float stepUp, Capsule& c, bool& steepLanding) {
    steepLanding = false;
    float rose = mv.Vertical(c, stepUp + up);
    float extra = std::max(rose - up, 0.0f);  // what the step added
    mv.Slide(c, horiz);
    bool hit = false;
    Vec3 n(0, 1, 0);
    size_t before = touches.size();
    mv.Vertical(c, -(extra + down), &hit, &n);
    if (stepUp > 0.0f && hit && touches.size() > before &&
        touches.back().point.y > startBottom + stepUp + mv.skin + 1e-3f) {
      // Landed on something higher than a step: the step climbed it.
      steepLanding = true;
    } else if (stepUp > 0.0f && hit && n.y < mv.cosLimit && touches.size() > before) {
      // The contact normal of a capsule on a ledge's edge is tilted though the
      // ledge is flat: judge the surface under the contact instead.
      const Touch& t = touches.back();
      Vec3 in(c.c.x - t.point.x, 0.0f, c.c.z - t.point.z);
      float il = glm::length(in);
      Vec3 nudge = il > 1e-5f ? in / il * 0.01f : Vec3(0.0f);
      float best = n.y;
      // Either side of an edge: the ledge's top lies one way or the other.
      for (float side : {1.0f, -1.0f})
        for (const RaycastHit& h : Physics::RaycastAll(t.point + nudge * side + Vec3(0, 0.05f, 0), Vec3(0, -1, 0), 0.1f))
          if (h.collider == t.collider) {
            best = std::max(best, h.normal.y);
            break;
          }
      steepLanding = best < mv.cosLimit;
    }
  };

  Capsule first = cap;
  bool steep = false;
  run(step, first, steep);
  if (steep) {
    touches.clear();
    mv.flags = 0;
    Capsule again = cap;
    run(0.0f, again, steep);
    cap = again;
  } else {
    cap = first;
  }

  uint64_t before = Transform::latestVersion();
  t.SetPosition(cap.c - offset);
  physics_detail::SyncMoved(this, before);
  flags_ = mv.flags;
  Vec3 moved = t.position() - start;
  velocity_ = dt > 0.0f ? moved / dt : Vec3(0.0f);

  // One contact callback per collider touched, with its first contact.
  std::vector<Touch>& unique = lists.unique;
  for (const Touch& tc : touches) {
    if (!tc.collider) continue;
    bool seen = false;
    for (const Touch& u : unique) seen = seen || u.collider == tc.collider;
    if (!seen) unique.push_back(tc);
  }
  if (!unique.empty()) {
    std::vector<Ref<Collider>>& refs = lists.refs;
    for (const Touch& u : unique) refs.emplace_back(u.collider);
    std::vector<Component*>& comps = lists.comps;
    for (const auto& c : object().components()) comps.push_back(c.get());
    for (size_t i = 0; i < unique.size(); ++i) {
      Collider* other = refs[i].get();
      if (!other) continue;
      ControllerHit hit;
      hit.collider = other;
      hit.other = &other->object();
      hit.point = unique[i].point;
      hit.normal = unique[i].normal;
      hit.moveDirection = unique[i].dir;
      hit.moveLength = unique[i].length;
      for (Component* c : comps) {
        if (!c->isActiveAndEnabled() || c->destroyRequested()) continue;
        Scene::Guard(c, "OnControllerHit", [&] { c->OnControllerHit(hit); });
      }
    }
  }
  return flags_;
}

}  // namespace eng
