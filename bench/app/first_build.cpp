// The cost of loading a scene in a fresh process, headless: the build (the
// builder, static batching with its contact shading), the first frame (where
// the ambient sounds are synthesised) and, for comparison, a second load of
// the same scene in the same process. Prints the figures in ms, the first
// build's CPU time (which other processes on a loaded machine do not
// inflate) and a hash of every static batch's vertex colours, so two builds
// can be shown to bake the same shading. Run it several times (each run is
// one cold sample), pinned to one core with taskset for the one-thread figure.
// With --build-only it stops after the first build, so a profiler sees only
// the build (perf record -g -- first_build SCENE --build-only).
//
//   first_build SCENE [--build-only]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "bench/support/load_check.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/render/internal.h"
#include "game/app/Scenes.h"

namespace {

double Ms(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// CPU time of the whole process (all its threads), ms: on a loaded machine
// the wall-clock figure also counts the time other processes had the core.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// FNV-1a over the bits of every batch chunk's vertex colours, in batch order.
uint64_t ColourHash() {
  uint64_t h = 1469598103934665603ull;
  for (const auto& b : eng::render_internal::Batches())
    for (const auto& c : b->chunks) {
      if (!c.mesh) continue;
      for (const eng::Vec4& v : c.mesh->colors) {
        unsigned char bytes[sizeof(float) * 4];
        const float f[4] = {v.x, v.y, v.z, v.w};
        std::memcpy(bytes, f, sizeof bytes);
        for (unsigned char x : bytes) h = (h ^ x) * 1099511628211ull;
      }
    }
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  const bool buildOnly = argc == 3 && std::strcmp(argv[2], "--build-only") == 0;
  if (argc < 2 || argc > 3 || (argc == 3 && !buildOnly)) {
    std::fprintf(stderr, "usage: %s SCENE [--build-only]\n", argv[0]);
    return 2;
  }
  eng::Log::SetEcho(false);
  tavro::RegisterScenes();
  eng::Engine::SetMode(eng::RunMode::Headless);
  double build[2], frame[2], buildCpu = 0.0;
  uint64_t hash = 0;
  for (int load = 0; load < 2; ++load) {
    auto t0 = std::chrono::steady_clock::now();
    const double c0 = CpuMs();
    if (!eng::SceneManager::LoadNow(argv[1])) {
      std::fprintf(stderr, "no scene %s\n", argv[1]);
      return 1;
    }
    build[load] = Ms(t0);
    if (load == 0) buildCpu = CpuMs() - c0;
    if (tavro::bench::ReportFailedLoad(argv[1])) return 1;
    if (load == 0) hash = ColourHash();
    if (buildOnly) {
      std::printf("%-14s build %7.1f ms (cpu %6.1f)  colours %016llx\n", argv[1], build[0], buildCpu,
                  static_cast<unsigned long long>(hash));
      return 0;
    }
    t0 = std::chrono::steady_clock::now();
    eng::Engine::Step(1.0f / 30.0f);
    frame[load] = Ms(t0);
  }
  std::printf("%-14s build %7.1f ms (cpu %6.1f)  first frame %7.1f ms  again: build %7.1f ms  frame %7.1f ms  colours %016llx\n",
              argv[1], build[0], buildCpu, frame[0], build[1], frame[1], static_cast<unsigned long long>(hash));
  return 0;
}
