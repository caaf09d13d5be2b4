// The frames of real play along every way a player walks, minimap included:
// the player is put every 5 m along the bazaar's street, each of the
// village's roads, lanes and paths and the gallery's row, facing each way in
// turn, with the camera behind them; the game then runs its own frames (the
// follow camera, the minimap every third frame) and the costliest frame of
// the three after the camera settled counts for that spot. Prints, per scene,
// the worst frame by draws and by triangles with where it was, and how many
// spots went over 200 draws or 600k triangles.
//
//   map_sweep [SCENE...]   (default: SirsautBazaar Kirnauli Gallery)
//
// The renderer counts draws and triangles whether or not it makes the GL
// calls, so the sweep leaves them out (TAVRO_SKIP_DRAWS=1, unless set to 0):
// the same figures, spot for spot, some fifty times sooner on software GL
// (the village's whole sweep in seconds instead of most of an hour).
//
// TAVRO_SWEEP_ALL=1 prints every spot; TAVRO_VIEW_BREAKDOWN=1 lists the draws
// of the worst spot's main camera and minimap by kind and material;
// TAVRO_SWEEP_WAYS="Pond path,Temple path" walks only the ways named (a
// quicker look at the costly stretches); TAVRO_SWEEP_STEP=1 puts the spots
// 1 m apart instead of 5.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/view_driver.h"
#include "engine/core/args.h"
#include "engine/physics/character_controller.h"
#include "engine/render/render_settings.h"
#include "game/map/MapSystem.h"
#include "game/play/PlayerInteractor.h"
#include "game/player/FollowCamera.h"
#include "game/travel/AutoCapture.h"
#include "game/village/KirnauliVillage.h"

namespace {

constexpr float kDt = 1.0f / 30.0f;
// m between spots: 5, or TAVRO_SWEEP_STEP (a closer look at a stretch).
float Step() {
  static const float step = [] {
    const char* e = std::getenv("TAVRO_SWEEP_STEP");
    const float s = e ? std::strtof(e, nullptr) : 0.0f;
    return s >= 0.1f ? s : 5.0f;
  }();
  return step;
}
constexpr int kDrawBudget = 200;       // draws a frame may take
constexpr long long kTriBudget = 600000;

struct Spot {
  std::string way;  // which street, road or lane
  eng::Vec2 at;     // x, z
  float yaw;        // degrees, 0 = north
};

float YawOf(eng::Vec2 d) { return std::atan2(d.x, d.y) * 57.29578f; }

// Every Step() along a polyline, facing along it and back.
void Walk(const std::string& way, const std::vector<eng::Vec2>& pts, std::vector<Spot>& out) {
  float carried = 0.0f;  // distance along the line to the next spot from the segment's start
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    const eng::Vec2 a = pts[i], b = pts[i + 1];
    const float len = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
    if (len < 1e-3f) continue;
    const eng::Vec2 d = (b - a) / len;
    const float kStep = Step();
    for (float s = carried; s <= len; s += kStep) {
      const eng::Vec2 p = a + d * s;
      out.push_back({way, p, YawOf(d)});
      out.push_back({way, p, YawOf(-d)});
      carried = s + kStep - len;
    }
  }
}

// Whether `way` is among TAVRO_SWEEP_WAYS (a comma-separated list), or it is unset.
bool Wanted(const std::string& way) {
  const char* e = std::getenv("TAVRO_SWEEP_WAYS");
  if (!e || !*e) return true;
  const std::string list = std::string(",") + e + ",";
  return list.find("," + way + ",") != std::string::npos;
}

std::vector<Spot> Spots(const std::string& scene) {
  std::vector<Spot> spots;
  if (scene == "SirsautBazaar") {
    Walk("street", {{-90.0f, 0.0f}, {60.0f, 0.0f}}, spots);
  } else if (scene == "Gallery") {
    const eng::Vec3 s = tavro::KirnauliVillage::GallerySpawn;
    Walk("row", {{s.x, s.z}, {s.x + 200.0f, s.z}}, spots);
  } else if (auto* v = eng::SceneManager::Current().FindObjectOfType<tavro::KirnauliVillage>()) {
    for (const tavro::Road& r : v->roads) Walk(r.name, r.pts, spots);
  }
  std::erase_if(spots, [](const Spot& s) { return !Wanted(s.way); });
  return spots;
}

struct Frame {
  int draws = 0;
  long long tris = 0;
};

