// Planning one camera's frame, headless, with the plan kept between frames as
// the renderer keeps it: the CPU time of a plan and the heap allocations it
// made once the plan's lists have grown (there should be none), at the
// village's fixed viewpoints and the bazaar's start, middle and end. Then
// whole frames of each scene drawn offscreen (BM_Frame): the heap allocations
// a frame's drawing makes once warmed up (the minimap's part and the frame's
// passes and overlay; there should be none) and those of the whole frame, the
// game's update included; also with the player beside the first thing to
// use (BM_Frame/SCENE/besideUse), a spot the start does not show.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/heap_count.h"
#include "bench/support/scene_bench.h"
#include "bench/support/view_driver.h"
#include "bench/village/village_viewpoints.h"
#include "engine/render/internal.h"
#include "game/map/MapSystem.h"
#include "game/play/Interactable.h"
#include "game/player/PlayerController.h"

namespace {

const tavro::bench::View kBazaar[] = {
    {"start", {-88.0f, 1.7f, 0.0f}, 90.0f, 3.0f},
    {"middle", {-14.0f, 1.7f, -1.0f}, 90.0f, 3.0f},
    {"end", {52.0f, 1.7f, 1.0f}, -90.0f, 3.0f},
};

void Plan(benchmark::State& state, const std::string& scene, const tavro::bench::View& v) {
  static std::string loaded;
  tavro::bench::Prepare();
  eng::Engine::SetMode(eng::RunMode::Headless);
  if (loaded != scene) {
    eng::Random::Reset(1);
    eng::SceneManager::LoadNow(scene);
    eng::Engine::Step(1.0f / 30.0f);
    eng::render_internal::MaintainBatches();
    loaded = scene;
  }
  eng::Camera* cam = eng::Camera::main();
  if (!cam) {
    state.SkipWithError("no camera");
    return;
  }
  cam->transform().SetPositionAndRotation(v.eye, eng::Euler(v.pitch, v.yaw, 0.0f));
  eng::render_internal::CameraPlan plan;
  for (int i = 0; i < 3; ++i) eng::render_internal::PlanCamera(*cam, 2048, plan);  // the lists grown
  long long plans = 0;
  const long long before = tavro::bench::heapAllocations.load();
  for (auto _ : state) {
    eng::render_internal::PlanCamera(*cam, 2048, plan);
    benchmark::DoNotOptimize(plan.opaque.data());
    ++plans;
  }
  state.counters["draws"] = static_cast<double>(plan.opaque.size() + plan.transparent.size() + plan.casters.size());
  state.counters["allocsPerPlan"] = plans ? static_cast<double>(tavro::bench::heapAllocations.load() - before) / static_cast<double>(plans) : 0.0;
}


// Where the measured frames are played: where the scene starts, or with the
// player put beside the first thing there is to use (the prompt shown, the
// camera at a spot the fixed start does not see).
enum class Spot { Start, BesideUse };

void Frame(benchmark::State& state, const std::string& scene, Spot spot) {
  tavro::bench::Prepare();
  if (!tavro::bench::OpenOffscreen(480, 270)) {
    state.SkipWithError("no GL context for offscreen drawing");
    eng::Engine::SetMode(eng::RunMode::Headless);
    return;
  }
  eng::Random::Reset(1);
  eng::SceneManager::LoadNow(scene);
  if (spot == Spot::BesideUse) {
    eng::Engine::Step(1.0f / 30.0f);
    auto* use = eng::SceneManager::Current().FindObjectOfType<tavro::Interactable>();
    auto* player = eng::SceneManager::Current().FindObjectOfType<tavro::PlayerController>();
    if (!use || !player) {
      state.SkipWithError("no player or nothing to use in this scene");
      eng::Render::Shutdown();
      eng::Engine::SetMode(eng::RunMode::Headless);
      return;
    }
    player->transform().SetPosition(use->transform().position() + eng::Vec3(0.6f, 0.2f, 0.0f));
  }
  for (int i = 0; i < 60; ++i) eng::Engine::Step(1.0f / 30.0f);  // started, the minimap drawn a few times
  auto* map = eng::SceneManager::Current().FindObjectOfType<tavro::MapSystem>();
  eng::Camera* mini = map ? map->mini.get() : nullptr;
  long long frames = 0, drawing = 0, whole = 0;
  for (auto _ : state) {
    // The drawing alone, as a frame does it: the minimap's next part, then the frame.
    long long before = tavro::bench::heapAllocations.load();
    if (mini) {
      mini->drawPart = static_cast<int>(frames % tavro::MapSystem::MiniParts);
      mini->Render();
    }
    eng::Render::DrawFrame();
    drawing += tavro::bench::heapAllocations.load() - before;
    // A whole frame of the game.
    before = tavro::bench::heapAllocations.load();
    eng::Engine::Step(1.0f / 30.0f);
    whole += tavro::bench::heapAllocations.load() - before;
    ++frames;
  }
  state.counters["drawingAllocsPerFrame"] = frames ? static_cast<double>(drawing) / static_cast<double>(frames) : 0.0;
  state.counters["frameAllocsPerFrame"] = frames ? static_cast<double>(whole) / static_cast<double>(frames) : 0.0;
  eng::Render::Shutdown();
  eng::Engine::SetMode(eng::RunMode::Headless);
}

[[maybe_unused]] const bool registered = [] {
  for (const auto& v : tavro::bench::kVillageViews)
    benchmark::RegisterBenchmark((std::string("BM_Plan/Kirnauli/") + v.name).c_str(),
                                 [&v](benchmark::State& s) { Plan(s, "Kirnauli", v); })
        ->Unit(benchmark::kMicrosecond);
  for (const auto& v : kBazaar)
    benchmark::RegisterBenchmark((std::string("BM_Plan/SirsautBazaar/") + v.name).c_str(),
                                 [&v](benchmark::State& s) { Plan(s, "SirsautBazaar", v); })
        ->Unit(benchmark::kMicrosecond);
  for (const char* scene : {"SirsautBazaar", "Kirnauli", "Gallery"}) {
    benchmark::RegisterBenchmark((std::string("BM_Frame/") + scene).c_str(),
                                 [scene](benchmark::State& s) { Frame(s, scene, Spot::Start); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(90);
    benchmark::RegisterBenchmark((std::string("BM_Frame/") + scene + "/besideUse").c_str(),
                                 [scene](benchmark::State& s) { Frame(s, scene, Spot::BesideUse); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(90);
  }
  return true;
}();

}  // namespace
