// The bazaar street as its scene builds it: build time headless, the counts of
// what it made, and the draw calls of one offscreen frame after static batching.
#include "bench/support/scene_bench.h"

namespace {

void BM_BuildStreetHeadless(benchmark::State& state) { tavro::bench::BuildHeadless(state, "SirsautBazaar"); }
BENCHMARK(BM_BuildStreetHeadless)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DrawStreetOffscreen(benchmark::State& state) {
  tavro::bench::DrawOffscreen(state, "SirsautBazaar", 960, 540);
}
BENCHMARK(BM_DrawStreetOffscreen)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
