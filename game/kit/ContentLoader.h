#pragma once
// Reads the generated material set and prop set (made by the content
// generator at build time into <build>/assets/sets/) into a TavroMaterials and a
// PropSet. A missing file or entry never stops the game:
// - no material set file (or an unreadable one): Materials() is null, with one
//   log line; the builders then report ": no material set assigned";
// - a slot absent from the file stays empty (builders use their fallbacks); a
//   material whose texture is missing keeps its colour;
// - no prop set file: Props() is null; a missing model leaves its field empty
//   (the builders leave that prop out).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/kit/PropSet.h"
#include "game/kit/TavroMaterials.h"

namespace tavro {

// Everything read from one folder of generated sets.
struct Content {
  TavroMaterialsPtr materials;  // null when the material set could not be read
  PropSetPtr props;             // null when the prop set could not be read
  // Every material of the file (the set's slots and the prop set's own), in file order.
  std::vector<std::shared_ptr<eng::Material>> all;
  // The same by name.
  std::map<std::string, std::shared_ptr<eng::Material>> byName;
  // Slot (or "props.field") of each material, in file order, for review tools.
  std::vector<std::string> slots;
  std::string folder;           // where it was read from ("" if nothing was found)
};

class ContentLoader {
public:
  // The folder of generated assets: $TAVRO_ASSETS when set, else the first
  // "assets" folder holding sets/materials.json beside the executable or in one
  // of its parent folders. "" when there is none.
  static std::string AssetsRoot();
  // The process-wide content, read from AssetsRoot()/sets on first use and
  // shared by every scene after that.
  static const Content& Shared();
  static TavroMaterialsPtr Materials() { return Shared().materials; }
  static PropSetPtr Props() { return Shared().props; }

  // Reads the sets in `setsFolder` (the folder holding materials.json and
  // props.json). Never throws; problems are logged, one line each, tagged "[Content]".
  static Content Load(const std::string& setsFolder);
};

}  // namespace tavro
