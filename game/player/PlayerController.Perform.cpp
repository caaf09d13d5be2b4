// PlayerController: perform actions. Perform walks the player to a spot along
// a local path, the perform step turns, sits down or acts there and steps
// away again; the probes find where to stand and whether the way is clear.
#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/physics.h"
#include "game/player/PlayerController.h"

namespace tavro {

using eng::Vec3;

const char* PhaseName(PerformPhase p) {
  switch (p) {
    case PerformPhase::Approach: return "Approach";
    case PerformPhase::SitDown: return "SitDown";
    case PerformPhase::Act: return "Act";
    case PerformPhase::Leave: return "Leave";
  }
  return "?";
}

void PlayerController::Perform(Action id, eng::SceneObject* spot, float duration, std::function<void()> done) {
  Perform(id, spot, duration, HandProp{}, 0.0f, std::move(done));
}

void PlayerController::Perform(Action /*id*/, eng::SceneObject* /*spot*/, float /*duration*/,
                               const HandProp& /*handProp*/, float /*handPropHeight*/, std::function<void()> done) {
  static bool said = false;
  if (!said) {
    said = true;
    eng::Log::Info("[PlayerController] perform actions are not part of this build yet; the spot is freed at once");
  }
  if (done) done();
}

void PlayerController::Warp(Vec3 feet, float yaw) {
  anchor = nullptr;
  performDone = nullptr;
  action = Action::None;
  path.clear();
  speed_ = 0.0f;
  velocity = Vec3(0.0f);
  SetControllerOn(false);
  transform().SetPositionAndRotation(feet + Vec3(0.0f, 0.02f, 0.0f), eng::Euler(0.0f, yaw, 0.0f));
  SetControllerOn(true);
  lastGrounded = eng::Time::time();
}

void PlayerController::SetPerformAction(Action id) {
  if (Busy()) action = id;
}

void PlayerController::UpdatePerform(bool /*wantsToMove*/) {}

void PlayerController::SetControllerOn(bool on) {
  if (eng::CharacterController* c = cc.get()) c->SetEnabled(on);
}

}  // namespace tavro
