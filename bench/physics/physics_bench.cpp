// Queries and controller moves against a field of 10,000 static colliders
// (half boxes, half capsules) over a flat ground, the way a built village
// looks to the physics world. Run with --benchmark_repetitions=5 and read the
// medians.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"

namespace eng {
namespace {

constexpr int kColliders = 10000;
constexpr float kField = 400.0f;  // side of the square field, m

// Builds the field into a fresh scene (a fixed seed: every run sees the same).
void BuildField() {
  SceneManager::Reset();
  SceneManager::Register("Field", [](Scene&) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> pos(-kField * 0.5f, kField * 0.5f), unit(0.0f, 1.0f);
    SceneObject* root = SceneObject::Create("Field");
    SceneObject* ground = SceneObject::Create("Ground", root);
    ground->transform().SetLocalPosition(Vec3(0, -0.5f, 0));
    ground->AddComponent<BoxCollider>(Vec3(0.0f), Vec3(kField + 20, 1, kField + 20));
    for (int i = 0; i < kColliders; ++i) {
      SceneObject* o = SceneObject::Create("Thing", root);
      float h = 0.5f + 3.0f * unit(rng);
      o->transform().SetLocalPosition(Vec3(pos(rng), h * 0.5f, pos(rng)));
      o->transform().SetLocalEulerAngles(Vec3(0, 360.0f * unit(rng), 0));
      if (i % 2 == 0) {
        o->AddComponent<BoxCollider>(Vec3(0.0f), Vec3(0.3f + 2.0f * unit(rng), h, 0.3f + 2.0f * unit(rng)));
      } else {
        auto* c = o->AddComponent<CapsuleCollider>();
        c->SetRadius(0.1f + 0.4f * unit(rng));
        c->SetHeight(h);
      }
    }
  });
  SceneManager::LoadNow("Field");
  Physics::SyncTransforms();
}

struct Setup {
  Setup() {
    Log::SetEcho(false);
    Engine::SetMode(RunMode::Headless);
    BuildField();
  }
};

void EnsureField() { static Setup once; }

// Creating the 10,000 colliders and building their world shapes.
void BM_BuildField(benchmark::State& state) {
  Log::SetEcho(false);
  for (auto _ : state) {
    BuildField();
    benchmark::DoNotOptimize(Physics::colliderCount());
  }
  state.SetItemsProcessed(state.iterations() * kColliders);
}

std::vector<Vec3> Points(int n, float y, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(-kField * 0.5f, kField * 0.5f);
  std::vector<Vec3> out;
  for (int i = 0; i < n; ++i) out.push_back(Vec3(pos(rng), y, pos(rng)));
  return out;
}

// Horizontal rays 20 m long at knee height (line-of-sight style) and 10 m
// rays straight down (floor probes), alternating.
void BM_Raycast(benchmark::State& state) {
  EnsureField();
  auto origins = Points(4096, 0.6f, 7);
  size_t i = 0, hits = 0;
  RaycastHit hit;
  for (auto _ : state) {
    const Vec3& o = origins[i++ & 4095];
    bool h = (i & 1) ? Physics::Raycast(o, Vec3(0.6f, 0, 0.8f), hit, 20.0f, -69)
                     : Physics::Raycast(o + Vec3(0, 5, 0), Vec3(0, -1, 0), hit, 10.0f, -69);
    hits += h;
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations());
  state.counters["hit_ratio"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

// Player-sized capsule sweeps 3 m long (clearance and vault probes).
void BM_CapsuleCast(benchmark::State& state) {
  EnsureField();
  auto origins = Points(4096, 0.0f, 11);
  size_t i = 0, hits = 0;
  RaycastHit hit;
  for (auto _ : state) {
    const Vec3& o = origins[i++ & 4095];
    hits += Physics::CapsuleCast(o + Vec3(0, 0.65f, 0), o + Vec3(0, 1.5f, 0), 0.3f, Vec3(0.8f, 0, -0.6f), hit, 3.0f,
                                 -69);
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations());
  state.counters["hit_ratio"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

// A player walking at 4 m/s with gravity through the field, one move per 1/30 s frame.
void BM_ControllerMove(benchmark::State& state) {
  EnsureField();
  SceneObject* p = SceneObject::Create("Player");
  p->SetLayer(2);
  auto* cc = p->AddComponent<CharacterController>();
  cc->SetRadius(0.3f);
  cc->SetHeight(1.8f);
  cc->SetCenter(Vec3(0, 0.9f, 0));
  p->transform().SetPosition(Vec3(0, 0.1f, 0));
  const float dt = 1.0f / 30.0f;
  float heading = 0.0f, vy = 0.0f;
  size_t n = 0;
  for (auto _ : state) {
    // Turn a little every frame and re-aim when blocked, so the walk explores.
    heading += (cc->collisionFlags() & CollisionSides) ? 1.3f : 0.01f;
    vy = cc->isGrounded() ? -1.0f : vy - 9.81f * dt;
    Vec3 d(std::sin(heading) * 4.0f * dt, vy * dt, std::cos(heading) * 4.0f * dt);
    cc->Move(d);
    if (++n % 4096 == 0) p->transform().SetPosition(Vec3(0, 0.1f, 0));
  }
  state.SetItemsProcessed(state.iterations());
  p->Destroy();
  SceneManager::Current().FlushDestroyed();
}

// What a frame pays when something without a collider moved (an animated
// bone, the camera): every collider's transform version is compared once.
void BM_SyncAfterUnrelatedMove(benchmark::State& state) {
  EnsureField();
  SceneObject* cam = SceneObject::Create("Camera");
  float x = 0.0f;
  for (auto _ : state) {
    cam->transform().SetPosition(Vec3(x += 0.01f, 2, 0));
    Physics::SyncTransforms();
  }
  state.SetItemsProcessed(state.iterations());
  cam->Destroy();
  SceneManager::Current().FlushDestroyed();
}

BENCHMARK(BM_BuildField)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Raycast);
BENCHMARK(BM_CapsuleCast);
BENCHMARK(BM_ControllerMove);
BENCHMARK(BM_SyncAfterUnrelatedMove)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace eng
