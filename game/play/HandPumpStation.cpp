#include "game/play/HandPumpStation.h"

#include <algorithm>
#include <memory>

#include "engine/core/math.h"
#include "engine/core/time.h"
#include "game/kit/Action.h"
#include "game/hud/Hud.h"
#include "game/play/Interactable.h"
#include "game/player/PlayerController.h"

namespace tavro {

namespace {

constexpr float kPumpSlack = 0.2f;       // the pumping stand outlasts the strokes by this much, s
constexpr float kHandleEase = 2.0f;      // rate at which a let-go handle swings back up, 1/s
constexpr float kCupRise = 0.9f;         // the cupped hands rise to the spout over this long, s
constexpr float kCupAway = 5.6f;         // drinking time by which the hands have come away, s
constexpr float kCupAwayFor = 0.8f;      // how long the hands take to come away, s
constexpr float kBobRate = 2.2f;         // rate of the hands' bob under the stream, rad/s
constexpr float kBob = 0.06f;            // height of that bob, m
constexpr float kCupHalfGap = 0.055f;    // each cupped hand's offset from the stream's plane, m
constexpr float kWalkSide = -1.0f;       // camera side while walking round to the spout
constexpr float kDrinkSide = -2.5f;      // camera side while drinking
constexpr float kNormalSide = 1.0f;      // the camera's usual side

using eng::Smoothstep;

}  // namespace

void HandPumpStation::SetWater(bool on) {
  if (eng::SceneObject* w = water.get())
    if (w->activeSelf() != on) w->SetActive(on);
  if (eng::AudioSource* s = waterSound.get()) {
    if (on) {
      if (!s->isPlaying()) s->Play();
    } else {
      s->Stop();
    }
  }
}

void HandPumpStation::Apply() {
  if (eng::SceneObject* p = handlePivot.get()) p->transform().SetLocalRotation(eng::Euler(0.0f, 0.0f, angle));
}

void HandPumpStation::OnStart() {
  angle = upAngle;
  Apply();
}

void HandPumpStation::EaseHandleUp(float dt) {
  angle += (upAngle - angle) * eng::Clamp01(kHandleEase * dt);
  Apply();
}

void HandPumpStation::Use(PlayerController* player, Interactable* it) {
  if (!player || !it) return;
  it->occupied = true;
  StartRoutine(Run(player, it));
}

eng::Routine HandPumpStation::Run(eng::Ref<PlayerController> player, eng::Ref<Interactable> it) {
  // The completions outlive neither the run nor the player, but the player
  // holds them: they share this small state rather than the routine's frame.
  struct Shared {
    bool walkingRound = false;  // the pumping has ended and the walk to the spout was asked for
    bool done = false;          // the drink at the spout has ended
  };
  const auto shared = std::make_shared<Shared>();
  const float total = static_cast<float>(strokes) * StrokeTime;
  eng::SceneObject* const self = &object();
  const eng::Ref<eng::SceneObject> drinkAt(drinkAnchor ? drinkAnchor.get() : self);
  eng::Ref<eng::SceneObject> cupRightMark, cupLeftMark;

  auto water_running = [&] {
    if (eng::SceneObject* w = water.get()) return w->activeSelf();
    eng::AudioSource* s = waterSound.get();
    return s && s->isPlaying();
  };
  auto free_spot = [&] {
    if (Interactable* spot = it.get()) spot->occupied = false;
    stage_ = Stage::Idle;
  };
  // Everything the run handed to the player is taken back; the spot is freed.
  auto clean_up = [&] {
    if (PlayerController* p = player.get()) {
      p->reach.bendExtra = 0.0f;
      p->reach.cupWeight = 0.0f;
      p->reach.cupLeft = nullptr;
      p->reach.cupRight = nullptr;
      p->reach.right = nullptr;
      p->reach.left = nullptr;
      p->reach.weight = 0.0f;
      p->cameraSide = kNormalSide;
    }
    if (eng::SceneObject* m = cupRightMark.get()) m->Destroy();
    if (eng::SceneObject* m = cupLeftMark.get()) m->Destroy();
    SetWater(false);
    free_spot();
  };
  // The player went away from the sequence (gone, or moved elsewhere without
  // finishing, e.g. warped through a scene link).
  auto lost = [&] { return !player || !player->Busy(); };

  // 1. Stand at the handle; when that stand ends, walk round and drink.
  auto start_drinking = [shared, player, drinkAt] {
    shared->walkingRound = true;
    PlayerController* p = player.get();
    if (!p) return;
    p->cameraSide = kWalkSide;
    p->Perform(Action::DrinkAtSpout, drinkAt.get(), DrinkTime, [shared] { shared->done = true; });
  };
  stage_ = Stage::ToHandle;
  player->Perform(Action::None, pumpAnchor ? pumpAnchor.get() : self, total + kPumpSlack, start_drinking);

  // 2. Until the player stands at the handle; a failed approach frees the pump.
  while (!lost() && !player->Arrived()) co_await eng::NextFrame{};
  if (lost()) {
    free_spot();
    co_return;
  }

  // 3-5. Pump. (When the handle could not be reached, the player is already
  // on the way to the spout and there is nothing to pump.)
  if (!shared->walkingRound) {
    stage_ = Stage::Pumping;
    player->reach.right = grip;
    player->reach.left = gripLeft;
    float s = 0.0f;
    while (s < total) {
      s += eng::Time::deltaTime();
      player->reach.weight = eng::Clamp01(4.0f * s) * eng::Clamp01(4.0f * (total - s) + 1e-4f);
      const float swing = eng::Clamp01((eng::fm::Cos(2.0f * eng::kPi * s / StrokeTime) + 1.0f) / 2.0f);
      angle = downAngle + swing * (upAngle - downAngle);
      Apply();
      if (s > WaterFrom) SetWater(true);
      co_await eng::NextFrame{};
      if (!player) {
        clean_up();
        co_return;
      }
    }
    player->reach.right = nullptr;
    player->reach.left = nullptr;
    player->reach.weight = 0.0f;
  }

  // 6. Until the stand at the handle has ended.
  stage_ = Stage::Releasing;
  while (!shared->walkingRound) {
    if (lost()) {
      clean_up();
      co_return;
    }
    EaseHandleUp(eng::Time::deltaTime());
    co_await eng::NextFrame{};
  }

  // 7. Walking round to the spout.
  stage_ = Stage::ToSpout;
  while (!shared->done && !(player && player->Arrived())) {
    if (lost()) {
      clean_up();
      co_return;
    }
    EaseHandleUp(eng::Time::deltaTime());
    co_await eng::NextFrame{};
  }
  // The spout could not be reached: the drink's completion ran without a
  // drink, and the player's can't-reach toast stands.
  if (!(player && player->Arrived())) {
    clean_up();
    co_return;
  }

  // 8-10. Drink from cupped hands under the stream.
  stage_ = Stage::Drinking;
  if (water && !water->activeSelf()) SetWater(true);
  eng::SceneObject* cupR = eng::SceneObject::Create("CupRight", self);
  eng::SceneObject* cupL = eng::SceneObject::Create("CupLeft", self);
  cupRightMark = cupR;
  cupLeftMark = cupL;
  if (PlayerController* p = player.get()) {
    p->reach.cupRight = cupR;
    p->reach.cupLeft = cupL;
    p->cameraSide = kDrinkSide;
    p->reach.cupRoll = cupRoll;
  }
  float d = 0.0f;
  while (!shared->done) {
    if (lost()) break;
    const float dt = eng::Time::deltaTime();
    d += dt;
    EaseHandleUp(dt);
    const float w = Smoothstep(eng::Clamp01(d / kCupRise)) * Smoothstep(eng::Clamp01((kCupAway - d) / kCupAwayFor));
    player->reach.cupWeight = w;
    player->reach.bendExtra = w * bend;
    const float bob = std::max(0.0f, eng::fm::Sin(kBobRate * d)) * kBob;
    cupR->transform().SetLocalPosition({cupX, cupY + bob, kCupHalfGap});
    cupL->transform().SetLocalPosition({cupX, cupY + bob, -kCupHalfGap});
    if (d > WaterStopsAt && water_running()) SetWater(false);
    co_await eng::NextFrame{};
  }

  // 11.
  const bool finished = shared->done;
  clean_up();
  if (finished)
    if (Hud* hud = Hud::Get()) hud->Toast(DoneToast, 2.8f);
}

}  // namespace tavro