// The costliest of the three frames after the player stood at `s` and the camera settled behind them.
Frame Visit(const Spot& s, tavro::PlayerInteractor& player, tavro::FollowCamera* follow) {
  // As the game's own "-spawn" puts the player down: the controller off while moved.
  eng::CharacterController* cc = player.object().GetComponent<eng::CharacterController>();
  if (cc) cc->SetEnabled(false);
  player.transform().SetPositionAndRotation(eng::Vec3(s.at.x, 0.1f, s.at.y), eng::Euler(0.0f, s.yaw, 0.0f));
  if (cc) cc->SetEnabled(true);
  if (follow) follow->yaw = s.yaw;
  for (int i = 0; i < 6; ++i) eng::Engine::Step(kDt);
  Frame worst;
  for (int i = 0; i < 3; ++i) {
    eng::Engine::Step(kDt);
    const eng::RenderStats& st = eng::RenderStats::lastFrame();
    worst.draws = std::max(worst.draws, st.drawCalls);
    worst.tris = std::max(worst.tris, static_cast<long long>(st.triangles));
  }
  return worst;
}

void Sweep(const std::string& scene) {
  eng::Random::Reset(1);
  if (!eng::SceneManager::LoadNow(scene)) {
    std::fprintf(stderr, "no scene %s\n", scene.c_str());
    return;
  }
  for (int i = 0; i < 7; ++i) eng::Engine::Step(kDt);
  auto* player = eng::SceneManager::Current().FindObjectOfType<tavro::PlayerInteractor>();
  auto* follow = eng::SceneManager::Current().FindObjectOfType<tavro::FollowCamera>();
  if (!player) {
    std::fprintf(stderr, "%s has no player\n", scene.c_str());
    return;
  }
  const bool all = std::getenv("TAVRO_SWEEP_ALL") != nullptr;
  const std::vector<Spot> spots = Spots(scene);
  Frame mostDraws, mostTris;
  const Spot* atDraws = nullptr;
  const Spot* atTris = nullptr;
  int overDraws = 0, overTris = 0;
  for (const Spot& s : spots) {
    const Frame f = Visit(s, *player, follow);
    if (all)
      std::printf("%-13s %-24s %8.1f %8.1f yaw %6.1f  %4d draws %8lld tris\n", scene.c_str(), s.way.c_str(), s.at.x,
                  s.at.y, s.yaw, f.draws, f.tris);
    if (!atDraws || f.draws > mostDraws.draws) mostDraws = f, atDraws = &s;
    if (!atTris || f.tris > mostTris.tris) mostTris = f, atTris = &s;
    overDraws += f.draws > kDrawBudget;
    overTris += f.tris > kTriBudget;
  }
  if (!atDraws) return;
  std::printf("%-13s %4zu spots | most draws %4d (%lld tris) at %s %.1f,%.1f yaw %.0f | most tris %lld (%d draws) at %s "
              "%.1f,%.1f yaw %.0f | over %d draws: %d, over %lldk tris: %d\n",
              scene.c_str(), spots.size(), mostDraws.draws, mostDraws.tris, atDraws->way.c_str(), atDraws->at.x,
              atDraws->at.y, atDraws->yaw, mostTris.tris, mostTris.draws, atTris->way.c_str(), atTris->at.x,
              atTris->at.y, atTris->yaw, kDrawBudget, overDraws, kTriBudget / 1000, overTris);
  if (const char* e = std::getenv("TAVRO_VIEW_BREAKDOWN"); e && *e == '1') {
    // The worst spot again, its main camera's and minimap's draws by kind and material.
    Visit(*atDraws, *player, follow);
    auto* map = eng::SceneManager::Current().FindObjectOfType<tavro::MapSystem>();
    std::printf("  main camera:\n");
    tavro::bench::PrintBreakdown(*eng::Camera::main());
    if (map && map->mini) {
      const bool fog = eng::RenderSettings::fog;
      eng::RenderSettings::fog = false;  // as around the map cameras' own draws
      std::printf("  minimap:\n");
      tavro::bench::PrintBreakdown(*map->mini);
      eng::RenderSettings::fog = fog;
    }
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  eng::Log::SetEcho(false);
  eng::Args::Set(std::vector<std::string>{"map_sweep"});
  tavro::AutoCapture::switched = true;  // stay in the scene loaded here
  tavro::RegisterScenes();
  setenv("TAVRO_SKIP_DRAWS", "1", 0);  // counted all the same; an explicit 0 draws
  if (!tavro::bench::OpenOffscreen(960, 540)) return 1;
  std::vector<std::string> scenes(argv + 1, argv + argc);
  if (scenes.empty()) scenes = {"SirsautBazaar", "Kirnauli", "Gallery"};
  for (const std::string& s : scenes) Sweep(s);
  eng::Render::Shutdown();
  return 0;
}
