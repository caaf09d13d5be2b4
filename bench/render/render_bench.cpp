// 30,000 boxes over 60 materials drawn offscreen at 1280 x 720, merged by
// static batching or drawn one by one. Reports draw calls, batches, triangles
// and the median frame time (counters ms_median, drawCalls, ...).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render.h"
#include "engine/render/render_settings.h"
#include "engine/render/shapes.h"
#include "engine/render/static_batching.h"
#include "engine/render/stats.h"

namespace {
using namespace eng;

constexpr int kBoxes = 30000;
constexpr int kMaterials = 60;

// Runs as the scene's build function, inside SceneManager::LoadNow. Only the boxes hang under the
// root "Static"; the sun and camera are created outside it, so they are not part of what is handed
// to batching.
void BuildCity(bool batch) {
  RenderSettings::Reset();
  SceneObject* sun = SceneObject::Create("Sun");
  sun->transform().SetEulerAngles(Vec3(50, 45, 0));
  Light* l = sun->AddComponent<Light>();
  l->type = LightType::Directional;
  l->shadows = true;
  std::vector<MaterialPtr> mats;
  // Over i = 0 to 59 red climbs from 0.3 to 0.89 while green falls from 0.8 to 0.21, so no two
  // materials share a colour and every channel stays within 0 to 1.
  for (int i = 0; i < kMaterials; ++i)
    mats.push_back(Material::Create("m" + std::to_string(i),
                                    Color(0.3f + 0.01f * i, 0.8f - 0.01f * i, 0.5f + 0.005f * (i % 7), 1)));
  SceneObject* root = SceneObject::Create("Static");
  // A 200 x 150 grid of boxes, 2 m apart: 400 m by 300 m of "village".
  for (int i = 0; i < kBoxes; ++i) {
    int gx = i % 200, gz = i / 200;
    SceneObject* o = SceneObject::Create("Box", root);
    // Height and centre grow together to keep each base at y = 0 for a unit cube centred on its
    // origin: i % 5 = 4 gives a height of 3.4 and a centre at 1.7.
    o->transform().SetPosition(Vec3(gx * 2.0f - 200.0f, 0.5f + (i % 5) * 0.3f, gz * 2.0f - 20.0f));
    o->transform().SetLocalScale(Vec3(1.2f, 1.0f + (i % 5) * 0.6f, 1.2f));
    o->AddComponent<MeshFilter>(Shapes::Cube());
    // 7 and 60 share no factor, so any 60 boxes in a row use all 60 materials, and each material
    // ends up on 500 boxes scattered over the grid.
    o->AddComponent<MeshRenderer>(mats[(i * 7) % kMaterials]);
  }
  // Must follow the loop, since it works on the children root has by now.
  if (batch) StaticBatching::Combine(root);
  SceneObject* cam = SceneObject::Create("Camera");
  cam->transform().SetPosition(Vec3(0, 12, -40));
  cam->transform().LookAt(Vec3(0, 0, 60));
  Camera* c = cam->AddComponent<Camera>();
  // The farthest box centres lie about 376 m from the camera, so the far plane cuts none off.
  c->farClipPlane = 600;
}

void DrawCity(benchmark::State& state, bool batch, int msaa) {
  Log::SetEcho(false);
  Engine::SetMode(RunMode::Offscreen);
  RenderConfig cfg;
  cfg.mode = RunMode::Offscreen;
  cfg.width = 1280;
  cfg.height = 720;
  cfg.msaaSamples = msaa;
  if (!Render::Install(cfg)) {
    state.SkipWithError("no GL context");
    return;
  }
  SceneManager::Reset();
  SceneManager::Register("City", [batch](Scene&) { BuildCity(batch); });
  SceneManager::LoadNow("City");
  Engine::Step(1.0f / 30.0f);  // uploads
  // The library reports a mean over the iterations, so each frame's time is kept here for the
  // median: of 15 sorted times, index 7.
  std::vector<double> ms;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    Engine::Step(1.0f / 30.0f);
    Render::Finish();  // the frame's drawing is queued; wait for it before stopping the clock
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  const RenderStats& s = RenderStats::lastFrame();
  state.counters["ms_median"] = ms.empty() ? 0.0 : ms[ms.size() / 2];
  state.counters["drawCalls"] = s.drawCalls;
  state.counters["batches"] = s.batches;
  state.counters["triangles"] = static_cast<double>(s.triangles);
  state.counters["culled"] = s.culled;
  SceneManager::Current().Clear();
  Render::Shutdown();
}

// Arguments: StaticBatching::chunkSize in metres, multisample count.
void BM_Boxes30k_Batched(benchmark::State& state) {
  // The chunk size is a shared static that has to be set before DrawCity builds the scene.
  // DrawCity also returns normally when there is no GL context, so the old value is put back
  // either way.
  const float keep = StaticBatching::chunkSize;
  StaticBatching::chunkSize = static_cast<float>(state.range(0));
  DrawCity(state, true, static_cast<int>(state.range(1)));
  StaticBatching::chunkSize = keep;
}
// Argument: multisample count.
void BM_Boxes30k_Unbatched(benchmark::State& state) { DrawCity(state, false, static_cast<int>(state.range(0))); }
BENCHMARK(BM_Boxes30k_Batched)
    ->Args({48, 4})->Args({96, 4})->Args({160, 4})->Args({160, 1})
    ->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_Boxes30k_Unbatched)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
