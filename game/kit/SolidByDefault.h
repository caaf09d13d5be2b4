#pragma once
// The pass that makes a built scene solid: after the build steps it gives a box
// collider to every visible mesh under the static root that has none, unless the
// mesh is passable by name or material, lies inside furniture or a blocker
// volume, or is too flat, too thin or too high to matter. The audit lists what
// is still walk-through or floating.
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/mesh.h"

namespace eng {
class Material;
class SceneObject;
}

namespace tavro {

class SolidByDefault {
public:
  // Lower-case words that make an object passable when its name contains one.
  static constexpr std::array<std::string_view, 45> Passable = {
      "leaf",   "leaves", "grass",  "shrub",    "frond",  "wire",    "line",  "dash",  "crease",
      "decal",  "shadow", "water",  "stream",   "splash", "sign",    "poster", "welcome", "paint",
      "stain",  "road",   "lane",   "ground",   "field",  "crop",    "path",  "pave",  "gravel",
      "puddle", "glass",  "outfield", "pitch",  "flag",   "rangoli", "cloth", "tarp",  "paper",
      "notice", "smoke",  "glow",   "led",      "tube",   "bulb",    "rope",  "hair",  "weave"};

  // Adds box colliders to the meshes under `root` that should block; returns
  // how many it added.
  static int Apply(eng::SceneObject* root);
  // Writes the audit report (one log message): `added` colliders, then what is
  // still walk-through and what floats, by path below `root`.
  static void Audit(eng::SceneObject* root, int added);

private:
  // Each material's verdict, kept through one pass.
  using MaterialVerdicts = std::unordered_map<const eng::Material*, bool>;
  // Passable by its name or its renderer's material (that verdict taken from
  // and kept in `verdicts` when given).
  static bool IsPassable(const eng::SceneObject* go, MaterialVerdicts* verdicts = nullptr);
  // Leaves, grass, foliage and water by name, and transparent surfaces.
  static bool PassableMaterial(const eng::Material& m);
  // True if `t` or an ancestor below `root` carries Furniture.
  static bool InFurniture(const eng::SceneObject* t, const eng::SceneObject* root);
  // True if `b` lies inside some volume grown by 0.05 m on every side.
  static bool InsideAny(const eng::Bounds& b, const std::vector<eng::Bounds>& volumes);
  // The names from just below `root` down to `t`, joined by "/".
  static std::string Path(const eng::SceneObject* t, const eng::SceneObject* root);
  // World bounds of every active collider at or below `root` on the blocker layer.
  static std::vector<eng::Bounds> BlockerVolumes(eng::SceneObject* root);
};

}  // namespace tavro
