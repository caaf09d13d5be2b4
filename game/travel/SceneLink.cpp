#include "game/travel/SceneLink.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/physics/collider.h"
#include "game/hud/Hud.h"
#include "game/kit/PropSet.h"
#include "game/kit/VectorText.h"
#include "game/player/FollowCamera.h"
#include "game/player/PlayerController.h"

namespace tavro {

namespace {
constexpr float kToastSeconds = 2.0f;  // how long the departure message shows
constexpr float kFadeSeconds = 0.6f;   // the fade to black before the load
}  // namespace

void SceneLink::OnTriggerEntered(eng::Collider& other) {
  // Fires once: a second collider of the player in the same frame, or the
  // player stepping out and back in while the screen fades, finds it used.
  if (used) return;
  if (!other.object().GetComponentInParent<PlayerController>()) return;  // only the player travels
  used = true;
  eng::Log::Info("[SceneLink] " + object().name() + " entered by player at " +
                 VectorText(other.transform().position()) + " -> " + targetScene);
  StartRoutine(Go());
}

eng::Routine SceneLink::Go() {
  // The player keeps control while the screen fades.
  if (Hud* h = Hud::Get()) {
    h->Toast(message, kToastSeconds);
    co_await h->Fade(1.0f, kFadeSeconds);
  } else {
    co_await eng::WaitSeconds{kFadeSeconds};
  }
  if (!eng::SceneManager::Has(targetScene)) {
    // Nothing to go to: no arrival is left pending for whatever loads next,
    // and the screen comes back.
    eng::Log::Error("[SceneLink] " + object().name() + ": scene '" + targetScene + "' is not in this build");
    if (Hud* h = Hud::Get()) co_await h->Fade(0.0f, kFadeSeconds);
    co_return;
  }
  pendingArrival = arrivalName;
  eng::SceneManager::Load(targetScene);
}

void SceneLink::PlaceArrivingPlayer(PlayerController* player) {
  if (!pendingArrival || pendingArrival->empty()) return;
  const std::string name = *pendingArrival;
  pendingArrival.reset();  // consumed whether or not the point exists
  eng::Scene& scene = eng::SceneManager::Current();
  eng::SceneObject* point = scene.Find(name);
  if (!point) {
    eng::Log::Warning("[SceneLink] arriving at " + name + ": NOT FOUND");
    return;
  }
  const eng::Vec3 at = point->transform().position();
  eng::Log::Info("[SceneLink] arriving at " + name + ": " + VectorText(at));
  if (!player) return;
  float yaw = point->transform().eulerAngles().y;  // 0..360
  if (yaw > 180.0f) yaw -= 360.0f;                  // west reads -90, as the point was made
  player->Warp(at, yaw);
  if (FollowCamera* cam = scene.FindObjectOfType<FollowCamera>()) cam->yaw = yaw;
}

SceneLink* SceneLink::Create(eng::SceneObject* parent, eng::Vec3 pos, eng::Vec3 size, const std::string& scene,
                             const std::string& arrival, const std::string& message) {
  eng::SceneObject* go = eng::SceneObject::Create("SceneLink_" + scene, parent);
  go->transform().SetLocalPosition(pos);
  auto* volume = go->AddComponent<eng::BoxCollider>(eng::Vec3(0.0f), size);
  volume->SetTrigger(true);
  auto* link = go->AddComponent<SceneLink>();
  link->targetScene = scene;
  link->arrivalName = arrival;
  link->message = message;
  return link;
}

eng::SceneObject* SceneLink::Arrival(eng::SceneObject* parent, const std::string& name, eng::Vec3 pos,
                                     float yaw) {
  eng::SceneObject* go = eng::SceneObject::Create(name, parent);
  go->transform().SetLocalPositionAndRotation(pos, eng::AngleAxis(yaw, eng::Vec3(0.0f, 1.0f, 0.0f)));
  return go;
}

eng::SceneObject* MapEdge::Build(eng::SceneObject* parent, Area area, float height) {
  const float x0 = area.x, z0 = area.z, w = area.width, d = area.depth;
  eng::SceneObject* bounds = eng::SceneObject::Create("MapBounds", parent);
  struct Wall {
    eng::Vec3 pos, size;
  };
  const Wall walls[4] = {
      {{x0 + w / 2.0f, height / 2.0f, z0 - 1.0f}, {w + 4.0f, height, 2.0f}},
      {{x0 + w / 2.0f, height / 2.0f, z0 + d + 1.0f}, {w + 4.0f, height, 2.0f}},
      {{x0 - 1.0f, height / 2.0f, z0 + d / 2.0f}, {2.0f, height, d + 4.0f}},
      {{x0 + w + 1.0f, height / 2.0f, z0 + d / 2.0f}, {2.0f, height, d + 4.0f}},
  };
  for (const Wall& wall : walls) {
    eng::SceneObject* edge = eng::SceneObject::Create("Edge", bounds);
    edge->SetLayer(PropSet::BlockerLayer);
    edge->transform().SetLocalPosition(wall.pos);
    edge->AddComponent<eng::BoxCollider>(eng::Vec3(0.0f), wall.size);
  }
  return bounds;
}

std::optional<MapEdge::Area> MapEdge::Find(eng::Scene& scene) {
  eng::SceneObject* bounds = nullptr;
  for (eng::SceneObject* o : scene.AllObjects())
    if (o->name() == "MapBounds") bounds = o;
  if (!bounds) return std::nullopt;
  // Thin in x: a west or east wall; thin in z: a south or north wall. The
  // inner face is the wall's centre moved half its thickness inwards.
  float west = 1e9f, east = -1e9f, south = 1e9f, north = -1e9f;
  int walls = 0;
  for (int i = 0; i < bounds->childCount(); ++i) {
    eng::SceneObject* wall = bounds->child(i);
    auto* box = wall->GetComponent<eng::BoxCollider>();
    if (!box) continue;
    ++walls;
    const eng::Vec3 c = wall->transform().position() + box->center();
    const eng::Vec3 half = box->size() / 2.0f;
    if (half.x < half.z) {
      west = std::min(west, c.x + half.x);
      east = std::max(east, c.x - half.x);
    } else {
      south = std::min(south, c.z + half.z);
      north = std::max(north, c.z - half.z);
    }
  }
  if (walls != 4 || !(west < east) || !(south < north)) return std::nullopt;
  return Area{.x = west, .z = south, .width = east - west, .depth = north - south};
}

}  // namespace tavro
