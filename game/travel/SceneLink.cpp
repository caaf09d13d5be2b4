#include "game/travel/SceneLink.h"

#include "engine/core/scene_object.h"
#include "engine/physics/collider.h"
#include "game/kit/PropSet.h"

namespace tavro {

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

}  // namespace tavro
