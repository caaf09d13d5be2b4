#pragma once
// Shared steps of the scene benchmarks: build a registered scene headless and
// count what it made, or draw one frame of it offscreen and report the
// renderer's figures. Run with --benchmark_repetitions=5 and read the medians.
#include <benchmark/benchmark.h>

#include <set>
#include <string>
#include <vector>

#include "bench/support/load_check.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/physics/collider.h"
#include "engine/render/render.h"
#include "engine/render/stats.h"
#include "game/kit/MeshKit.h"
#include "game/app/Scenes.h"

namespace tavro::bench {

inline void Prepare() {
  static bool once = [] {
    eng::Log::SetEcho(false);
    tavro::RegisterScenes();
    return true;
  }();
  (void)once;
}

// Loads `scene`; a load that is not registered, or that logged an error (a
// binary copied away from its assets builds the scene without them, in a
// millisecond), ends the benchmark with the reason instead of a figure.
inline bool LoadScene(benchmark::State& state, const std::string& scene) {
  eng::Log::Clear();
  if (!eng::SceneManager::LoadNow(scene)) {
    state.SkipWithError("scene not registered");
    return false;
  }
  if (const std::vector<std::string> complaints = LoadComplaints(); !complaints.empty()) {
    // The first complaint, which usually says why (a later error is often its echo).
    static std::string why;  // kept: the benchmark library holds on to the text
    why = "the load of " + scene + " logged: " + complaints.front();
    state.SkipWithError(why.c_str());
    return false;
  }
  return true;
}

// Objects, distinct meshes and colliders of the loaded scene.
inline void CountScene(benchmark::State& state) {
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

// Each iteration loads (and so builds) `scene` headless.
inline void BuildHeadless(benchmark::State& state, const std::string& scene) {
  Prepare();
  eng::Engine::SetMode(eng::RunMode::Headless);
  for (auto _ : state)
    if (!LoadScene(state, scene)) return;
  CountScene(state);
}

// Each iteration redraws one frame of `scene` from its camera, offscreen.
inline void DrawOffscreen(benchmark::State& state, const std::string& scene, int width, int height) {
  Prepare();
  eng::RenderConfig config;
  config.mode = eng::RunMode::Offscreen;
  config.width = width;
  config.height = height;
  eng::Engine::SetMode(eng::RunMode::Offscreen);
  if (!eng::Render::Install(config)) {
    state.SkipWithError("no GL context for offscreen drawing");
    eng::Engine::SetMode(eng::RunMode::Headless);
    return;
  }
  if (!LoadScene(state, scene)) {
    eng::Render::Shutdown();
    eng::Engine::SetMode(eng::RunMode::Headless);
    return;
  }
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

}  // namespace tavro::bench
