// The player's hands in the animator's IK pass: reaching for targets (the pump
// handle), cupped hands at a spout, the forward bend with planted feet, the
// held prop raised to the mouth, and the after-animation loop that steers the
// prop itself (not the hand bone) onto where it should be.
#include <algorithm>

#include "engine/anim/animator.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "game/kit/PropSet.h"
#include "game/player/PlayerController.h"

namespace tavro {

using eng::AvatarIKGoal;
using eng::AvatarIKHint;
using eng::HumanBone;
using eng::Vec3;

namespace {

using eng::kUp;
constexpr Vec3 kWorldForward(0.0f, 0.0f, 1.0f);

// The bend: its share at the hips, and how the rest spreads over the spine.
constexpr float kHipShare = 0.55f;
constexpr float kSpineShare = 0.45f;
constexpr float kBendRef = 70.0f;        // the bend at which the hips move by the amounts below, degrees
constexpr float kHipsBack = 0.16f;       // m at kBendRef
constexpr float kHipsDown = 0.07f;       // m at kBendRef
struct SpinePart {
  HumanBone bone;
  float share;
};
constexpr SpinePart kSpine[] = {{HumanBone::Spine, 0.4f}, {HumanBone::Chest, 0.35f}, {HumanBone::UpperChest, 0.25f}};

// The drink pose.
constexpr float kRaiseTime = 0.8f;        // chest to mouth, s
constexpr float kBlendRate = 4.0f;        // the pose blends in at this rate, 1/s
constexpr float kTiltFrom = 0.7f;         // the head starts to tip back, s
constexpr float kTiltTime = 0.6f;         // and takes this long, s
constexpr float kSeatedHandLift = 0.06f;  // seated hands rest on the thighs, not in them, m

// The cup correction.
constexpr float kCorrectionGain = 0.35f;
constexpr float kMaxCorrection = 0.5f;    // m

using eng::Smoothstep;

// Horizontal part of v, normalised; zero when too short to have a direction.
Vec3 FlatDirection(Vec3 v) {
  v.y = 0.0f;
  return eng::Length(v) <= 1e-5f ? Vec3(0.0f) : eng::Normalized(v);
}

}  // namespace

void IKRelay::OnIKPass(int /*layer*/) {
  if (PlayerController* p = player.get()) p->ApplyHandIK();
}

void KeepUpright::OnAfterAnimation() {
  eng::Transform& t = transform();
  Vec3 g = t.forward();
  g.y = 0.0f;
  if (g.x * g.x + g.z * g.z < 1e-4f) g = Vec3(0.0f, 0.0f, 1.0f);
  t.SetRotation(eng::Slerp(t.rotation(), eng::LookRotation(eng::Normalized(g), kUp), 0.5f));
}

void PlayerController::ApplyHandIK() {
  eng::Animator* a = animator.get();
  if (!a || !a->isHuman()) return;

  ApplyBend();

  // Cupped hands under a spout win over everything else.
  eng::SceneObject* cupR = reach.cupRight.get();
  eng::SceneObject* cupL = reach.cupLeft.get();
  if (cupR && cupL && reach.cupWeight > 0.0f) {
    const Vec3 fwd = transform().forward();
    const struct {
      AvatarIKGoal goal;
      eng::SceneObject* marker;
      float sign;
    } hands[] = {{AvatarIKGoal::RightHand, cupR, 1.0f}, {AvatarIKGoal::LeftHand, cupL, -1.0f}};
    for (const auto& h : hands) {
      a->SetIKPositionWeight(h.goal, reach.cupWeight);
      a->SetIKPosition(h.goal, h.marker->transform().position());
      a->SetIKRotationWeight(h.goal, reach.cupWeight);
      a->SetIKRotation(h.goal, eng::AngleAxis(h.sign * reach.cupRoll, fwd) * a->GetIKRotation(h.goal));
    }
    a->SetLookAtWeight(0.0f);
    return;
  }

  // Reaching.
  eng::SceneObject* right = reach.right.get();
  a->SetIKPositionWeight(AvatarIKGoal::RightHand, right ? reach.weight : 0.0f);
  a->SetIKRotationWeight(AvatarIKGoal::RightHand, 0.0f);
  if (right) {
    a->SetIKPosition(AvatarIKGoal::RightHand, right->transform().position());
    a->SetIKRotation(AvatarIKGoal::RightHand, right->transform().rotation());
  }
  a->SetIKHintPositionWeight(AvatarIKHint::LeftElbow, 0.0f);
  a->SetLookAtWeight(0.0f);
  eng::SceneObject* left = reach.left.get();
  a->SetIKPositionWeight(AvatarIKGoal::LeftHand, left ? reach.weight : 0.0f);
  a->SetIKRotationWeight(AvatarIKGoal::LeftHand, 0.0f);

  if (left) {
    Vec3 p = left->transform().position();
    if (hands.held) {
      // A held prop's bottom is steered onto the target.
      hands.cupGoal = p;
      hands.cupGoalIsRim = false;
      hands.cupGoalActive = true;
      p += hands.cupCorrection;
    }
    a->SetIKPosition(AvatarIKGoal::LeftHand, p);
  } else if (hands.held && action == Action::EatDrink) {
    DrinkIK();
  } else if (action == Action::Sit && Arrived() && !right) {
    for (AvatarIKGoal g : {AvatarIKGoal::LeftHand, AvatarIKGoal::RightHand}) {
      a->SetIKPositionWeight(g, 1.0f);
      a->SetIKPosition(g, a->GetIKPosition(g) + kUp * kSeatedHandLift);
    }
  }
}

void PlayerController::ApplyBend() {
  if (reach.bendExtra <= 0.01f) return;
  eng::Animator* a = animator.get();
  if (!a) return;
  const Vec3 f = FlatDirection(transform().forward());
  const Vec3 axis = glm::cross(kUp, f);  // the player's right

  const Vec3 leftFoot = a->GetIKPosition(AvatarIKGoal::LeftFoot);
  const Vec3 rightFoot = a->GetIKPosition(AvatarIKGoal::RightFoot);
  const eng::Quat leftFootRot = a->GetIKRotation(AvatarIKGoal::LeftFoot);
  const eng::Quat rightFootRot = a->GetIKRotation(AvatarIKGoal::RightFoot);

  a->SetBodyRotation(eng::AngleAxis(kHipShare * reach.bendExtra, axis) * a->bodyRotation());
  const float t = reach.bendExtra / kBendRef;
  a->SetBodyPosition(a->bodyPosition() + f * (-kHipsBack * t) + kUp * (-kHipsDown * t));

  const struct {
    AvatarIKGoal goal;
    Vec3 pos;
    eng::Quat rot;
  } feet[] = {{AvatarIKGoal::LeftFoot, leftFoot, leftFootRot}, {AvatarIKGoal::RightFoot, rightFoot, rightFootRot}};
  for (const auto& foot : feet) {
    a->SetIKPositionWeight(foot.goal, 1.0f);
    a->SetIKRotationWeight(foot.goal, 1.0f);
    a->SetIKPosition(foot.goal, foot.pos);
    a->SetIKRotation(foot.goal, foot.rot);
  }

  for (const SpinePart& part : kSpine) {
    eng::Transform* bone = a->GetBoneTransform(part.bone);
    if (!bone || !bone->parent()) continue;
    const eng::Quat world = eng::AngleAxis(kSpineShare * reach.bendExtra * part.share, axis) * bone->rotation();
    bone->SetLocalRotation(eng::Inverse(bone->parent()->rotation()) * world);
  }
}

void PlayerController::DrinkIK() {
  eng::Animator* a = animator.get();
  if (!a) return;
  eng::Transform* headBone = a->GetBoneTransform(HumanBone::Head);
  if (!headBone) return;
  const Vec3 f = FlatDirection(transform().forward());
  const Vec3 s = glm::cross(kUp, f);
  const Vec3 p = transform().position();
  const Vec3 head = headBone->position();

  const Vec3 rest = p + kUp * 1.15f + f * 0.3f - s * 0.05f;  // in front of the chest
  const Vec3 mouth = head + f * 0.13f + kUp * 0.03f;
  const float k = Smoothstep(eng::Clamp01(hands.drinkTime / kRaiseTime));
  hands.cupGoal = rest + (mouth - rest) * k;
  hands.cupGoalIsRim = true;
  hands.cupGoalActive = true;

  hands.drinkWeight = eng::MoveTowards(hands.drinkWeight, 1.0f, kBlendRate * eng::Time::deltaTime());
  a->SetIKHintPositionWeight(AvatarIKHint::LeftElbow, hands.drinkWeight);
  a->SetIKHintPosition(AvatarIKHint::LeftElbow, p + kUp * 1.15f + f * 0.05f - s * 0.4f);  // elbow out to the side
  a->SetIKPositionWeight(AvatarIKGoal::LeftHand, hands.drinkWeight);
  a->SetIKPosition(AvatarIKGoal::LeftHand, hands.cupGoal + hands.cupCorrection);

  // The head tips back as the cup reaches the lips.
  const float w = Smoothstep(eng::Clamp01((hands.drinkTime - kTiltFrom) / kTiltTime));
  a->SetLookAtWeight(w, 0.25f * w, 0.8f * w, 0.0f, 0.6f);
  a->SetLookAtPosition(head + f + kUp * 1.1f);
}

void PlayerController::OnAfterAnimation() { CorrectHeldProp(); }

void PlayerController::CorrectHeldProp() {
  eng::SceneObject* prop = hands.held.get();
  if (!prop || !hands.cupGoalActive) {
    hands.cupGoalActive = false;
    hands.cupCorrection = Vec3(0.0f);
    return;
  }
  hands.cupGoalActive = false;  // a goal lasts one frame
  const Vec3 f = FlatDirection(transform().forward());
  const eng::Bounds b = PropSet::Bounds(prop);
  const Vec3 reference = hands.cupGoalIsRim ? b.center + Vec3(0.0f, b.extents.y, 0.0f) - f * b.extents.z
                                      : b.center - Vec3(0.0f, b.extents.y, 0.0f);
  hands.cupCorrection += (hands.cupGoal - reference) * kCorrectionGain;
  const float len2 = glm::dot(hands.cupCorrection, hands.cupCorrection);
  if (len2 > kMaxCorrection * kMaxCorrection) hands.cupCorrection *= kMaxCorrection / eng::fm::Sqrt(len2);
}

void PlayerController::AttachHandProp(const HandProp& prop, float height) {
  hands.drinkWeight = 0.0f;
  hands.drinkTime = 0.0f;
  hands.cupCorrection = Vec3(0.0f);
  eng::Animator* a = animator.get();
  if (!prop || !a || !a->isHuman()) return;
  eng::Transform* hand = a->GetBoneTransform(HumanBone::LeftHand);
  if (!hand) return;
  eng::SceneObject* copy = prop.Place(&hand->object(), Vec3(0.0f), 0.0f, height);
  if (!copy) return;
  hands.held = copy;
  copy->SetActive(true);
  // In the palm, a little past the root of the fingers.
  const Vec3 h = hand->position();
  eng::Transform* finger = a->GetBoneTransform(HumanBone::LeftMiddleProximal);
  const Vec3 d = finger ? finger->position() - h : hand->up() * 0.08f;
  eng::Transform& t = copy->transform();
  t.SetPosition(h + d * 1.15f - kUp * 0.035f);
  t.SetRotation(eng::LookRotation(FlatDirection(hand->forward()) + kWorldForward * 0.001f, kUp));
  copy->AddComponent<KeepUpright>();
}

void PlayerController::DropHeld() {
  if (eng::SceneObject* h = hands.held.get()) h->Destroy();
  hands.held = nullptr;
}

void PlayerController::CountDrink(bool drinking, float dt) { hands.drinkTime = drinking ? hands.drinkTime + dt : 0.0f; }

void PlayerController::EndDrink() {
  DropHeld();
  hands.drinkWeight = 0.0f;
}

}  // namespace tavro
