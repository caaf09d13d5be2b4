// Headless frames of the bazaar with the player's hands at work, beside the
// player standing idle: drinking chai (the drink pose, the cup's correction
// after animation and the held cup kept upright) and the hand pump's whole
// sequence (reach for the handle, cupped hands, the bend). CPU time per frame;
// run with --benchmark_repetitions=5 and read the median.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/core/args.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/platform/input.h"
#include "game/app/Scenes.h"
#include "game/play/HandPumpStation.h"
#include "game/play/Interactable.h"
#include "game/player/PlayerController.h"
#include "game/travel/AutoCapture.h"

namespace {

constexpr float kDt = 1.0f / 30.0f;

tavro::PlayerController* LoadBazaar() {
  static bool once = [] {
    eng::Log::SetEcho(false);
    eng::Args::Set(std::vector<std::string>{"hands_bench"});
    tavro::AutoCapture::switched = true;
    tavro::RegisterScenes();
    return true;
  }();
  (void)once;
  eng::Engine::SetMode(eng::RunMode::Headless);
  if (!eng::SceneManager::LoadNow("SirsautBazaar")) return nullptr;
  eng::Input::Reset();
  for (int i = 0; i < 15; ++i) eng::Engine::Step(kDt);  // the model scaled and settled
  return eng::SceneManager::Current().FindObjectOfType<tavro::PlayerController>();
}

tavro::Interactable* Spot(const std::string& name) {
  for (tavro::Interactable* it : eng::SceneManager::Current().FindObjectsOfType<tavro::Interactable>())
    if (it->object().name() == name) return it;
  return nullptr;
}

void BM_StandingIdle(benchmark::State& state) {
  if (!LoadBazaar()) {
    state.SkipWithError("SirsautBazaar is not registered");
    return;
  }
  for (auto _ : state) eng::Engine::Step(kDt);
}
BENCHMARK(BM_StandingIdle)->Unit(benchmark::kMillisecond)->Iterations(150);

// 150 frames of 5 s of chai, from the first frame of the act.
void BM_DrinkingChai(benchmark::State& state) {
  tavro::PlayerController* p = LoadBazaar();
  tavro::Interactable* sale = p ? Spot("ChaiCart") : nullptr;
  if (!sale) {
    state.SkipWithError("no bazaar or no chai cart");
    return;
  }
  p->Warp(sale->transform().position(), sale->object().transform().eulerAngles().y);
  p->Perform(tavro::Action::EatDrink, sale->AnchorOrSelf(), sale->duration, sale->handProp, sale->handPropHeight,
             nullptr);
  for (int i = 0; i < 300 && !p->Arrived(); ++i) eng::Engine::Step(kDt);
  for (auto _ : state) eng::Engine::Step(kDt);
  state.counters["held"] = p->hands.held ? 1.0 : 0.0;
}
BENCHMARK(BM_DrinkingChai)->Unit(benchmark::kMillisecond)->Iterations(150);

// 330 frames (11 s): the walk to the handle, 3 s of pumping, the walk round
// and most of the 6 s of drinking.
void BM_HandPumpSequence(benchmark::State& state) {
  tavro::PlayerController* p = LoadBazaar();
  auto* pump = p ? eng::SceneManager::Current().FindObjectOfType<tavro::HandPumpStation>() : nullptr;
  tavro::Interactable* spot = pump ? Spot("HandPumpUse") : nullptr;
  if (!spot) {
    state.SkipWithError("no bazaar or no hand pump");
    return;
  }
  p->Warp(spot->transform().position(), spot->object().transform().eulerAngles().y);
  pump->Use(p, spot);
  for (auto _ : state) eng::Engine::Step(kDt);
  state.counters["drinking"] = pump->stage() == tavro::HandPumpStation::Stage::Drinking ? 1.0 : 0.0;
}
BENCHMARK(BM_HandPumpSequence)->Unit(benchmark::kMillisecond)->Iterations(330);

}  // namespace
