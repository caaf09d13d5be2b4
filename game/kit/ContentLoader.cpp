#include "game/kit/ContentLoader.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "engine/anim/model.h"
#include "engine/core/log.h"
#include "engine/render/material.h"
#include "engine/render/texture.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using eng::Log;
using eng::MaterialPtr;

void Warn(const std::string& text) { Log::Warning("[Content] " + text); }

// Reads a JSON object; on failure `why` says what went wrong.
bool ReadJson(const fs::path& path, json& out, std::string& why) {
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    why = "missing";
    return false;
  }
  std::ifstream in(path);
  if (!in) {
    why = "unreadable";
    return false;
  }
  try {
    in >> out;
  } catch (const std::exception& e) {
    why = std::string("not valid JSON: ") + e.what();
    return false;
  }
  if (!out.is_object()) {
    why = "not a JSON object";
    return false;
  }
  return true;
}

eng::Color ReadColor(const json& j, eng::Color fallback) {
  if (!j.is_array() || j.size() < 3) return fallback;
  for (const auto& v : j)
    if (!v.is_number()) return fallback;
  return eng::Color(j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j.size() > 3 ? j[3].get<float>() : 1.0f);
}

// One material from its entry; null when the entry has no name.
MaterialPtr MakeMaterial(const json& m, const fs::path& folder) {
  std::string name = m.value("name", std::string());
  if (name.empty()) return nullptr;
  auto mat = eng::Material::Create(name, ReadColor(m.value("color", json()), eng::Color(1.0f)));
  std::string tex = m.value("texture", std::string());
  if (!tex.empty()) {
    std::error_code ec;
    fs::path path = folder / tex;
    if (!fs::exists(path, ec))
      Warn("texture " + tex + " of material " + name + " is missing; using its plain colour");
    else
      mat->baseMap = eng::Texture::LoadPNG(path.string(), true);  // logs its own line when broken
    if (mat->baseMap) {
      mat->baseMap->name = name;
      if (m.value("clamp", false)) {
        mat->baseMap->wrap = eng::TextureWrap::Clamp;
        mat->baseMap->MarkChanged();
      }
    } else {
      // Keep the surface's overall colour so it still reads right from afar.
      mat->baseColor = ReadColor(m.value("average", json()), mat->baseColor);
    }
  }
  if (m.contains("emission")) {
    eng::Color e = ReadColor(m["emission"], eng::Color(0, 0, 0, 1));
    mat->emissionColor = eng::Color(e.r, e.g, e.b, 1.0f);
  }
  mat->surface = m.value("surface", 0) == 1 ? eng::SurfaceType::Transparent : eng::SurfaceType::Opaque;
  mat->alphaClip = m.value("alphaClip", false);
  mat->alphaCutoff = m.value("cutoff", 0.5f);
  mat->doubleSided = m.value("doubleSided", false);
  mat->smoothness = m.value("smoothness", 0.2f);
  return mat;
}

// Slot name -> where a material of that slot goes in the set.
using Filler = std::function<void(TavroMaterials&, const MaterialPtr&)>;
const std::map<std::string, Filler>& Slots() {
  static const std::map<std::string, Filler> slots = [] {
    std::map<std::string, Filler> s;
#define TAVRO_ONE(field) s[#field] = [](TavroMaterials& t, const MaterialPtr& m) { t.field = m; }
#define TAVRO_LIST(field) s[#field] = [](TavroMaterials& t, const MaterialPtr& m) { t.field.push_back(m); }
    TAVRO_LIST(plaster); TAVRO_ONE(plasterRaw); TAVRO_ONE(brick); TAVRO_ONE(road); TAVRO_ONE(ground);
    TAVRO_ONE(concrete); TAVRO_ONE(darkConcrete); TAVRO_ONE(shutter);
    TAVRO_ONE(glass); TAVRO_ONE(metal); TAVRO_ONE(wood); TAVRO_ONE(tank); TAVRO_ONE(tarpBlue);
    TAVRO_ONE(tarpOrange); TAVRO_ONE(interior); TAVRO_ONE(rebar); TAVRO_ONE(white); TAVRO_ONE(bark);
    TAVRO_LIST(leaves); TAVRO_LIST(goods); TAVRO_ONE(wire);
    TAVRO_ONE(led); TAVRO_ONE(tubeLight); TAVRO_ONE(coals); TAVRO_ONE(water); TAVRO_ONE(pumpMetal);
    TAVRO_ONE(waterParticle); TAVRO_ONE(steel);
    TAVRO_LIST(signs);
    TAVRO_LIST(villageSigns); TAVRO_ONE(panchayatWall); TAVRO_ONE(maroonTrim); TAVRO_ONE(tankConcrete);
    TAVRO_ONE(whitewash); TAVRO_ONE(cropGreen); TAVRO_ONE(cropGold); TAVRO_ONE(mud); TAVRO_ONE(palmFrond);
    TAVRO_ONE(villageGround); TAVRO_ONE(clayTiles); TAVRO_ONE(thatch); TAVRO_ONE(mudWall);
    TAVRO_ONE(mortarBrick); TAVRO_ONE(tinSheet); TAVRO_ONE(limewash); TAVRO_ONE(blueWash);
    TAVRO_ONE(pinkWash); TAVRO_ONE(laneCement); TAVRO_ONE(charpaiWeave); TAVRO_ONE(dungCake);
    TAVRO_LIST(packets); TAVRO_ONE(gravel); TAVRO_ONE(highway); TAVRO_ONE(templeRed);
    TAVRO_ONE(mustardWall); TAVRO_ONE(orangeTrim); TAVRO_ONE(doorFrame); TAVRO_ONE(purple);
#undef TAVRO_ONE
#undef TAVRO_LIST
    return s;
  }();
  return slots;
}

