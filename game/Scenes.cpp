#include "game/Scenes.h"

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/render_settings.h"
#include "game/AutoCapture.h"
#include "game/ContentLoader.h"
#include "game/KirnauliVillage.h"
#include "game/Lively.h"
#include "game/PlayerRig.h"
#include "game/TavroStreet.h"

namespace tavro {

namespace {

// The village and the gallery: the street's afternoon sun, sky and haze, the
// builder with the shared sets and seed, the player and follow camera at the
// spawn point with the capture switch, and the lighting refresh.
void SetupVillage(eng::Scene& scene, bool gallery) {
  eng::RenderSettings::Reset();
  eng::RenderSettings::fog = true;
  eng::RenderSettings::fogStartDistance = 60.0f;
  eng::RenderSettings::fogEndDistance = 350.0f;
  eng::SceneObject* sun = scene.CreateObject("Sun");
  // The street's afternoon sun: 48 degrees high from the south-west.
  sun->transform().SetLocalRotation(eng::Euler(48.0f, 40.0f, 0.0f));
  auto* light = sun->AddComponent<eng::Light>();
  light->type = eng::LightType::Directional;
  light->color = eng::Color(1.0f, 0.94f, 0.84f, 1.0f);
  light->intensity = 1.15f;
  light->shadows = true;
  eng::RenderSettings::sun = light;

  eng::SceneObject* go = scene.CreateObject(gallery ? "Gallery" : "Kirnauli");
  go->SetActive(false);
  auto* village = go->AddComponent<KirnauliVillage>();
  village->mats = ContentLoader::Materials();
  village->props = ContentLoader::Props();
  village->seed = 20261207;
  village->gallery = gallery;
  go->SetActive(true);  // builds the place

  // The player at the spawn point with the follow camera and the capture switch.
  if (gallery)
    CreatePlayerRig(scene, KirnauliVillage::GallerySpawn, 70.0f);  // looking along the row
  else
    CreatePlayerRig(scene, KirnauliVillage::Spawn, KirnauliVillage::SpawnYaw);

  scene.CreateObject("Environment")->AddComponent<EnvironmentBoot>();
}

// The bazaar street: the afternoon sun, sky and haze, the street builder with
// the shared sets, the lighting refresh, a camera looking east down the street
// from eye height, and the capture switch.
void SetupBazaar(eng::Scene& scene) {
  eng::RenderSettings::Reset();
  eng::RenderSettings::fog = true;
  eng::RenderSettings::fogStartDistance = 60.0f;
  eng::RenderSettings::fogEndDistance = 350.0f;
  eng::SceneObject* sun = scene.CreateObject("Sun");
  // 48 degrees high from the south-west, so the north row's fronts take the light.
  sun->transform().SetLocalRotation(eng::Euler(48.0f, 40.0f, 0.0f));
  auto* light = sun->AddComponent<eng::Light>();
  light->type = eng::LightType::Directional;
  light->color = eng::Color(1.0f, 0.94f, 0.84f, 1.0f);
  light->intensity = 1.15f;
  light->shadows = true;
  eng::RenderSettings::sun = light;

  eng::SceneObject* go = scene.CreateObject("Street");
  go->SetActive(false);
  auto* street = go->AddComponent<TavroStreet>();
  street->mats = ContentLoader::Materials();
  street->props = ContentLoader::Props();
  street->seed = 20261207;
  street->streetStart = -80.0f;
  street->streetEnd = 52.0f;
  go->SetActive(true);  // builds the street

  // The player at the street's west end, facing east along it, with the
  // follow camera and the capture switch.
  CreatePlayerRig(scene, eng::Vec3(street->streetStart - 8.0f, 0.1f, 0.0f), 90.0f);

  scene.CreateObject("Environment")->AddComponent<EnvironmentBoot>();
}

}  // namespace

void RegisterScenes() {
  // Scenes register here as their builders land.
  eng::SceneManager::Register("SirsautBazaar", SetupBazaar);
  eng::SceneManager::Register("Kirnauli", [](eng::Scene& s) { SetupVillage(s, false); });
  eng::SceneManager::Register("Gallery", [](eng::Scene& s) { SetupVillage(s, true); });
}

std::string FirstScene() {
  for (const char* name : {"Kirnauli", "SirsautBazaar", "Gallery"})
    if (eng::SceneManager::Has(name)) return name;
  return "";
}

void OnPlayStart() {}

}  // namespace tavro
