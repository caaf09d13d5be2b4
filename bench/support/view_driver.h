#pragma once
// Frame-time driver shared by the village and street view benchmarks: builds
// each scene offscreen, puts the camera at a list of viewpoints, draws each
// view, writes it to OUT/<scene>_<view>.png and prints per view the frame
// time, the draw calls and triangles of the main and shadow passes, and the
// CPU time of planning the frame with no GL call (median of several plans),
// and the main thread's CPU time of a whole frame (median of five), without
// and with the minimap drawing its parts (the costliest part's frame; run
// with TAVRO_SKIP_DRAWS=1 for that of planning and submitting alone).
//
//   <driver> OUT [WIDTHxHEIGHT]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>
#include <time.h>

#include "bench/support/load_check.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/math.h"
#include "engine/core/random.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
#include "engine/render/frame_builder.h"
#include "engine/render/render.h"
#include "engine/render/screen.h"
#include "engine/render/stats.h"
#include "game/app/Scenes.h"
#include "game/life/StreetLife.h"
#include "game/map/MapSystem.h"

namespace tavro::bench {

struct View {
  const char* name;
  eng::Vec3 eye;  // camera position, m
  float yaw;      // degrees, 0 = north
  float pitch;    // degrees, positive looks down
};

struct SceneViews {
  const char* scene;
  std::span<const View> views;
};

// CPU time of the calling thread so far, ms.
inline double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

// Median main-thread CPU time of drawing a whole frame, ms (five frames).
inline double FrameCpuMs() {
  std::vector<double> ms;
  for (int i = 0; i < 5; ++i) {
    const double t0 = ThreadCpuMs();
    eng::Render::DrawFrame();
    ms.push_back(ThreadCpuMs() - t0);
    eng::Render::Finish();
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// The fixed views' eyes stand this far above the player's feet, m.
constexpr float kEyeHeight = 1.7f;

// Puts the minimap camera where the map would for a player standing under
// the eye of `v`: high above the feet, looking down, turned with the view.
inline void PlaceMinimapUnder(eng::Camera& mini, const View& v) {
  const eng::Vec3 feet = v.eye - eng::Vec3(0.0f, kEyeHeight, 0.0f);
  mini.transform().SetPositionAndRotation(feet + eng::Vec3(0.0f, 60.0f, 0.0f), eng::Euler(90.0f, v.yaw, 0.0f));
}

// Main-thread CPU time of the game's frames with the minimap showing, ms:
// each frame draws the next part of the minimap's picture (as the map does
// during the frame's update) and then the frame itself. Five pictures are
// drawn; for each part the median of its five frames, and the costliest part
// is returned (the frame a player feels).
inline double MinimapFrameCpuMs(eng::Camera& mini) {
  const int parts = tavro::MapSystem::MiniParts;
  mini.drawParts = parts;
  std::vector<std::vector<double>> ms(parts);
  for (int pic = 0; pic < 6; ++pic)
    for (int k = 0; k < parts; ++k) {
      mini.drawPart = k;
      const double t0 = ThreadCpuMs();
      mini.Render();
      eng::Render::DrawFrame();
      const double t = ThreadCpuMs() - t0;
      eng::Render::Finish();
      if (pic > 0) ms[k].push_back(t);  // the first picture warms up
    }
  double worst = 0.0;
  for (std::vector<double>& m : ms) {
    std::sort(m.begin(), m.end());
    worst = std::max(worst, m[m.size() / 2]);
  }
  return worst;
}

// Median CPU time of planning the camera's frame, ms.
inline double PlanMs(const eng::Camera& cam) {
  eng::render_internal::CameraPlan plan;
  std::vector<double> ms;
  for (int i = 0; i < 9; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    eng::render_internal::PlanCamera(cam, 2048, plan);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// TAVRO_VIEW_BREAKDOWN=1: the planned draws of both passes by kind and
// material, most first, for finding what costs the calls.
inline void PrintBreakdown(const eng::Camera& cam) {
  eng::render_internal::CameraPlan plan;
  eng::render_internal::PlanCamera(cam, 2048, plan);
  std::map<std::string, std::pair<int, long long>> groups;
  auto add = [&](const char* pass, const std::vector<eng::render_internal::DrawItem>& items) {
    for (const auto& it : items) {
      const char* kind = it.batch ? "batch" : it.dynamic ? "dynamic" : it.skinned ? "skinned" : "mesh";
      auto& g = groups[std::string(pass) + " " + kind + " " + it.material->name];
      g.first += 1;
      g.second += it.sub.indexCount / 3;
    }
  };
  add("shadow", plan.casters);
  add("main", plan.opaque);
  add("main", plan.transparent);
  std::vector<std::pair<std::string, std::pair<int, long long>>> rows(groups.begin(), groups.end());
  std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.second.first > b.second.first; });
  for (size_t i = 0; i < rows.size() && i < (std::getenv("TAVRO_VIEW_ALL") ? rows.size() : 16); ++i)
    std::printf("    %5d draws %8lld tris  %s\n", rows[i].second.first, rows[i].second.second, rows[i].first.c_str());
}

inline bool Shoot(const SceneViews& sv, const std::string& out) {
  const std::string scene = sv.scene;
  eng::Random::Reset(1);  // flicker, sway and particles the same in every run: pictures compare pixel for pixel
  eng::Log::Clear();
  if (!eng::SceneManager::LoadNow(scene)) {
    std::fprintf(stderr, "no scene %s\n", scene.c_str());
    return false;
  }
  if (ReportFailedLoad(scene)) return false;
  eng::Engine::Step(1.0f / 30.0f);
  eng::Camera* cam = eng::Camera::main();
  if (!cam) {
    std::fprintf(stderr, "%s has no camera\n", scene.c_str());
    return false;
  }
  auto* map = cam->object().scene().FindObjectOfType<tavro::MapSystem>();
  eng::Camera* mini = map ? map->mini.get() : nullptr;
  for (const View& v : sv.views) {
    cam->transform().SetPositionAndRotation(v.eye, eng::Euler(v.pitch, v.yaw, 0.0f));
    // The street's life draws only the figures the camera sees: let it look from here.
    for (tavro::StreetLife* life : cam->object().scene().FindObjectsOfType<tavro::StreetLife>()) life->ShowSeen();
    eng::Render::DrawFrame();  // warm-up (uploads, shadow map)
    const auto t0 = std::chrono::steady_clock::now();
    eng::Render::DrawFrame();
    eng::Render::Finish();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const eng::RenderStats s = eng::RenderStats::lastFrame();
    const std::string path = out + "/" + scene + "_" + v.name + ".png";
    eng::Screen::Capture(path);
    const double plan = PlanMs(*cam);
    std::printf("%-13s %-13s %8.1f ms  draws %4d (shadow %4d)  tris %8lld (shadow %8lld)  batches %4d  plan %6.3f ms  cpu %6.3f ms\n",
                scene.c_str(), v.name, ms, s.drawCalls, s.shadowCasters, static_cast<long long>(s.triangles),
                static_cast<long long>(s.shadowTriangles), s.batches, plan, FrameCpuMs());
    if (const char* e = std::getenv("TAVRO_VIEW_BREAKDOWN"); e && *e == '1') PrintBreakdown(*cam);
    std::fflush(stdout);
  }
  // The same views with the minimap drawing, after every picture is taken
  // (the pictures show the minimap as the scene's start drew it).
  if (!mini) return true;
  for (const View& v : sv.views) {
    cam->transform().SetPositionAndRotation(v.eye, eng::Euler(v.pitch, v.yaw, 0.0f));
    for (tavro::StreetLife* life : cam->object().scene().FindObjectsOfType<tavro::StreetLife>()) life->ShowSeen();
    PlaceMinimapUnder(*mini, v);
    std::printf("%-13s %-13s cpu with the minimap %6.3f ms\n", scene.c_str(), v.name, MinimapFrameCpuMs(*mini));
    std::fflush(stdout);
  }
  return true;
}

inline bool ParseSize(const char* s, int& w, int& h) { return std::sscanf(s, "%dx%d", &w, &h) == 2 && w >= 64 && h >= 64; }

// A driver's arguments, OUT [WIDTHxHEIGHT]: the folder (made here) and the
// frame size (960 x 540 unless given). On a bad argument it says what is
// wrong and returns the exit code (2 for usage, 1 for an unmakeable folder);
// 0 when the driver can go on.
inline int ParseDriverArgs(int argc, char** argv, std::string& out, int& w, int& h) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT [WIDTHxHEIGHT]\n", argv[0]);
    return 2;
  }
  out = argv[1];
  w = 960;
  h = 540;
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
  return 0;
}

// Opens an offscreen GL frame of w x h; false after saying so.
inline bool OpenOffscreen(int w, int h) {
  eng::RenderConfig config;
  config.mode = eng::RunMode::Offscreen;
  config.width = w;
  config.height = h;
  eng::Engine::SetMode(eng::RunMode::Offscreen);
  if (eng::Render::Install(config)) return true;
  std::fprintf(stderr, "no GL context for offscreen drawing\n");
  return false;
}

inline int RunViews(int argc, char** argv, std::span<const SceneViews> scenes) {
  std::string out;
  int w = 0, h = 0;
  if (const int rc = ParseDriverArgs(argc, argv, out, w, h)) return rc;
  eng::Log::SetEcho(false);
  tavro::RegisterScenes();
  if (!OpenOffscreen(w, h)) return 1;
  int rc = 0;
  for (const SceneViews& sv : scenes)
    if (!Shoot(sv, out)) rc = 1;
  eng::Render::Shutdown();
  return rc;
}

}  // namespace tavro::bench
