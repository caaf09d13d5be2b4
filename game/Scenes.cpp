#include "game/Scenes.h"

#include "engine/core/scene.h"

namespace tavro {

void RegisterScenes() {
  // Scenes register here as their builders land.
}

std::string FirstScene() {
  for (const char* name : {"Kirnauli", "SirsautBazaar", "Gallery"})
    if (eng::SceneManager::Has(name)) return name;
  return "";
}

void OnPlayStart() {}

}  // namespace tavro
