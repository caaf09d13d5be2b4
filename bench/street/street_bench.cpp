// The bazaar street as its scene builds it: build time headless, the counts of
// what it made, and the draw calls of one offscreen frame after static batching.
#include "bench/support/scene_bench.h"
#include "engine/render/static_batching.h"

namespace {

// Argument: contact shading baked into the static batch (1) or not (0).
void BM_BuildStreetHeadless(benchmark::State& state) {
  eng::StaticBatching::shadeContacts = state.range(0) != 0;
  tavro::bench::BuildHeadless(state, "SirsautBazaar");
  eng::StaticBatching::shadeContacts = true;
}
BENCHMARK(BM_BuildStreetHeadless)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DrawStreetOffscreen(benchmark::State& state) {
  tavro::bench::DrawOffscreen(state, "SirsautBazaar", 960, 540);
}
BENCHMARK(BM_DrawStreetOffscreen)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
