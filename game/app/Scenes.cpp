#include "game/app/Scenes.h"

#include "engine/core/args.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/render_settings.h"
#include "game/kit/ContentLoader.h"
#include "game/life/StreetLife.h"
#include "game/map/MapSystem.h"
#include "game/village/KirnauliVillage.h"
#include "game/ambience/Lively.h"
#include "game/hud/GameState.h"
#include "game/play/PlayerRig.h"
#include "game/street/TavroStreet.h"

namespace tavro {

namespace {

// The afternoon of both places: the sun 48 degrees high from the south-west
// (so the street's north row takes the light), warm white, and the haze.
void SetupAfternoon(eng::Scene& scene) {
  eng::RenderSettings::Reset();
  eng::RenderSettings::fog = true;
  eng::RenderSettings::fogStartDistance = 60.0f;
  eng::RenderSettings::fogEndDistance = 350.0f;
  eng::SceneObject* sun = scene.CreateObject("Sun");
  sun->transform().SetLocalRotation(eng::Euler(48.0f, 40.0f, 0.0f));
  auto* light = sun->AddComponent<eng::Light>();
  light->type = eng::LightType::Directional;
  light->color = eng::Color(1.0f, 0.94f, 0.84f, 1.0f);
  light->intensity = 1.15f;
  light->shadows = true;
  eng::RenderSettings::sun = light;
}

// A builder on its own object with the shared sets and seed; `configure` sets
// its other fields before the object activates, which builds the place.
template <class Builder, class Configure>
Builder* CreateBuilder(eng::Scene& scene, const char* name, Configure configure) {
  eng::SceneObject* go = scene.CreateObject(name);
  go->SetActive(false);
  auto* builder = go->AddComponent<Builder>();
  builder->mats = ContentLoader::Materials();
  builder->props = ContentLoader::Props();
  builder->seed = 20261207;
  configure(*builder);
  go->SetActive(true);
  return builder;
}

// The people and animals of a built place, on their own object after
// everything else, from the builder's seed (or the dump's override of it).
void AddLife(eng::Scene& scene, const TavroStreet& builder, LifePlan plan) {
  if (!StreetLife::Enabled) return;
  eng::SceneObject* go = scene.CreateObject("Life");
  go->SetActive(false);
  auto* life = go->AddComponent<StreetLife>();
  life->seed = TavroStreet::SeedOverride.value_or(builder.seed);
  life->plan = std::move(plan);
  go->SetActive(true);
}

// What the village builder builds: the village itself or the gallery of its buildings.
enum class VillageBuild { Village, Gallery };

// The village or the gallery, with the player at its spawn point.
void SetupVillage(eng::Scene& scene, VillageBuild build) {
  const bool gallery = build == VillageBuild::Gallery;
  SetupAfternoon(scene);
  auto* village = CreateBuilder<KirnauliVillage>(scene, gallery ? "Gallery" : "Kirnauli",
                                                [&](KirnauliVillage& v) { v.gallery = gallery; });
  if (gallery)
    CreatePlayerRig(scene, KirnauliVillage::GallerySpawn, 70.0f);  // looking along the row
  else
    CreatePlayerRig(scene, KirnauliVillage::Spawn, KirnauliVillage::SpawnYaw);
  scene.CreateObject("MapSystem")->AddComponent<MapSystem>()->seed = village->seed;
  scene.CreateObject("Environment")->AddComponent<EnvironmentBoot>();
  if (!gallery) AddLife(scene, *village, StreetLife::VillagePlan(*village));
}

// The bazaar street, with the player at its west end facing east along it.
void SetupBazaar(eng::Scene& scene) {
  SetupAfternoon(scene);
  auto* street = CreateBuilder<TavroStreet>(scene, "Street", [](TavroStreet& s) {
    s.streetStart = -80.0f;
    s.streetEnd = 52.0f;
  });
  CreatePlayerRig(scene, eng::Vec3(street->streetStart - 8.0f, 0.1f, 0.0f), 90.0f);
  scene.CreateObject("MapSystem")->AddComponent<MapSystem>()->seed = street->seed;
  scene.CreateObject("Environment")->AddComponent<EnvironmentBoot>();
  AddLife(scene, *street, StreetLife::BazaarPlan(*street));
}

}  // namespace

void RegisterScenes() {
  eng::SceneManager::Register("SirsautBazaar", SetupBazaar);
  eng::SceneManager::Register("Kirnauli", [](eng::Scene& s) { SetupVillage(s, VillageBuild::Village); });
  eng::SceneManager::Register("Gallery", [](eng::Scene& s) { SetupVillage(s, VillageBuild::Gallery); });
}

std::string FirstScene() {
  for (const char* name : {"Kirnauli", "SirsautBazaar", "Gallery"})
    if (eng::SceneManager::Has(name)) return name;
  return "";
}

void OnPlayStart() { GameState::ResetOnPlay(); }

void ApplySeedSwitch() {
  std::optional<std::string> text = eng::Args::Value("-seed");
  if (!text) return;
  if (std::optional<int> n = eng::Args::ParseInt(*text)) {
    TavroStreet::SeedOverride = *n;
    eng::Log::Info("[App] building every place from seed " + std::to_string(*n));
  } else {
    eng::Log::Warning("[App] -seed '" + *text + "' is not a whole number; the places keep their own seeds");
  }
}

}  // namespace tavro
