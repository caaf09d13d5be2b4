// The village and the gallery as their scenes build them: build time headless
// (run with --benchmark_repetitions=5 and read the median), the counts of what
// each made, and the draw calls of one offscreen frame after static batching.
#include "bench/support/scene_bench.h"
#include "engine/render/static_batching.h"

namespace {

using tavro::bench::BuildHeadless;

// Argument: contact shading baked into the static batch (1) or not (0).
void BM_BuildVillageHeadless(benchmark::State& state) {
  eng::StaticBatching::shadeContacts = state.range(0) != 0;
  BuildHeadless(state, "Kirnauli");
  eng::StaticBatching::shadeContacts = true;
}
BENCHMARK(BM_BuildVillageHeadless)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BuildGalleryHeadless(benchmark::State& state) { BuildHeadless(state, "Gallery"); }
BENCHMARK(BM_BuildGalleryHeadless)->Unit(benchmark::kMillisecond)->Iterations(3);

void DrawOffscreen(benchmark::State& state, const std::string& scene) {
  tavro::bench::DrawOffscreen(state, scene, 1280, 720);
}

void BM_DrawVillageOffscreen(benchmark::State& state) { DrawOffscreen(state, "Kirnauli"); }
BENCHMARK(BM_DrawVillageOffscreen)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DrawGalleryOffscreen(benchmark::State& state) { DrawOffscreen(state, "Gallery"); }
BENCHMARK(BM_DrawGalleryOffscreen)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
