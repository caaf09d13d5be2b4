#include "game/play/PlayerRig.h"

#include <filesystem>
#include <memory>

#include "engine/anim/model.h"
#include "engine/audio/audio.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/physics/character_controller.h"
#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "game/travel/AutoCapture.h"
#include "game/kit/ContentLoader.h"
#include "game/kit/FlatSkin.h"
#include "game/player/FollowCamera.h"
#include "game/player/PlayerController.h"
#include "game/play/PlayerInteractor.h"

namespace tavro {

namespace {

// The player model, read once per process and shared by every scene.
const eng::ModelPtr& PlayerModel() {
  static eng::ModelPtr model;
  static bool tried = false;
  if (!tried) {
    tried = true;
    const std::string path = PlayerModelPath();
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(path, ec)) {
      eng::Log::Warning("[PlayerController] player model '" + (path.empty() ? std::string("characters/player.gltf") : path) +
                        "' is missing; the player walks without a body");
    } else {
      model = eng::Model::Load(path);  // logs its own line when the file is broken
    }
  }
  return model;
}

}  // namespace

std::string PlayerModelPath() {
  const std::string root = ContentLoader::AssetsRoot();
  if (root.empty()) return "";
  return (std::filesystem::path(root) / "characters" / "player.gltf").string();
}

PlayerRig CreatePlayerRig(eng::Scene& scene, eng::Vec3 feet, float yaw) {
  PlayerRig rig;

  // The camera first, so the player's movement has its facing from frame one.
  rig.camera = scene.CreateObject("Main Camera");
  rig.camera->transform().SetLocalPositionAndRotation(feet + eng::Vec3(0.0f, 1.6f, 0.0f), eng::Euler(12.0f, yaw, 0.0f));
  auto* camera = rig.camera->AddComponent<eng::Camera>();
  camera->fieldOfView = 60.0f;
  camera->nearClipPlane = 0.1f;
  camera->farClipPlane = 600.0f;
  rig.camera->AddComponent<eng::AudioListener>();

  // The player: on layer 2, so the player's own capsule never stops the
  // camera's clearance sweep or the floor and free-space probes.
  rig.player = scene.CreateObject("Player");
  rig.player->SetLayer(Layer::IgnoreRaycast);
  rig.player->transform().SetLocalPositionAndRotation(feet, eng::Euler(0.0f, yaw, 0.0f));
  auto* cc = rig.player->AddComponent<eng::CharacterController>();
  cc->SetRadius(0.28f);
  cc->SetHeight(1.7f);
  cc->SetCenter(eng::Vec3(0.0f, 0.85f, 0.0f));
  cc->SetStepOffset(0.3f);
  cc->SetSlopeLimit(45.0f);
  if (const eng::ModelPtr& model = PlayerModel()) {
    rig.model = model->Instantiate(rig.player);
    // One draw per pass for the player's body instead of one per material.
    for (auto* body : rig.model->GetComponentsInChildren<eng::SkinnedMeshRenderer>()) FlattenSkin(*body, "player_body");
  }

  // Added last: on creation it finds the capsule and the model's animator.
  rig.controller = rig.player->AddComponent<PlayerController>();
  rig.controller->cameraRig = rig.camera;
  // Beside the controller: finds and uses the spots around the player.
  rig.player->AddComponent<PlayerInteractor>();

  rig.follow = rig.camera->AddComponent<FollowCamera>();
  rig.follow->target = rig.player;

  scene.CreateObject("AutoCapture")->AddComponent<AutoCapture>();
  return rig;
}

}  // namespace tavro
