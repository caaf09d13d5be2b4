// What the map costs in the village, offscreen at 960 x 540: whole stepped
// frames with the map system running (a minimap picture drawn over three frames)
// against the same frames with it switched off; each iteration is three frames
// and the "frame" counter gives seconds per frame. Also one minimap picture
// (512 x 512, its parts in turn) and one opening of the full map (a 1400 x 1400 draw) on their own.
// Wall-clock time, the GPU's work included; a software GL driver takes a good
// part of a second per frame, so the iteration counts are small.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/core/args.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/platform/input.h"
#include "engine/render/camera.h"
#include "engine/render/render.h"
#include "engine/render/stats.h"
#include "game/app/Scenes.h"
#include "game/map/MapSystem.h"
#include "game/travel/AutoCapture.h"

namespace {

constexpr float kDt = 1.0f / 30.0f;

// Runs `body(map)` on the village drawn offscreen; false (and the benchmark
// skipped) without a GL context or the scene.
template <class Body>
void InVillage(benchmark::State& state, Body body) {
  static bool once = [] {
    eng::Log::SetEcho(false);
    eng::Args::Set(std::vector<std::string>{"map_bench"});
    tavro::AutoCapture::switched = true;
    tavro::RegisterScenes();
    return true;
  }();
  (void)once;
  eng::RenderConfig config;
  config.mode = eng::RunMode::Offscreen;
  config.width = 960;
  config.height = 540;
  eng::Engine::SetMode(eng::RunMode::Offscreen);
  if (!eng::Render::Install(config)) {
    state.SkipWithError("no GL context for offscreen drawing");
    eng::Engine::SetMode(eng::RunMode::Headless);
    return;
  }
  tavro::MapSystem* map = nullptr;
  if (eng::SceneManager::LoadNow("Kirnauli")) {
    for (int i = 0; i < 6; ++i) eng::Engine::Step(kDt);  // started, model scaled, first minimap drawn
    map = eng::SceneManager::Current().FindObjectOfType<tavro::MapSystem>();
  }
  if (!map) state.SkipWithError("Kirnauli or its map is missing");
  else body(*map);
  eng::SceneManager::Current().Clear();
  eng::Render::Shutdown();
  eng::Engine::SetMode(eng::RunMode::Headless);
}

void ThreeFrames(benchmark::State& state, tavro::MapSystem& map, bool withMap) {
  map.SetEnabled(withMap);
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) eng::Engine::Step(kDt);
    eng::Render::Finish();
  }
  state.counters["frame"] = benchmark::Counter(3, benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
  state.counters["drawCalls"] = eng::RenderStats::lastFrame().drawCalls;
}

void BM_VillageFramesWithMap(benchmark::State& state) {
  InVillage(state, [&](tavro::MapSystem& m) { ThreeFrames(state, m, true); });
}
BENCHMARK(BM_VillageFramesWithMap)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

void BM_VillageFramesWithoutMap(benchmark::State& state) {
  InVillage(state, [&](tavro::MapSystem& m) { ThreeFrames(state, m, false); });
}
BENCHMARK(BM_VillageFramesWithoutMap)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

void BM_MinimapDraw(benchmark::State& state) {
  InVillage(state, [&](tavro::MapSystem& m) {
    int draws = 0;
    for (auto _ : state) {
      const int before = eng::RenderStats::current().drawCalls;
      m.mini->drawParts = tavro::MapSystem::MiniParts;
      for (int k = 0; k < m.mini->drawParts; ++k) {
        m.mini->drawPart = k;
        m.mini->Render();
      }
      eng::Render::Finish();
      draws = eng::RenderStats::current().drawCalls - before;
    }
    state.counters["drawCalls"] = draws;
  });
}
BENCHMARK(BM_MinimapDraw)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_FullMapOpening(benchmark::State& state) {
  InVillage(state, [&](tavro::MapSystem& m) {
    for (auto _ : state) {
      m.Toggle();  // opens: draws the full map once
      eng::Render::Finish();
      state.PauseTiming();
      m.Toggle();
      state.ResumeTiming();
    }
  });
}
BENCHMARK(BM_FullMapOpening)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
