// The interactor's focus choice in the real bazaar, standing where the most
// usable spots lie within reach (the busiest spot of the street), facing the
// crowd: the per-frame cost of scoring every spot of the scene and testing the
// line of sight of the winners. Run with --benchmark_repetitions=5 and read
// the median.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/core/args.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/physics/character_controller.h"
#include "game/app/Scenes.h"
#include "game/play/Interactable.h"
#include "game/play/PlayerInteractor.h"
#include "game/player/PlayerController.h"
#include "game/travel/AutoCapture.h"

namespace {

constexpr float kDt = 1.0f / 30.0f;
constexpr float kCrowd = 2.0f;  // spots within this of a point count towards how busy it is, m

struct Busiest {
  eng::Vec3 at{0.0f};
  eng::Vec3 towards{0.0f};  // the centre of the crowd
  int spots = 0;
};

// The spot of the street with the most other spots within kCrowd.
Busiest FindBusiest(const std::vector<tavro::Interactable*>& all) {
  Busiest best;
  for (tavro::Interactable* a : all) {
    const eng::Vec3 pa = a->transform().position();
    eng::Vec3 sum(0.0f);
    int n = 0;
    for (tavro::Interactable* b : all) {
      const eng::Vec3 pb = b->transform().position();
      if (eng::Length(pb - pa) <= kCrowd) {
        sum += pb;
        ++n;
      }
    }
    if (n > best.spots) best = {pa, sum / static_cast<float>(n), n};
  }
  return best;
}

void BM_FocusChoiceAtTheBusiestBazaarSpot(benchmark::State& state) {
  eng::Log::SetEcho(false);
  eng::Engine::SetMode(eng::RunMode::Headless);
  eng::Args::Set(std::vector<std::string>{"interactor_bench"});
  tavro::AutoCapture::switched = true;
  tavro::RegisterScenes();
  if (!eng::SceneManager::LoadNow("SirsautBazaar")) {
    state.SkipWithError("SirsautBazaar is not registered");
    return;
  }
  eng::Engine::Step(kDt);
  eng::Scene& scene = eng::SceneManager::Current();
  auto* interactor = scene.FindObjectOfType<tavro::PlayerInteractor>();
  std::vector<tavro::Interactable*> spots = scene.FindObjectsOfType<tavro::Interactable>();
  if (!interactor || spots.empty()) {
    state.SkipWithError("no interactor or no spots");
    return;
  }
  // Stand 1 m back from the crowd's centre, facing it.
  const Busiest b = FindBusiest(spots);
  eng::Vec3 back = b.at - b.towards;
  back.y = 0.0f;
  if (eng::Length(back) < 0.01f) back = eng::Vec3(0.0f, 0.0f, -1.0f);
  const eng::Vec3 feet = b.towards + glm::normalize(back) * 1.0f;
  eng::SceneObject& player = interactor->object();
  if (auto* cc = player.GetComponent<eng::CharacterController>()) cc->SetEnabled(false);
  player.transform().SetPositionAndRotation(eng::Vec3(feet.x, b.at.y, feet.z),
                                            eng::LookRotation(eng::Vec3(-back.x, 0.0f, -back.z)));
  eng::Engine::Step(kDt);  // the spot list is filled

  int offered = 0;
  for (auto _ : state) {
    tavro::Interactable* focus = interactor->ChooseFocus();
    benchmark::DoNotOptimize(focus);
    offered += focus != nullptr;
  }
  state.counters["spots"] = static_cast<double>(spots.size());
  state.counters["within2m"] = b.spots;
  state.counters["offered"] = offered == static_cast<int>(state.iterations()) ? 1 : 0;
  eng::SceneManager::Reset();
}
BENCHMARK(BM_FocusChoiceAtTheBusiestBazaarSpot)->Unit(benchmark::kMicrosecond);

// The interactor's whole frame in the village (16,000 objects, about 100
// spots) on a frame that also refreshes its list of spots, which it does every
// 2 s: the worst frame it has.
void BM_InteractorFrameWithSpotRefreshInTheVillage(benchmark::State& state) {
  eng::Log::SetEcho(false);
  eng::Engine::SetMode(eng::RunMode::Headless);
  eng::Args::Set(std::vector<std::string>{"interactor_bench"});
  tavro::AutoCapture::switched = true;
  tavro::RegisterScenes();
  if (!eng::SceneManager::LoadNow("Kirnauli")) {
    state.SkipWithError("Kirnauli is not registered");
    return;
  }
  eng::Engine::Step(kDt);
  auto* interactor = eng::SceneManager::Current().FindObjectOfType<tavro::PlayerInteractor>();
  if (!interactor) {
    state.SkipWithError("no interactor");
    return;
  }
  for (auto _ : state) {
    interactor->rescanAt = 0.0f;  // due now
    interactor->OnUpdate();
  }
  state.counters["spots"] = interactor->all ? static_cast<double>(interactor->all->size()) : 0.0;
  eng::SceneManager::Reset();
}
BENCHMARK(BM_InteractorFrameWithSpotRefreshInTheVillage)->Unit(benchmark::kMicrosecond);

}  // namespace

