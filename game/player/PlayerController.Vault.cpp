// PlayerController: the vault over waist-high obstacles, the knock-down after
// a hard landing, and the contact callback (contact log, push-off from blockers).
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/collider.h"
#include "game/player/PlayerController.h"

namespace tavro {

using eng::Vec3;

void PlayerController::OnControllerHit(const eng::ControllerHit& hit) {
  eng::SceneObject* other = hit.other;
  if (!other) return;
  if (logHits && eng::Time::frameCount() % 10 == 0) {
    char normal[96];
    // Rounded first, so a tiny negative component reads "0.00", not "-0.00".
    auto r2 = [](float v) { return std::round(static_cast<double>(v) * 100.0) / 100.0 + 0.0; };
    std::snprintf(normal, sizeof normal, "(%.2f, %.2f, %.2f)", r2(hit.normal.x), r2(hit.normal.y), r2(hit.normal.z));
    eng::Log::Info("[Hit] " + other->name() + " layer " + std::to_string(other->layer()) + " normal " + normal +
                   " parent " + (other->parent() ? other->parent()->name() : std::string()));
  }
  // Touching a blocker at foot level pushes the player away from it.
  if (!Busy() && other->layer() == Layer::Blocker && hit.collider) {
    const float r = cc ? cc->radius() : 0.0f;
    if (hit.point.y <= transform().position().y + r) PushOffFrom(hit.collider->bounds().center);
  }
}

bool PlayerController::TryVault(Vec3 /*moving*/) {
  // Vaulting over waist-high obstacles is not part of this build yet: a jump
  // on the ground is always a plain jump.
  return false;
}

void PlayerController::UpdateVault() {
  const float dt = eng::Time::deltaTime();
  vaultT += dt / 0.45f;
  const float t = eng::Clamp01(vaultT);
  const float y1 = vaultFrom.y + (vaultPeak - vaultFrom.y) * eng::Clamp01(eng::fm::Sin(t * 90.0f * eng::kDeg2Rad));
  const float y = y1 + std::min(t * t, 1.0f) * (vaultTo.y - y1);
  Vec3 p = vaultFrom + (vaultTo - vaultFrom) * t;
  p.y = y;
  transform().SetPosition(p);
  if (eng::Animator* a = animator.get()) {
    a->SetBool(GroundedId, false);
    a->SetFloat(SpeedId, 3.0f);
  }
  if (t >= 1.0f) {
    vaultT = -1.0f;
    if (cc) cc->SetEnabled(true);
    const Vec3 d = eng::Length(vaultTo - vaultFrom) <= 1e-5f ? Vec3(0.0f) : eng::Normalized(vaultTo - vaultFrom);
    velocity = Vec3(2.5f * d.x, 0.0f, 2.5f * d.z);
  }
}

eng::Routine PlayerController::Knocked(float drop) {
  // Down on the ground: no frame step, no speed, the sit-low pose.
  SetEnabled(false);
  speed_ = 0.0f;
  velocity = Vec3(0.0f);
  if (eng::Animator* a = animator.get()) {
    a->SetFloat(SpeedId, 0.0f);
    a->SetInteger(ActionId, Id(Action::SitLow));
  }
  const bool hard = drop > 8.0f;
  // The first-aid toast, the fades and the fee come with the HUD and the
  // wallet; until then the knock-down keeps its timing.
  co_await eng::WaitSeconds{0.25f};
  co_await eng::WaitSeconds{hard ? 1.2f : 0.4f};
  if (eng::Animator* a = animator.get()) a->SetInteger(ActionId, Id(Action::None));
  co_await eng::WaitSeconds{0.6f};
  SetEnabled(true);
  lastGrounded = eng::Time::time();
}

}  // namespace tavro
