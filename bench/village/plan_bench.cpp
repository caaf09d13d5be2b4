// Planning one camera's frame, headless, with the plan kept between frames as
// the renderer keeps it: the CPU time of a plan and the heap allocations it
// made once the plan's lists have grown (there should be none), at the
// village's fixed viewpoints and the bazaar's start, middle and end.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/heap_count.h"
#include "bench/village/village_viewpoints.h"
#include "engine/render/internal.h"

namespace {

const tavro::bench::View kBazaar[] = {
    {"start", {-88.0f, 1.7f, 0.0f}, 90.0f, 3.0f},
    {"middle", {-14.0f, 1.7f, -1.0f}, 90.0f, 3.0f},
    {"end", {52.0f, 1.7f, 1.0f}, -90.0f, 3.0f},
};

void Plan(benchmark::State& state, const std::string& scene, const tavro::bench::View& v) {
  static std::string loaded;
  static bool once = [] {
    eng::Log::SetEcho(false);
    tavro::RegisterScenes();
    eng::Engine::SetMode(eng::RunMode::Headless);
    return true;
  }();
  (void)once;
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

[[maybe_unused]] const bool registered = [] {
  for (const auto& v : tavro::bench::kVillageViews)
    benchmark::RegisterBenchmark((std::string("BM_Plan/Kirnauli/") + v.name).c_str(),
                                 [&v](benchmark::State& s) { Plan(s, "Kirnauli", v); })
        ->Unit(benchmark::kMicrosecond);
  for (const auto& v : kBazaar)
    benchmark::RegisterBenchmark((std::string("BM_Plan/SirsautBazaar/") + v.name).c_str(),
                                 [&v](benchmark::State& s) { Plan(s, "SirsautBazaar", v); })
        ->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace
