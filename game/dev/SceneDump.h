#pragma once
// A text dump of a whole built scene for comparing builds: one line per object
// in hierarchy order (parents first, children in order), tab-separated:
//   path  position  rotation  scale  mesh  material  colliders  layer  active  components
// after a header line "# scene NAME seed SEED objects COUNT".
#include <cstdint>
#include <optional>
#include <string>

namespace eng {
class Scene;
}

namespace tavro {

class SceneDump {
public:
  // The dump of `scene` as it stands now.
  static std::string Write(const eng::Scene& scene);
  // Loads the registered scene `name` now (headless callers only) with every
  // builder's seed replaced by `seed` when given, and writes its dump into
  // `out`. False, with one log line, when no such scene is registered.
  static bool Build(const std::string& name, std::optional<int32_t> seed, std::string& out);
};

}  // namespace tavro