PropSet::ModelPtr LoadModel(const fs::path& folder, const json& entry) {
  if (!entry.is_string() || entry.get<std::string>().empty()) return nullptr;
  fs::path path = folder / entry.get<std::string>();
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    Warn("model " + path.lexically_normal().string() + " is missing; that prop is left out");
    return nullptr;
  }
  return eng::Model::Load(path.string());  // logs its own line when the file is broken
}

std::shared_ptr<eng::Texture> LoadTexture(const fs::path& folder, const json& entry) {
  if (!entry.is_string() || entry.get<std::string>().empty()) return nullptr;
  fs::path path = folder / entry.get<std::string>();
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    Warn("texture " + path.lexically_normal().string() + " is missing");
    return nullptr;
  }
  return eng::Texture::LoadPNG(path.string(), true);
}

PropSetPtr ReadProps(const json& p, const fs::path& folder, const Content& c) {
  auto props = std::make_shared<PropSet>();
  auto model = [&](const char* key) { return p.contains(key) ? LoadModel(folder, p[key]) : nullptr; };
  auto models = [&](const char* key) {
    std::vector<PropSet::ModelPtr> out;
    if (p.contains(key) && p[key].is_array())
      for (const auto& e : p[key])
        if (auto m = LoadModel(folder, e)) out.push_back(m);
    return out;
  };
  auto material = [&](const json& e) -> MaterialPtr {
    if (!e.is_string()) return nullptr;
    auto it = c.byName.find(e.get<std::string>());
    if (it != c.byName.end()) return it->second;
    if (!e.get<std::string>().empty()) Warn("prop set material " + e.get<std::string>() + " is not in the material set");
    return nullptr;
  };
  props->monoblocChair = model("monoblocChair");
  props->bench = model("bench");
  props->lpgTank = model("lpgTank");
  props->enamelPot = model("enamelPot");
  props->brassPot = model("brassPot");
  props->clayPot = model("clayPot");
  props->plasticCrate = model("plasticCrate");
  props->woodenCrate = model("woodenCrate");
  props->jerrycan = model("jerrycan");
  props->basket = model("basket");
  props->stool = model("stool");
  props->planks = material(p.value("planks", json()));
  props->trees = models("trees");
  props->shrubs = models("shrubs");
  props->grassClumps = models("grassClumps");
  if (p.contains("leafCards") && p["leafCards"].is_array())
    for (const auto& e : p["leafCards"])
      if (auto m = material(e)) props->leafCards.push_back(m);
  props->treeBark = material(p.value("treeBark", json()));
  props->chaiwalaModel = model("chaiwalaModel");
  props->chaiwalaIsStandIn = p.value("chaiwalaIsStandIn", false);
  props->standInTop = LoadTexture(folder, p.value("standInTop", json()));
  props->standInBottom = LoadTexture(folder, p.value("standInBottom", json()));
  props->standInBody = LoadTexture(folder, p.value("standInBody", json()));
  // The vendors' controller: the one the vendor model carries, or a model file of its own.
  json ctl = p.value("npcController", json());
  if (ctl.is_string() && ctl.get<std::string>() == "chaiwalaModel") {
    if (props->chaiwalaModel) props->npcController = props->chaiwalaModel->controller;
  } else if (auto m = LoadModel(folder, ctl)) {
    props->npcController = m->controller;
  }
  return props;
}

}  // namespace

std::string ContentLoader::AssetsRoot() {
  if (const char* env = std::getenv("TAVRO_ASSETS"); env && *env) return env;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  for (fs::path dir = exe.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (fs::exists(dir / "assets" / "sets" / "materials.json", ec)) return (dir / "assets").string();
    if (dir == dir.root_path()) break;
  }
  return "";
}

const Content& ContentLoader::Shared() {
  static const Content content = [] {
    std::string root = AssetsRoot();
    if (root.empty()) {
      Warn("no generated assets found beside the executable (set TAVRO_ASSETS to the build's assets folder)");
      return Content{};
    }
    return Load((fs::path(root) / "sets").string());
  }();
  return content;
}

Content ContentLoader::Load(const std::string& setsFolder) {
  Content c;
  fs::path folder(setsFolder);
  c.folder = setsFolder;
  json mats;
  std::string why;
  if (!ReadJson(folder / "materials.json", mats, why)) {
    Warn("no material set at " + (folder / "materials.json").string() + " (" + why + ")");
  } else {
    auto set = std::make_shared<TavroMaterials>();
    const json list = mats.value("materials", json::array());
    for (const json& m : list) {
      if (!m.is_object()) continue;
      MaterialPtr mat = MakeMaterial(m, folder);
      if (!mat) continue;
      std::string slot = m.value("slot", std::string());
      auto it = Slots().find(slot);
      if (it != Slots().end()) it->second(*set, mat);
      else if (slot.rfind("props.", 0) != 0) Warn("material " + mat->name + " names an unknown slot \"" + slot + "\"");
      c.all.push_back(mat);
      c.byName[mat->name] = mat;
      c.slots.push_back(slot);
    }
    c.materials = set;
  }
  json props;
  if (!ReadJson(folder / "props.json", props, why))
    Warn("no prop set at " + (folder / "props.json").string() + " (" + why + ")");
  else
    c.props = ReadProps(props, folder, c);
  return c;
}

}  // namespace tavro
