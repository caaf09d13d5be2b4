/*
 * Runs the engine without a window for the developer drivers. Begin installs the modules and loads
 * a scene, after which a driver sets input, calls Step and reads the current scene through the
 * lookups; End closes the run. The frame step is the one variable kept here, and Begin leaves it
 * alone, so a step once set carries over to later runs.
 */
#include "game/dev/DevRun.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/platform/input.h"
#include "game/hud/GameState.h"
#include "game/play/PlayerInteractor.h"
#include "game/player/PlayerController.h"
#include "game/travel/AutoCapture.h"
#include "game/travel/SceneLink.h"

namespace tavro::DevRun {

bool Begin(const std::string& scene, unsigned seed) {
  eng::Engine::SetMode(eng::RunMode::Headless);
  eng::Engine::ClearQuit();
  eng::Physics::Install();
  eng::Input::Install();
  eng::Audio::Install();
  // Seeded before the load, so that whatever the scene draws from this generator while loading
  // repeats too.
  eng::Random::Reset(seed);
  AutoCapture::switched = true;  // the driver picks the scenes, not "-map"
  GameState::ResetOnPlay();
  if (!eng::SceneManager::Has(scene)) {
    eng::Log::Error("[DevRun] no scene '" + scene + "' in this build");
    return false;
  }
  return eng::SceneManager::LoadNow(scene);
}

void End() {
  eng::SceneManager::Current().Clear();
  eng::Physics::Shutdown();
  eng::Audio::Shutdown();
}

namespace {
float g_step = Frame;
}  // namespace

float FrameStep() { return g_step; }
void SetFrameStep(float seconds) { g_step = seconds; }

void Step() { eng::Engine::Step(g_step); }

PlayerController* Player() { return eng::SceneManager::Current().FindObjectOfType<PlayerController>(); }

PlayerInteractor* Interactor() { return eng::SceneManager::Current().FindObjectOfType<PlayerInteractor>(); }

std::optional<Area> MapArea() {
  const std::optional<MapEdge::Area> a = MapEdge::Find(eng::SceneManager::Current());
  if (!a) return std::nullopt;
  return Area{a->x, a->z, a->x + a->width, a->z + a->depth};
}

std::string SceneNames() {
  std::string out;
  for (const std::string& n : eng::SceneManager::Names()) out += (out.empty() ? "" : ", ") + n;
  return out;
}

size_t ResidentKb() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long pages = 0, resident = 0;
  const int n = std::fscanf(f, "%lu %lu", &pages, &resident);
  std::fclose(f);
  if (n != 2) return 0;
  // statm counts pages: 2500 resident pages of 4096 bytes give 10000 kB.
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE)) / 1024;
}

eng::Vec2 StickFor(const PlayerController& player, eng::Vec3 dir) {
  dir.y = 0.0f;
  const float len = glm::length(dir);
  // A direction with no horizontal part gives a centred stick instead of a division by zero.
  if (len < 1e-5f) return eng::Vec2(0.0f);
  dir /= len;
  eng::Vec3 fwd(0.0f, 0.0f, 1.0f);
  if (eng::SceneObject* rig = player.cameraRig.get()) fwd = rig->transform().forward();
  fwd.y = 0.0f;
  // A camera looking straight up or down has no heading, so +z stands in.
  if (glm::length(fwd) < 1e-5f) fwd = eng::Vec3(0.0f, 0.0f, 1.0f);
  fwd = glm::normalize(fwd);
  const eng::Vec3 right = glm::cross(eng::Vec3(0.0f, 1.0f, 0.0f), fwd);
  // Both axes are perpendicular and of unit length, so the stick has length 1. With the camera
  // facing +x, right is -z, and a dir of +z gives (-1, 0), full left.
  return eng::Vec2(glm::dot(dir, right), glm::dot(dir, fwd));
}

}  // namespace tavro::DevRun
