// The player's vault over waist-high obstacles, the knock-down after a hard
// landing, and the contact callback of the character controller.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "game/hud/GameState.h"
#include "game/hud/Hud.h"
#include "game/kit/VectorText.h"
#include "game/player/PlayerController.h"

namespace tavro {

using eng::Vec3;

namespace {

using eng::kUp;

// The vault's probes and its arc.
constexpr float kMinVaultSpeedSqr = 0.5f;  // slower than about 0.71 m/s: a plain jump, (m/s)²
constexpr float kProbeHeight = 0.7f;       // the forward probe's height above the feet, m
constexpr float kProbeRadius = 0.2f;       // its radius, m
constexpr float kProbeReach = 0.9f;        // how far ahead it looks, m
constexpr float kTopInset = 0.08f;         // the top is read this far past the obstacle's face, m
constexpr float kTopFrom = 1.6f;           // the top probe starts this high above the feet, m
constexpr float kTopDepth = 1.7f;          // and reaches this far down, m
constexpr float kMinTop = 0.35f;           // lower obstacles are stepped or jumped, m
constexpr float kMaxTop = 1.35f;           // higher ones cannot be vaulted, m
constexpr float kLandAhead = 0.75f;        // the landing point past the obstacle's face, m
constexpr float kLandAbove = 0.15f;        // the landing point above the top, m
constexpr float kLandDepth = 2.0f;         // how far below the landing point the floor is looked for, m
constexpr float kPlatformDrop = 0.3f;      // the far side must fall at least this far below the top, m
constexpr float kPeakAbove = 0.35f;        // the arc's top above the obstacle's top, m
constexpr float kVaultTime = 0.45f;        // a whole vault, s
constexpr float kVaultExitSpeed = 2.5f;    // the run-on speed after a vault, m/s

// The knock-down.
constexpr float kHardDrop = 8.0f;          // a fall above this is the long one, m
constexpr int kFee = 10;                   // first aid after a fall, ₹
constexpr int kHardFee = 30;               // after the long one, ₹
constexpr float kFadeDown = 0.85f;         // how dark the screen goes
constexpr float kFadeOutTime = 0.25f;      // s
constexpr float kFadeInTime = 0.6f;        // s
constexpr float kDownTime = 0.4f;          // lying down after a fall, s
constexpr float kHardDownTime = 1.2f;      // after the long one, s
constexpr float kToastSeconds = 2.8f;      // how long the toast shows on a clearing screen, s

}  // namespace

std::string PlayerController::KnockToast(float drop, int cost) {
  if (drop <= kHardDrop) return "Ouch! Pair mud gaya.";
  char text[128];
  std::snprintf(text, sizeof text, "Dhadaam! %.0f metre se gire. Malham-patti \u20B9%d", static_cast<double>(drop),
                cost);
  return text;
}

// ---------------------------------------------------------------- vault

bool PlayerController::TryVault(Vec3 moving) {
  eng::CharacterController* ctrl = cc.get();
  if (!ctrl) return false;
  moving.y = 0.0f;
  if (moving.x * moving.x + moving.z * moving.z < kMinVaultSpeedSqr) return false;
  const Vec3 dir = eng::Normalized(moving);
  const float r = ctrl->radius();
  const float h = ctrl->height();
  const Vec3 p = transform().position();

  // Something ahead at waist height...
  eng::RaycastHit hit;
  if (!eng::Physics::SphereCast(p + kUp * kProbeHeight, kProbeRadius, dir, hit, kProbeReach, Mask::Solid))
    return false;
  const Vec3 front = hit.point;
  // ...with a top neither too low nor too high...
  const Vec3 topFrom(front.x + kTopInset * dir.x, p.y + kTopFrom, front.z + kTopInset * dir.z);
  if (!eng::Physics::Raycast(topFrom, -kUp, hit, kTopDepth, Mask::Solid)) return false;
  const float top = hit.point.y;
  if (top - p.y < kMinTop || top - p.y > kMaxTop) return false;
  // ...that falls away again beyond (a platform is climbed, not vaulted)...
  const Vec3 land(front.x + kLandAhead * dir.x, top + kLandAbove, front.z + kLandAhead * dir.z);
  if (eng::Physics::Raycast(land + kUp * 0.1f, -kUp, hit, kLandDepth, Mask::Solid) &&
      hit.point.y > top - kPlatformDrop)
    return false;
  // ...with room to land.
  if (eng::Physics::CheckCapsule(land + kUp * (r + 0.05f), land + kUp * (h - r), r, Mask::Solid)) return false;

  vault = Vault{.from = p, .to = land, .peak = top + kPeakAbove, .t = 0.0f};
  ctrl->SetEnabled(false);
  locomotion.TakeOff(vault->peak);
  transform().SetRotation(eng::LookRotation(dir, kUp));
  if (eng::Animator* a = animator.get()) a->SetBool(GroundedId, false);
  return true;
}

void PlayerController::EndVault() { vault.reset(); }

void PlayerController::UpdateVault() {
  const float dt = eng::Time::deltaTime();
  Vault& v = *vault;
  v.t += dt / kVaultTime;
  const float t = eng::Clamp01(v.t);
  const float y1 = v.from.y + (v.peak - v.from.y) * eng::Clamp01(eng::fm::Sin(t * 90.0f * eng::kDeg2Rad));
  const float y = y1 + std::min(t * t, 1.0f) * (v.to.y - y1);
  Vec3 p = v.from + (v.to - v.from) * t;
  p.y = y;
  transform().SetPosition(p);
  if (eng::Animator* a = animator.get()) {
    a->SetBool(GroundedId, false);
    a->SetFloat(SpeedId, 3.0f);
  }
  if (t >= 1.0f) {
    const Vec3 d = eng::Length(v.to - v.from) <= 1e-5f ? Vec3(0.0f) : eng::Normalized(v.to - v.from);
    vault.reset();
    if (eng::CharacterController* ctrl = cc.get()) ctrl->SetEnabled(true);
    locomotion.RunOn(Vec3(kVaultExitSpeed * d.x, 0.0f, kVaultExitSpeed * d.z));
  }
}

// ---------------------------------------------------------------- knock-down

eng::Routine PlayerController::Knocked(float drop) {
  // Down on the ground: no frame step, no speed, the sit-low pose.
  SetEnabled(false);
  // On the ground, too: with the frame step off nothing else says so, and
  // the animator would get up from the sit-low pose into the airborne one.
  locomotion.Still(eng::Time::time());
  // The shown action too: the frame step that landed still writes it to the
  // animator after this, and would stand the player straight back up.
  action = Action::SitLow;
  if (eng::Animator* a = animator.get()) {
    a->SetFloat(SpeedId, 0.0f);
    a->SetBool(GroundedId, true);
    a->SetInteger(ActionId, Id(Action::SitLow));
  }
  const bool hard = drop > kHardDrop;
  const int cost = hard ? kHardFee : kFee;
  const float downTime = hard ? kHardDownTime : kDownTime;
  Hud* hud = Hud::Get();
  if (hud) {
    // The toast's 2.8 s count from when the screen starts to clear again:
    // under the dim it could not be read.
    hud->Toast(KnockToast(drop, cost), kFadeOutTime + downTime + kToastSeconds);
    co_await hud->Fade(kFadeDown, kFadeOutTime);
  } else {
    co_await eng::WaitSeconds{kFadeOutTime};
  }
  // First aid costs what the wallet holds, at most the fee.
  const int32_t charge = std::min<int32_t>(cost, std::max<int32_t>(GameState::Money, 0));
  if (charge > 0) GameState::Spend(charge);
  co_await eng::WaitSeconds{downTime};
  action = Action::None;
  if (eng::Animator* a = animator.get()) a->SetInteger(ActionId, Id(Action::None));
  if ((hud = Hud::Get()))
    co_await hud->Fade(0.0f, kFadeInTime);
  else
    co_await eng::WaitSeconds{kFadeInTime};
  SetEnabled(true);
  locomotion.Still(eng::Time::time());
}

// ---------------------------------------------------------------- contacts

void PlayerController::OnControllerHit(const eng::ControllerHit& hit) {
  eng::SceneObject* other = hit.other;
  if (!other) return;
  if (logHits && eng::Time::frameCount() % 10 == 0) {
    eng::Log::Info("[Hit] " + other->name() + " layer " + std::to_string(other->layer()) + " normal " + VectorText(hit.normal) +
                   " parent " + (other->parent() ? other->parent()->name() : std::string()));
  }
  // Touching a blocker at foot level pushes the player away from it.
  if (!Busy() && other->layer() == Layer::Blocker && hit.collider) {
    const float r = cc ? cc->radius() : 0.0f;
    if (hit.point.y <= transform().position().y + r) PushOffFrom(hit.collider->bounds().center);
  }
}

}  // namespace tavro
