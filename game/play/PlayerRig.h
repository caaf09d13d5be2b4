#pragma once
// Puts the player and the follow camera into a scene: the player object with
// its PlayerController, capsule character controller and the animated player
// model on a child; the main camera with its FollowCamera and the audio
// listener; and the scene's AutoCapture. Every playable scene uses it.
#include <string>

#include "engine/core/math.h"

namespace eng {
class Camera;
class Scene;
class SceneObject;
}  // namespace eng

namespace tavro {

class FollowCamera;
class PlayerController;

// What CreatePlayerRig made.
struct PlayerRig {
  eng::SceneObject* player = nullptr;        // "Player": controller, capsule, model child
  PlayerController* controller = nullptr;    // the player's controller
  eng::SceneObject* model = nullptr;         // the model's root object (null when the model is missing)
  eng::SceneObject* camera = nullptr;        // "Main Camera"
  FollowCamera* follow = nullptr;            // the camera's orbit
};

// Creates the rig in `scene` with the player's feet at `feet` (world, m)
// facing `yaw` degrees. A missing player model is logged once and the player
// walks without one.
PlayerRig CreatePlayerRig(eng::Scene& scene, eng::Vec3 feet, float yaw);

// Where the player model is read from: <assets>/characters/player.gltf.
std::string PlayerModelPath();

}  // namespace tavro
