#include "game/play/Ladder.h"

#include "engine/core/log.h"
#include "engine/core/math.h"
#include "game/kit/Action.h"
#include "game/hud/Hud.h"
#include "game/play/Interactable.h"
#include "game/player/PlayerController.h"

namespace tavro {

namespace {
constexpr float kStandFor = 5.0f;    // the stand at the ladder's foot, longer than the fades need, s
constexpr float kFade = 0.35f;       // each fade, s
constexpr float kBlackHold = 0.25f;  // the screen stays black this long around the move, s
}  // namespace

void Ladder::Use(PlayerController* player, Interactable* it) {
  if (!player || !it) return;
  it->occupied = true;
  StartRoutine(Climb(player, it));
}

eng::Routine Ladder::Climb(eng::Ref<PlayerController> player, eng::Ref<Interactable> it) {
  auto free = [&] {
    if (Interactable* spot = it.get()) spot->occupied = false;
    stage_ = Stage::Idle;
  };

  // 1-3. Walk to the spot and stand there; a failed approach frees it.
  stage_ = Stage::Approach;
  player->Perform(Action::None, it->AnchorOrSelf(), kStandFor, nullptr);
  while (player && player->Busy() && !player->Arrived()) co_await eng::NextFrame{};
  if (!player || !player->Busy()) {
    free();
    co_return;
  }

  // 4-6. Black out, move, hold, fade back in.
  stage_ = Stage::FadeOut;
  Hud* hud = Hud::Get();
  if (hud) co_await hud->Fade(1.0f, kFade);
  stage_ = Stage::Warp;
  if (eng::SceneObject* target = to.get()) {
    if (PlayerController* p = player.get()) {
      const eng::Vec3 fwd = target->transform().forward();
      p->Warp(target->transform().position(), eng::YawOf(fwd));
    }
  } else {
    eng::Log::Warning("[Interact] ladder '" + object().name() + "' has no target; the climber stays");
  }
  co_await eng::WaitSeconds{kBlackHold};
  stage_ = Stage::FadeIn;
  if ((hud = Hud::Get())) co_await hud->Fade(0.0f, kFade);

  // 7.
  free();
}

}  // namespace tavro
