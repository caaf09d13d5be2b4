// The local path finder in the real bazaar: a 10 m route straight through the
// chai stall's seating (its bench and two chairs stand on the line), and the
// walk a chai purchase asks for, from the street's middle to the stall's
// counter. Each call lays and tests its grid anew, as in play. Run with
// --benchmark_repetitions=5 and read the median.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/core/args.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "game/app/Scenes.h"
#include "game/player/LocalPath.h"
#include "game/player/PlayerController.h"
#include "game/travel/AutoCapture.h"

namespace {

constexpr float kR = 0.28f;  // the player's capsule
constexpr float kH = 1.7f;
const eng::Vec3 kStall(-33.0f, 0.0f, -5.3f);  // the chai stall's counter centre

bool LoadBazaar() {
  static const bool loaded = [] {
    eng::Log::SetEcho(false);
    eng::Engine::SetMode(eng::RunMode::Headless);
    eng::Args::Set(std::vector<std::string>{"localpath_bench"});
    tavro::AutoCapture::switched = true;
    tavro::RegisterScenes();
    if (!eng::SceneManager::LoadNow("SirsautBazaar")) return false;
    eng::Engine::Step(1.0f / 30.0f);
    return true;
  }();
  return loaded;
}

void Route(benchmark::State& state, eng::Vec3 from, eng::Vec3 to) {
  if (!LoadBazaar()) {
    state.SkipWithError("SirsautBazaar is not registered");
    return;
  }
  size_t points = 0;
  bool reached = false, found = false;
  for (auto _ : state) {
    auto route = tavro::LocalPath::Find(from, to, kR, kH, reached);
    found = route.has_value();
    points = route ? route->size() : 0;
    benchmark::DoNotOptimize(route);
  }
  state.counters["found"] = found;
  state.counters["reached"] = reached;
  state.counters["waypoints"] = static_cast<double>(points);
}

void BM_LocalPathThroughChaiSeating(benchmark::State& state) {
  Route(state, kStall + eng::Vec3(-5.0f, 0.0f, 2.4f), kStall + eng::Vec3(5.0f, 0.0f, 2.4f));
}
BENCHMARK(BM_LocalPathThroughChaiSeating)->Unit(benchmark::kMicrosecond);

void BM_LocalPathToChaiCounter(benchmark::State& state) {
  // From 10 m down the street to where the buyer stands before the counter.
  Route(state, kStall + eng::Vec3(8.0f, 0.0f, 6.0f), kStall + eng::Vec3(0.25f, 0.0f, 0.95f));
}
BENCHMARK(BM_LocalPathToChaiCounter)->Unit(benchmark::kMicrosecond);

}  // namespace
