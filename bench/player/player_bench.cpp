// Frames of the bazaar street with the player walking east (W held) and the
// follow camera behind: CPU time per frame headless (run with
// --benchmark_repetitions=5 and read the median), and the whole frame drawn
// offscreen at 1280 x 720 (wall-clock time, the GPU's work included; 20 frames,
// since a software GL driver takes seconds per frame).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/core/args.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/platform/input.h"
#include "engine/render/render.h"
#include "engine/render/stats.h"
#include "game/travel/AutoCapture.h"
#include "game/player/PlayerController.h"
#include "game/app/Scenes.h"

namespace {

constexpr float kDt = 1.0f / 30.0f;

// Loads the bazaar with the player walking; false when the scene is missing.
bool StartWalking() {
  static bool once = [] {
    eng::Log::SetEcho(false);
    eng::Args::Set(std::vector<std::string>{"player_bench"});
    tavro::AutoCapture::switched = true;
    tavro::RegisterScenes();
    return true;
  }();
  (void)once;
  if (!eng::SceneManager::LoadNow("SirsautBazaar")) return false;
  eng::Input::Reset();
  eng::Input::SetKey(eng::Key::W, true);
  for (int i = 0; i < 30; ++i) eng::Engine::Step(kDt);  // model scaled, up to walking speed
  return true;
}

void Report(benchmark::State& state) {
  auto* p = eng::SceneManager::Current().FindObjectOfType<tavro::PlayerController>();
  state.counters["playerSpeed"] = p ? p->Speed() : 0.0;
}

// 600 frames are 20 s of walking: about 32 m down the street.
void BM_BazaarWalkHeadless(benchmark::State& state) {
  eng::Engine::SetMode(eng::RunMode::Headless);
  if (!StartWalking()) {
    state.SkipWithError("SirsautBazaar is not registered");
    return;
  }
  for (auto _ : state) eng::Engine::Step(kDt);
  Report(state);
  eng::Input::Reset();
}
BENCHMARK(BM_BazaarWalkHeadless)->Unit(benchmark::kMillisecond)->Iterations(600);

// Offscreen frames at 1280 x 720 after the walk's warm-up: the whole frame
// stepped (`step` true) or only redrawn from the same view.
void Offscreen(benchmark::State& state, bool step) {
  eng::RenderConfig config;
  config.mode = eng::RunMode::Offscreen;
  config.width = 1280;
  config.height = 720;
  eng::Engine::SetMode(eng::RunMode::Offscreen);
  if (!eng::Render::Install(config)) {
    state.SkipWithError("no GL context for offscreen drawing");
    eng::Engine::SetMode(eng::RunMode::Headless);
    return;
  }
  if (!StartWalking()) {
    state.SkipWithError("SirsautBazaar is not registered");
  } else {
    for (auto _ : state) {
      if (step) eng::Engine::Step(kDt);
      else eng::Render::DrawFrame();
      eng::Render::Finish();
    }
    Report(state);
    const eng::RenderStats& s = eng::RenderStats::lastFrame();
    state.counters["drawCalls"] = s.drawCalls;
    state.counters["triangles"] = static_cast<double>(s.triangles);
  }
  eng::Input::Reset();
  eng::SceneManager::Current().Clear();
  eng::Render::Shutdown();
  eng::Engine::SetMode(eng::RunMode::Headless);
}
void BM_BazaarWalkOffscreen1280x720(benchmark::State& state) { Offscreen(state, true); }
BENCHMARK(BM_BazaarWalkOffscreen1280x720)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_BazaarRedrawOffscreen1280x720(benchmark::State& state) { Offscreen(state, false); }
BENCHMARK(BM_BazaarRedrawOffscreen1280x720)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
