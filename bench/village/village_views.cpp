// Frame-time driver for the village and the gallery: builds each scene
// offscreen, puts the camera at a list of viewpoints (the highway at the
// village road, the main lane, the Panchayat office, the Pradhan's gate, the
// water tank, a palm grove, the gallery's row), draws each view, writes it to
// OUT/<scene>_<view>.png and prints the frame time and draw calls per view.
//
//   village_views OUT [WIDTHxHEIGHT]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/math.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
#include "engine/render/render.h"
#include "engine/render/screen.h"
#include "engine/render/stats.h"
#include "game/app/Scenes.h"

namespace {

struct View {
  const char* name;
  eng::Vec3 eye;  // camera position, m
  float yaw;      // degrees, 0 = north
  float pitch;    // degrees, positive looks down
};

const View kVillage[] = {
    {"highway", {9.0f, 1.7f, -5.0f}, -32.0f, 2.0f},
    {"main_lane", {1.5f, 1.7f, 158.0f}, -7.0f, 3.0f},
    {"panchayat", {-17.0f, 1.8f, 133.0f}, -100.0f, 2.0f},
    {"pradhan_gate", {-50.6f, 1.7f, 236.7f}, -15.0f, -4.0f},
    {"water_tank", {-21.0f, 2.0f, 148.0f}, -63.0f, -14.0f},
    {"palm_grove", {0.0f, 1.7f, -14.0f}, 180.0f, 0.0f},
    {"gumti", {6.5f, 1.7f, 209.0f}, -3.0f, 6.0f},
    {"chai_stall", {14.5f, 1.7f, 160.5f}, -20.0f, 6.0f},
    {"overview", {0.0f, 140.0f, 40.0f}, 0.0f, 45.0f},
};
const View kGallery[] = {
    {"row_start", {-8.0f, 3.0f, -6.0f}, 62.0f, 6.0f},
    {"row_middle", {100.0f, 4.0f, -12.0f}, 25.0f, 8.0f},
    {"row_end", {190.0f, 4.0f, -10.0f}, 40.0f, 8.0f},
};

bool ParseSize(const char* s, int& w, int& h) { return std::sscanf(s, "%dx%d", &w, &h) == 2 && w >= 64 && h >= 64; }

void Shoot(const std::string& scene, const View* views, size_t count, const std::string& out) {
  if (!eng::SceneManager::LoadNow(scene)) {
    std::fprintf(stderr, "no scene %s\n", scene.c_str());
    return;
  }
  eng::Engine::Step(1.0f / 30.0f);
  eng::Camera* cam = eng::Camera::main();
  if (!cam) {
    std::fprintf(stderr, "%s has no camera\n", scene.c_str());
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    const View& v = views[i];
    cam->transform().SetPositionAndRotation(v.eye, eng::Euler(v.pitch, v.yaw, 0.0f));
    eng::Render::DrawFrame();  // warm-up (uploads, shadow map)
    eng::RenderStats::current() = eng::RenderStats{};  // count this view's frame alone
    const auto t0 = std::chrono::steady_clock::now();
    eng::Render::DrawFrame();
    eng::Render::Finish();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const std::string path = out + "/" + scene + "_" + v.name + ".png";
    eng::Screen::Capture(path);
    const eng::RenderStats& s = eng::RenderStats::current();
    std::printf("%-10s %-13s %8.1f ms  draws %5d  batches %4d  tris %8lld  -> %s\n", scene.c_str(), v.name, ms,
                s.drawCalls, s.batches, static_cast<long long>(s.triangles), path.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: village_views OUT [WIDTHxHEIGHT]\n");
    return 2;
  }
  const std::string out = argv[1];
  int w = 960, h = 540;
  if (argc > 2 && !ParseSize(argv[2], w, h)) {
    std::fprintf(stderr, "bad size %s (want WIDTHxHEIGHT)\n", argv[2]);
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "cannot create %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  eng::Log::SetEcho(false);
  tavro::RegisterScenes();
  eng::RenderConfig config;
  config.mode = eng::RunMode::Offscreen;
  config.width = w;
  config.height = h;
  eng::Engine::SetMode(eng::RunMode::Offscreen);
  if (!eng::Render::Install(config)) {
    std::fprintf(stderr, "no GL context for offscreen drawing\n");
    return 1;
  }
  Shoot("Kirnauli", kVillage, std::size(kVillage), out);
  Shoot("Gallery", kGallery, std::size(kGallery), out);
  eng::Render::Shutdown();
  return 0;
}
