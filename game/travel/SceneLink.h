#pragma once
// Scene travel: a SceneLink is an invisible trigger volume at the end of a road
// that takes the player to another scene and names the arrival point to put
// them at there. Arrival points are empty, named objects. MapEdge builds the
// invisible walls round a scene's playable rectangle.
#include <optional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/routine.h"

namespace eng {
class Collider;
class Scene;
class SceneObject;
}  // namespace eng

namespace tavro {

class PlayerController;

class SceneLink : public eng::Component {
public:
  std::string targetScene;  // name of the scene to load
  std::string arrivalName;  // name of the arrival-point object to look for in that scene
  std::string message;      // toast shown on departure
  // The arrival-point name carried across a scene load; none when no arrival is pending.
  static inline std::optional<std::string> pendingArrival;
  bool used = false;        // set when the link has fired; a link fires at most once

  // An object "SceneLink_" + scene under `parent` at local `pos` with a box
  // trigger volume of `size` (m) centred on it and a SceneLink to `scene`.
  static SceneLink* Create(eng::SceneObject* parent, eng::Vec3 pos, eng::Vec3 size, const std::string& scene,
                           const std::string& arrival, const std::string& message);
  // An empty object `name` under `parent` at local `pos`, turned `yaw` degrees
  // about the vertical: where an arriving player is put.
  static eng::SceneObject* Arrival(eng::SceneObject* parent, const std::string& name, eng::Vec3 pos, float yaw);

  // Puts a player who came through a link at the pending arrival point of the
  // scene just loaded, facing its way, and turns the scene's follow camera to
  // match; then nothing is pending any more. Called once by the player's
  // interactor when it starts, after "-spawn". Nothing happens (and nothing is
  // logged) when no arrival is pending.
  static void PlaceArrivingPlayer(PlayerController* player);

  // A body entered the volume: the player (a collider on or under an object
  // with a PlayerController) sets off the departure, once; anything else is
  // ignored.
  void OnTriggerEntered(eng::Collider& other) override;

private:
  // The departure: the message, the fade to black, then the other scene.
  eng::Routine Go();
};

// The four invisible walls round a scene's playable rectangle.
class MapEdge {
public:
  // A rectangle on the ground plane.
  struct Area {
    float x = 0.0f;      // minimum x, m
    float z = 0.0f;      // minimum z, m
    float width = 0.0f;  // extent in x, m
    float depth = 0.0f;  // extent in z, m
  };
  // Makes "MapBounds" under `parent` with four "Edge" walls on the blocker
  // layer, 2 m thick and `height` m tall, their inner faces on the area's edges.
  static eng::SceneObject* Build(eng::SceneObject* parent, Area area, float height = 40.0f);
  // The area inside the walls of `scene`'s "MapBounds" (the inner faces of its
  // four walls); none when the scene has no such four walls.
  static std::optional<Area> Find(eng::Scene& scene);
};

}  // namespace tavro
