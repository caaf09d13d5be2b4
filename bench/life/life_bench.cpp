// The life of the streets, headless: one frame of the people and animals of
// a scene (steering, the animators stepped near the camera and less often
// far, the animals posed, their calls' dice) from a few camera places, with
// the crowd's bone matrices as the frame planning computes them; the crowd's
// drawn figures swapping as the camera turns; and a whole headless frame of
// the scene for comparison.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/support/scene_bench.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "engine/anim/animator.h"
#include "game/app/Scenes.h"
#include "game/life/Figures.h"
#include "game/life/StreetLife.h"

namespace {

struct Place {
  const char* scene;
  eng::Vec3 eye;  // the camera, m
};
const Place kPlaces[] = {
    {"SirsautBazaar", {-88.0f, 1.7f, 0.0f}},   // the player's arrival
    {"SirsautBazaar", {-14.0f, 1.7f, -1.0f}},  // the middle of the street
    {"Kirnauli", {14.5f, 1.7f, 160.5f}},       // the chai stall
    {"Kirnauli", {26.5f, 1.7f, 5.0f}},         // the village's arrival on the highway
};

// The scene's street life a second after the load; null (the benchmark ended
// with the reason) where the scene could not be loaded as the game does.
tavro::StreetLife* Load(benchmark::State& state, const Place& p) {
  tavro::bench::Prepare();
  eng::Engine::SetMode(eng::RunMode::Headless);
  if (!tavro::bench::LoadScene(state, p.scene)) return nullptr;
  for (int i = 0; i < 30; ++i) eng::Engine::Step(1.0f / 30.0f);  // a second: everyone started and moving
  if (eng::Camera* cam = eng::Camera::main()) cam->transform().SetPosition(p.eye);
  return eng::SceneManager::Current().FindObjectOfType<tavro::StreetLife>();
}

void BM_LifeFrame(benchmark::State& state) {
  const Place& p = kPlaces[state.range(0)];
  tavro::StreetLife* life = Load(state, p);
  if (state.error_occurred()) return;
  if (!life) {
    state.SkipWithError("no life in the scene");
    return;
  }
  std::vector<eng::Mat4> bones;
  for (auto _ : state) {
    eng::Time::BeginFrame(1.0f / 30.0f, eng::Time::realtime() + 1.0 / 30.0);
    life->OnUpdate();
    if (life->crowd()) life->crowd()->ComputeSkinMatrices(bones);
    benchmark::DoNotOptimize(bones.data());
  }
  state.SetLabel(std::string(p.scene) + " at " + std::to_string(static_cast<int>(p.eye.x)) + "," +
                 std::to_string(static_cast<int>(p.eye.z)));
  state.counters["people"] = life->people();
  state.counters["figures"] = static_cast<double>(life->agents().size());
  state.counters["bones"] = static_cast<double>(bones.size());
  state.counters["triangles"] = life->crowd() ? static_cast<double>(life->crowd()->sharedMesh->triangleCount()) : 0.0;
  state.counters["cellsTested"] = static_cast<double>(life->walkable().tested());
}
BENCHMARK(BM_LifeFrame)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The rickshaw's rider near the camera: his animator evaluated, then posed
// on the saddle, grips and pedals, the cranks a little further round each time.
void BM_RickshawRider(benchmark::State& state) {
  tavro::StreetLife* life = Load(state, kPlaces[1]);
  const tavro::StreetLife::Agent* cart = nullptr;
  if (life)
    for (const auto& a : life->agents())
      if (a.vehicle && a.animator) cart = &a;
  if (state.error_occurred()) return;
  if (!cart) {
    state.SkipWithError("no rickshaw rider in the scene");
    return;
  }
  float crank = 0.0f;
  for (auto _ : state) {
    crank = eng::fm::Fmod(crank + 7.0f, 360.0f);
    cart->cart.cranks->transform().SetLocalRotation(eng::Euler(crank, 0.0f, 0.0f));
    cart->animator->Evaluate(1.0f / 30.0f);
    tavro::PoseRider(cart->cart, &cart->animator->object());
  }
}
BENCHMARK(BM_RickshawRider)->Unit(benchmark::kMicrosecond);

// The camera in the middle of the bazaar turning to look the other way along
// the street each time: the figures seen swap, and the crowd's triangle list
// is written anew.
void BM_CrowdTurnsRound(benchmark::State& state) {
  tavro::StreetLife* life = Load(state, kPlaces[1]);
  eng::Camera* cam = eng::Camera::main();
  if (state.error_occurred()) return;
  if (!life || !life->crowd() || !cam) {
    state.SkipWithError("no crowd or camera in the scene");
    return;
  }
  float yaw = 90.0f;
  for (auto _ : state) {
    yaw = -yaw;
    cam->transform().SetPositionAndRotation(eng::Vec3(0.0f, 1.7f, 1.6f), eng::Euler(5.0f, yaw, 0.0f));
    life->ShowSeen();
    benchmark::DoNotOptimize(life->crowd()->sharedMesh->indices.data());
  }
  state.counters["triangles"] = static_cast<double>(life->crowd()->sharedMesh->triangleCount());
}
BENCHMARK(BM_CrowdTurnsRound)->Unit(benchmark::kMicrosecond);

// A whole headless frame (every component, animation, physics sync) of the
// scene with its life, for scale.
void BM_WholeHeadlessFrame(benchmark::State& state) {
  Load(state, kPlaces[state.range(0)]);
  if (state.error_occurred()) return;
  for (auto _ : state) eng::Engine::Step(1.0f / 30.0f);
  state.SetLabel(kPlaces[state.range(0)].scene);
}
BENCHMARK(BM_WholeHeadlessFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
