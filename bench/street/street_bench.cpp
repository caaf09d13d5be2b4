// The bazaar street as its scene builds it: build time headless (run with
// --benchmark_repetitions=5 and read the median), the counts of what it made,
// and the draw calls of one offscreen frame after static batching.
#include <benchmark/benchmark.h>

#include <set>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/physics/collider.h"
#include "engine/render/render.h"
#include "engine/render/stats.h"
#include "game/MeshKit.h"
#include "game/Scenes.h"

namespace {

void Prepare() {
  static bool once = [] {
    eng::Log::SetEcho(false);
    tavro::RegisterScenes();
    return true;
  }();
  (void)once;
}

// Objects, distinct meshes and colliders of the loaded scene.
void Count(benchmark::State& state) {
  const eng::Scene& scene = eng::SceneManager::Current();
  std::set<const eng::Mesh*> meshes;
  int colliders = 0;
  for (eng::SceneObject* o : scene.AllObjects()) {
    if (auto* f = o->GetComponent<eng::MeshFilter>(); f && f->mesh) meshes.insert(f->mesh.get());
    colliders += static_cast<int>(o->GetComponents<eng::Collider>().size());
  }
  state.counters["objects"] = static_cast<double>(scene.objectCount());
  state.counters["meshes"] = static_cast<double>(meshes.size());
  state.counters["colliders"] = colliders;
  state.counters["boxMeshes"] = static_cast<double>(tavro::MeshKit::BoxCount());
}

void BM_BuildStreetHeadless(benchmark::State& state) {
  Prepare();
  eng::Engine::SetMode(eng::RunMode::Headless);
  for (auto _ : state) {
    if (!eng::SceneManager::LoadNow("SirsautBazaar")) {
      state.SkipWithError("no SirsautBazaar scene");
      return;
    }
  }
  Count(state);
}
BENCHMARK(BM_BuildStreetHeadless)->Unit(benchmark::kMillisecond)->Iterations(3);

// One frame of the street drawn offscreen from the scene's camera.
void BM_DrawStreetOffscreen(benchmark::State& state) {
  Prepare();
  eng::RenderConfig config;
  config.mode = eng::RunMode::Offscreen;
  config.width = 960;
  config.height = 540;
  eng::Engine::SetMode(eng::RunMode::Offscreen);
  if (!eng::Render::Install(config)) {
    state.SkipWithError("no GL context for offscreen drawing");
    return;
  }
  eng::SceneManager::LoadNow("SirsautBazaar");
  eng::Engine::Step(1.0f / 30.0f);
  for (auto _ : state) eng::Render::DrawFrame();
  const eng::RenderStats& s = eng::RenderStats::lastFrame();
  state.counters["drawCalls"] = s.drawCalls;
  state.counters["batches"] = s.batches;
  state.counters["triangles"] = static_cast<double>(s.triangles);
  state.counters["shadowCasters"] = s.shadowCasters;
  eng::Render::Shutdown();
  eng::Engine::SetMode(eng::RunMode::Headless);
}
BENCHMARK(BM_DrawStreetOffscreen)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
