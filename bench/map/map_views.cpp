// What a whole game frame costs on the frames the minimap draws: for each
// scene's start view (the game stepped a few frames from its start, the
// camera following the player) and for the village's fixed viewpoints (the
// minimap then centred under the eye, turned with the view), prints the draws
// and triangles of the main and shadow passes, of the minimap and of both
// (the minimap drawn in its parts, a frame each: the costliest frame counts),
// and writes the minimap picture to OUT/<scene>_<view>_mini.png. Each
// scene's full map is drawn once too (OUT/<scene>_bigmap.png).
//
//   map_views OUT [WIDTHxHEIGHT]
//
// TAVRO_VIEW_BREAKDOWN=1 also lists the minimap's draws by kind and material;
// TAVRO_MINIMAP_MINPX and TAVRO_BIGMAP_MINPX try other smallest drawn sizes
// (pixels of each map's image; 0 draws everything) than the map's own.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "bench/support/view_driver.h"
#include "bench/village/village_viewpoints.h"
#include "engine/core/args.h"
#include "engine/render/render_settings.h"
#include "game/map/MapSystem.h"
#include "game/travel/AutoCapture.h"

namespace {

using tavro::bench::View;

constexpr float kDt = 1.0f / 30.0f;


struct Cost {
  int draws = 0;
  long long tris = 0;
};

Cost Since(const eng::RenderStats& before) {
  const eng::RenderStats& now = eng::RenderStats::current();
  return {now.drawCalls - before.drawCalls, static_cast<long long>(now.triangles - before.triangles)};
}

void WritePicture(const eng::RenderTexture& rt, const std::string& path) {
  std::vector<uint8_t> px;
  if (!rt.ReadPixels(px)) {
    std::fprintf(stderr, "%s: nothing drawn\n", rt.name.c_str());
    return;
  }
  const int w = rt.width(), h = rt.height();
  std::vector<uint8_t> flipped(px.size());
  for (int y = 0; y < h; ++y)
    std::copy_n(&px[static_cast<size_t>(h - 1 - y) * w * 4], w * 4, &flipped[static_cast<size_t>(y) * w * 4]);
  if (!stbi_write_png(path.c_str(), w, h, 4, flipped.data(), w * 4)) std::fprintf(stderr, "cannot write %s\n", path.c_str());
}

void Breakdown(eng::Camera& cam) {
  const bool fog = eng::RenderSettings::fog;
  eng::RenderSettings::fog = false;  // as around the map cameras' own draws
  tavro::bench::PrintBreakdown(cam);
  eng::RenderSettings::fog = fog;
}

// The minimap's planning time as the map plans it: with the fog off.
double MiniPlanMs(const eng::Camera& cam) {
  const bool fog = eng::RenderSettings::fog;
  eng::RenderSettings::fog = false;
  const double ms = tavro::bench::PlanMs(cam);
  eng::RenderSettings::fog = fog;
  return ms;
}

// The game frames that draw one minimap picture, as the map spreads it over
// frames: a part of the minimap first (as the map does during the frame's
// update), then the frame itself; the costliest of those frames counts.
void Measure(const std::string& scene, const char* view, eng::Camera& mini, const std::string& out) {
  mini.drawParts = tavro::MapSystem::MiniParts;
  for (int k = 0; k < mini.drawParts; ++k) {  // warm-up (uploads, shadow map)
    mini.drawPart = k;
    mini.Render();
  }
  eng::Render::DrawFrame();
  eng::Render::Finish();
  Cost m, main, frame;
  for (int k = 0; k < mini.drawParts; ++k) {
    mini.drawPart = k;
    const eng::RenderStats before = eng::RenderStats::current();
    mini.Render();
    const Cost part = Since(before);
    eng::Render::DrawFrame();
    eng::Render::Finish();
    const eng::RenderStats& all = eng::RenderStats::lastFrame();
    m = {std::max(m.draws, part.draws), std::max(m.tris, part.tris)};
    main = {std::max(main.draws, all.drawCalls - part.draws),
            std::max(main.tris, static_cast<long long>(all.triangles) - part.tris)};
    frame = {std::max(frame.draws, all.drawCalls), std::max(frame.tris, static_cast<long long>(all.triangles))};
  }
  std::printf("%-13s %-13s main+shadow %4d draws %8lld tris | minimap part %4d draws %8lld tris (plan %5.3f ms) | frame %4d draws %8lld tris\n",
              scene.c_str(), view, main.draws, main.tris, m.draws, m.tris, MiniPlanMs(mini), frame.draws,
              frame.tris);
  if (const char* e = std::getenv("TAVRO_VIEW_BREAKDOWN"); e && *e == '1') Breakdown(mini);
  std::fflush(stdout);
  WritePicture(*mini.targetTexture, out + "/" + scene + "_" + view + "_mini.png");
}

void Scene(const std::string& scene, bool fixedViews, const std::string& out) {
  eng::Random::Reset(1);
  if (!eng::SceneManager::LoadNow(scene)) {
    std::fprintf(stderr, "no scene %s\n", scene.c_str());
    return;
  }
  for (int i = 0; i < 7; ++i) eng::Engine::Step(kDt);  // started, the camera settled behind the player
  auto* map = eng::SceneManager::Current().FindObjectOfType<tavro::MapSystem>();
  eng::Camera* mini = map ? map->mini.get() : nullptr;
  eng::Camera* cam = eng::Camera::main();
  if (!mini || !cam) {
    std::fprintf(stderr, "%s has no map or no camera\n", scene.c_str());
    return;
  }
  // Other smallest sizes to try against the map's own.
  if (const char* e = std::getenv("TAVRO_MINIMAP_MINPX")) mini->minDrawPixels = std::stof(e);
  if (const char* e = std::getenv("TAVRO_BIGMAP_MINPX"); e && map->big) map->big->minDrawPixels = std::stof(e);
  Measure(scene, "start", *mini, out);
  if (fixedViews)
    for (const View& v : tavro::bench::kVillageViews) {
      cam->transform().SetPositionAndRotation(v.eye, eng::Euler(v.pitch, v.yaw, 0.0f));
      tavro::bench::PlaceMinimapUnder(*mini, v);
      Measure(scene, v.name, *mini, out);
    }
  // The full map, drawn as it opens.
  if (eng::Camera* big = map->big.get()) {
    const eng::RenderStats before = eng::RenderStats::current();
    map->Toggle();
    eng::Render::Finish();
    const Cost b = Since(before);
    std::printf("%-13s %-13s %4d draws %8lld tris into %d x %d\n", scene.c_str(), "full map", b.draws, b.tris,
                big->pixelWidth(), big->pixelHeight());
    if (big->targetTexture) WritePicture(*big->targetTexture, out + "/" + scene + "_bigmap.png");
    map->Toggle();
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  int w = 0, h = 0;
  if (const int rc = tavro::bench::ParseDriverArgs(argc, argv, out, w, h)) return rc;
  eng::Log::SetEcho(false);
  eng::Args::Set(std::vector<std::string>{"map_views"});
  tavro::AutoCapture::switched = true;  // stay in the scene loaded here
  tavro::RegisterScenes();
  if (!tavro::bench::OpenOffscreen(w, h)) return 1;
  Scene("Kirnauli", true, out);
  Scene("SirsautBazaar", false, out);
  Scene("Gallery", false, out);
  eng::Render::Shutdown();
  return 0;
}
