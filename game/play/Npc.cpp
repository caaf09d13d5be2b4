#include "game/play/Npc.h"

#include "engine/core/random.h"
#include "engine/core/time.h"
#include "game/hud/Hud.h"

namespace tavro {

namespace {
// How fast the character turns towards its target facing, 1/s.
constexpr float kTurnRate = 5.0f;
// Head bone to the top of the head, m at model scale.
constexpr float kCrown = 0.11f;
// A customer closer than this horizontally (squared, m²) gives no direction to face.
constexpr float kMinFacingSqr = 0.01f;
}  // namespace

bool Npc::Talking() const { return eng::Time::time() < talkUntil; }

void Npc::Serve(eng::SceneObject* customer, float seconds) {
  lookAt = customer;
  talkUntil = eng::Time::time() + seconds;
  if (lines.empty()) return;
  const int pick = eng::Random::Range(0, static_cast<int>(lines.size()));
  if (Hud* hud = Hud::Get()) hud->Toast(lines[static_cast<size_t>(pick)], seconds);
}

void Npc::OnStart() {
  rest = transform().rotation();
  if (!animator) animator = object().GetComponentInChildren<eng::Animator>();
  StartRoutine(ScaleToHeight());
}

eng::Routine Npc::ScaleToHeight() {
  co_await eng::NextFrame{};
  co_await eng::NextFrame{};
  eng::Animator* a = animator.get();
  if (!a || !a->isHuman()) co_return;
  eng::Transform* head = a->GetBoneTransform(eng::HumanBone::Head);
  if (!head) co_return;
  eng::Transform& model = a->transform();
  const float headHeight = head->position().y - transform().position().y;
  const float height = headHeight + kCrown * model.lossyScale().y;
  if (!(height > 1e-3f)) co_return;  // a head at or below the feet says nothing about size
  model.SetLocalScale(model.localScale() * (targetHeight / height));
}

void Npc::OnUpdate() {
  const bool talking = Talking();
  if (eng::Animator* a = animator.get()) a->SetBool(TalkId, talking);

  eng::Quat target = rest;
  if (talking) {
    if (eng::SceneObject* customer = lookAt.get()) {
      eng::Vec3 offset = customer->transform().position() - transform().position();
      offset.y = 0.0f;
      if (offset.x * offset.x + offset.z * offset.z > kMinFacingSqr) target = eng::LookRotation(offset);
    }
  }
  const float k = 1.0f - eng::fm::Exp(-kTurnRate * eng::Time::deltaTime());
  transform().SetRotation(eng::Slerp(transform().rotation(), target, k));
}

}  // namespace tavro
