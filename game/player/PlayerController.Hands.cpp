// PlayerController: the hands in the animator's IK pass (reach, bend, drinking)
// and props held in the hand; with IKRelay and KeepUpright.
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "game/player/PlayerController.h"

namespace tavro {

using eng::Vec3;

namespace {
constexpr Vec3 kUp(0.0f, 1.0f, 0.0f);
}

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
  // No hand, foot or look targets yet: the animated pose stands as it is.
}

void PlayerController::AttachHandProp(const HandProp& /*prop*/, float /*height*/) {
  drinkWeight = 0.0f;
  drinkTime = 0.0f;
  static bool said = false;
  if (!said) {
    said = true;
    eng::Log::Info("[PlayerController] props in the hand are not part of this build yet; the action plays empty-handed");
  }
}

}  // namespace tavro
