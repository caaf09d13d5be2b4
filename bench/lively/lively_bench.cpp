// The lively props of the bazaar street, headless: the cost of one frame of
// every fan, sway, LED chase and tube flicker of the built street, with the
// heap allocations that frame made (the colour overrides should make none),
// and a whole headless frame of the street for comparison.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/support/heap_count.h"
#include "bench/support/scene_bench.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "game/ambience/Lively.h"
#include "game/app/Scenes.h"

namespace {

void LoadBazaar() {
  tavro::bench::Prepare();
  eng::Engine::SetMode(eng::RunMode::Headless);
  eng::SceneManager::LoadNow("SirsautBazaar");
  eng::Engine::Step(1.0f / 30.0f);  // every component has started
}

void BM_LivelyPropsFrame(benchmark::State& state) {
  LoadBazaar();
  const eng::Scene& scene = eng::SceneManager::Current();
  std::vector<eng::Component*> all;
  const auto chases = scene.FindObjectsOfType<tavro::LedChase>();
  const auto tubes = scene.FindObjectsOfType<tavro::TubeFlicker>();
  const auto sways = scene.FindObjectsOfType<tavro::Sway>();
  const auto fans = scene.FindObjectsOfType<tavro::Spinner>();
  all.insert(all.end(), chases.begin(), chases.end());
  all.insert(all.end(), tubes.begin(), tubes.end());
  all.insert(all.end(), sways.begin(), sways.end());
  all.insert(all.end(), fans.begin(), fans.end());
  long long frames = 0;
  const long long before = tavro::bench::heapAllocations.load();
  for (auto _ : state) {
    eng::Time::BeginFrame(1.0f / 60.0f, eng::Time::realtime() + 1.0 / 60.0);
    for (eng::Component* c : all) c->OnUpdate();
    ++frames;
  }
  size_t leds = 0;
  for (auto* c : chases) leds += c->segments.size();
  state.counters["leds"] = static_cast<double>(leds);
  state.counters["tubes"] = static_cast<double>(tubes.size());
  state.counters["sways"] = static_cast<double>(sways.size());
  state.counters["fans"] = static_cast<double>(fans.size());
  state.counters["allocsPerFrame"] =
      frames ? static_cast<double>(tavro::bench::heapAllocations.load() - before) / static_cast<double>(frames) : 0.0;
}
BENCHMARK(BM_LivelyPropsFrame)->Unit(benchmark::kMicrosecond);

void BM_StreetHeadlessFrame(benchmark::State& state) {
  LoadBazaar();
  for (auto _ : state) eng::Engine::Step(1.0f / 30.0f);
}
BENCHMARK(BM_StreetHeadlessFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
