// Cost of animating characters: clips, blending and the IK pass per character
// per frame, and the one-off costs of loading and instancing the player.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/anim/model.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"

using namespace eng;

namespace {

// The static initialiser runs on the first call only, so the file is read once, and later calls
// hand out the same shared model. Both callers reach it before their timed loops, which keeps
// loading out of their figures.
std::shared_ptr<Model> Player() {
  static std::shared_ptr<Model> m = [] {
    Log::SetEcho(false);
    return Model::Load(std::string(TAVRO_CHARACTERS_DIR) + "/player.gltf");
  }();
  return m;
}

// The game's heaviest IK pass: both hands reaching, the left elbow hinted,
// both feet planted under a bent body, and the head looking.
class FullIK : public Component {
public:
  void OnIKPass(int) override {
    Animator& a = *object().GetComponent<Animator>();
    const Vec3 f = transform().forward(), up(0, 1, 0);
    // Read before the body is tilted and shifted, then set again below at full weight, so the foot
    // targets are the positions from before the body moved.
    const Vec3 lf = a.GetIKPosition(AvatarIKGoal::LeftFoot), rf = a.GetIKPosition(AvatarIKGoal::RightFoot);
    // For f = (0, 0, 1) the axis is (1, 0, 0), the character's side-to-side line. Multiplying on
    // the left applies the tilt after the rotation the body already has.
    a.SetBodyRotation(AngleAxis(20.0f, glm::cross(up, f)) * a.bodyRotation());
    a.SetBodyPosition(a.bodyPosition() - f * 0.05f);
    a.SetIKPositionWeight(AvatarIKGoal::LeftFoot, 1.0f);
    a.SetIKPosition(AvatarIKGoal::LeftFoot, lf);
    a.SetIKPositionWeight(AvatarIKGoal::RightFoot, 1.0f);
    a.SetIKPosition(AvatarIKGoal::RightFoot, rf);
    a.SetIKPositionWeight(AvatarIKGoal::RightHand, 1.0f);
    a.SetIKPosition(AvatarIKGoal::RightHand, transform().position() + f * 0.4f + up * 1.1f);
    a.SetIKPositionWeight(AvatarIKGoal::LeftHand, 1.0f);
    a.SetIKPosition(AvatarIKGoal::LeftHand, transform().position() + f * 0.3f + up * 1.3f);
    a.SetIKHintPositionWeight(AvatarIKHint::LeftElbow, 1.0f);
    a.SetIKHintPosition(AvatarIKHint::LeftElbow, transform().TransformPoint(Vec3(-0.4f, 1.15f, 0.05f)));
    a.SetLookAtPosition(transform().position() + f * 2.0f + up * 2.0f);
    a.SetLookAtWeight(1.0f, 0.25f, 0.8f, 0.0f, 0.6f);
  }
};

// Holds plain pointers into the current scene's objects, so they must not be used once that scene
// is cleared.
struct Crowd {
  std::vector<Animator*> animators;
};

// A scene with `n` players walking, optionally cross-fading and with full IK.
Crowd MakeCrowd(int n, bool ik, bool fading) {
  Crowd c;
  // The builder captures this call's locals by reference, so it may only run before MakeCrowd
  // returns. The LoadNow below fills c through it.
  SceneManager::Register("AnimBench", [&](Scene&) {
    for (int i = 0; i < n; ++i) {
      SceneObject* o = Player()->Instantiate(nullptr);
      // Rows of ten, one unit apart: i = 12 stands at x = 2, z = 1.
      o->transform().SetPosition(Vec3(static_cast<float>(i % 10), 0, static_cast<float>(i / 10)));
      if (ik) o->AddComponent<FullIK>();
      Animator* a = o->GetComponent<Animator>();
      a->SetFloat("Speed", 1.1f);  // between idle and walk: a two-clip blend
      if (fading) a->SetBool("Sneak", true);
      c.animators.push_back(a);
    }
  });
  SceneManager::LoadNow("AnimBench");
  return c;
}

void RunCrowd(benchmark::State& state, bool ik, bool fading) {
  const int n = static_cast<int>(state.range(0));
  Engine::SetMode(RunMode::Headless);
  Crowd c = MakeCrowd(n, ik, fading);
  // With this fixed step a 10 s fade lasts about 600 iterations, after which the loop starts one
  // towards the other state.
  const float dt = 1.0f / 60.0f;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (Animator* a : c.animators) {
      // Keep a 10 s fade running so every frame samples both states.
      if (fading && !a->IsInTransition(0))
        a->CrossFade(a->GetCurrentAnimatorStateInfo(0).IsName("Sneak") ? "Locomotion" : "Sneak", 10.0f);
      a->Evaluate(dt);
    }
  }
  // Taken before the checks and the scene clearing, so it covers the loop alone. For example, 8000
  // us over 20 iterations of 20 characters gives 20 us per character.
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  state.counters["us_per_character"] = us / (static_cast<double>(state.iterations()) * n);
  if (fading && !c.animators[0]->IsInTransition(0)) state.SkipWithError("the cross-fade did not hold");
  SceneManager::Current().Clear();
}

void BM_AnimateWalkBlend(benchmark::State& s) { RunCrowd(s, false, false); }
void BM_AnimateWalkBlendFullIK(benchmark::State& s) { RunCrowd(s, true, false); }
void BM_AnimateCrossFadeFullIK(benchmark::State& s) { RunCrowd(s, true, true); }
BENCHMARK(BM_AnimateWalkBlend)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnimateWalkBlendFullIK)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnimateCrossFadeFullIK)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);

void BM_LoadPlayerModel(benchmark::State& state) {
  Log::SetEcho(false);
  // Calls Model::Load directly, since Player() would do the work only once.
  for (auto _ : state) benchmark::DoNotOptimize(Model::Load(std::string(TAVRO_CHARACTERS_DIR) + "/player.gltf"));
}
BENCHMARK(BM_LoadPlayerModel)->Unit(benchmark::kMillisecond);

void BM_InstantiatePlayer(benchmark::State& state) {
  Engine::SetMode(RunMode::Headless);
  auto model = Player();
  // An empty scene, so the timed instance is the only thing built into it.
  SceneManager::Register("AnimBenchInstance", [](Scene&) {});
  SceneManager::LoadNow("AnimBenchInstance");
  for (auto _ : state) {
    SceneObject* o = model->Instantiate(nullptr);
    state.PauseTiming();
    // Clearing between iterations stops instances piling up, and the pause keeps its cost out of
    // the result. After this only the value of o may be used, not the object it pointed to.
    SceneManager::Current().Clear();
    state.ResumeTiming();
    benchmark::DoNotOptimize(o);
  }
}
BENCHMARK(BM_InstantiatePlayer)->Unit(benchmark::kMicrosecond);

}  // namespace
