// Resident memory of the scenes.
//
//   scene_memory rebuild SCENE N   builds SCENE N times headless, printing the
//                                  resident memory every tenth build
//   scene_memory draw SCENE        builds SCENE offscreen, draws three frames
//                                  and prints the peak resident memory, with
//                                  what the GL context took on its own
//   scene_memory redraw SCENE N    loads SCENE N times offscreen (with sound
//                                  when a device opens), drawing six frames
//                                  after each load, and prints the live heap
//                                  every tenth load: what a load keeps of the
//                                  last one shows as a heap that keeps rising
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/core/heap.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/render/render.h"
#include "game/app/Scenes.h"

namespace {

// A /proc/self/status figure in MiB ("VmRSS", "VmHWM").
double StatusMiB(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(f, line))
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') return std::atof(line.c_str() + n + 1) / 1024.0;
  return 0.0;
}

// Live heap bytes in MiB.
double HeapMiB() { return static_cast<double>(eng::HeapBytesInUse()) / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
  const bool redraw = argc >= 3 && std::strcmp(argv[1], "redraw") == 0;
  if (argc < 3 || (std::strcmp(argv[1], "rebuild") != 0 && std::strcmp(argv[1], "draw") != 0 && !redraw)) {
    std::fprintf(stderr, "usage: scene_memory rebuild SCENE N | scene_memory draw SCENE | scene_memory redraw SCENE N\n");
    return 2;
  }
  eng::Log::SetEcho(false);
  eng::Engine::KeepHeapLean();  // as the game does
  tavro::RegisterScenes();
  const std::string scene = argv[2];
  if (std::strcmp(argv[1], "rebuild") == 0) {
    const int n = argc > 3 ? std::atoi(argv[3]) : 100;
    eng::Engine::SetMode(eng::RunMode::Headless);
    for (int i = 1; i <= n; ++i) {
      if (!eng::SceneManager::LoadNow(scene)) {
        std::fprintf(stderr, "no scene %s\n", scene.c_str());
        return 1;
      }
      if (i == 1 || i % 10 == 0) std::printf("%-13s build %3d  resident %7.1f MiB\n", scene.c_str(), i, StatusMiB("VmRSS"));
    }
    std::printf("%-13s peak resident %7.1f MiB\n", scene.c_str(), StatusMiB("VmHWM"));
    return 0;
  }
  const double start = StatusMiB("VmRSS");
  eng::RenderConfig config;
  config.mode = eng::RunMode::Offscreen;
  config.width = 1280;
  config.height = 720;
  eng::Engine::SetMode(eng::RunMode::Offscreen);
  if (!eng::Render::Install(config)) {
    std::fprintf(stderr, "no GL context for offscreen drawing\n");
    return 1;
  }
  const double context = StatusMiB("VmRSS") - start;
  if (redraw) {
    const int n = argc > 3 ? std::atoi(argv[3]) : 100;
    eng::Audio::Install();
    for (int i = 1; i <= n; ++i) {
      if (!eng::SceneManager::LoadNow(scene)) {
        std::fprintf(stderr, "no scene %s\n", scene.c_str());
        return 1;
      }
      for (int f = 0; f < 6; ++f) eng::Engine::Step(1.0f / 30.0f);
      if (i == 1 || i % 10 == 0)
        std::printf("%-13s load %3d  heap %7.1f MiB  resident %7.1f MiB\n", scene.c_str(), i, HeapMiB(), StatusMiB("VmRSS"));
    }
    eng::SceneManager::Current().Clear();
    eng::Audio::Shutdown();
    eng::Render::Shutdown();
    return 0;
  }
  if (!eng::SceneManager::LoadNow(scene)) {
    std::fprintf(stderr, "no scene %s\n", scene.c_str());
    return 1;
  }
  const double built = StatusMiB("VmRSS");
  for (int i = 0; i < 3; ++i) eng::Engine::Step(1.0f / 30.0f);
  eng::Render::Finish();
  std::printf("%-13s peak resident %7.1f MiB  (GL context alone %.1f MiB; after the build %.1f, after drawing %.1f)\n",
              scene.c_str(), StatusMiB("VmHWM"), context, built, StatusMiB("VmRSS"));
  eng::Render::Shutdown();
  return 0;
}
