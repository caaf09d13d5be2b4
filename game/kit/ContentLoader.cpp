/*
 * Turns materials.json and props.json of a sets folder into one Content. Load reads the materials
 * first, because the prop set then looks its own materials up by name among them. Each material
 * entry is read through an Entry, which supplies defaults and gathers complaints, then filed under
 * the slot it names. A missing file, a wrong type or a broken entry costs a log line and a gap in
 * the result, so callers must expect empty fields. Shared finds the folder through AssetsRoot and
 * keeps the result of a single load for the whole process.
 */
#include "game/kit/ContentLoader.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "engine/anim/model.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/render/material.h"
#include "engine/render/texture.h"

namespace tavro {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using eng::Log;
using eng::MaterialPtr;

// Content files can hold anything: their text in a line is escaped and cut.
void Warn(const std::string& text) { Log::Warning("[Content] " + Log::Readable(text, 2 * Log::kReadableBytes)); }

// Reads a JSON object; on failure `why` says what went wrong.
bool ReadJson(const fs::path& path, json& out, std::string& why) {
  // Asked before opening, since a stream can open a folder, or block on a pipe, without an error.
  // An empty answer means go on, which also leaves `why` empty on success.
  why = eng::Files::NotRegular(path.string());
  if (!why.empty()) return false;
  std::ifstream in(path);
  if (!in) {
    why = "unreadable";
    return false;
  }
  // The parser throws on malformed text; caught here, it becomes a reason like the others, and the
  // caller can carry on with its other file.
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

// Worded with its article to fit "is ..., not ..." in the log lines. The default case takes in the
// signed, unsigned and floating number types.
const char* TypeName(const json& j) {
  switch (j.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "a list";
    case json::value_t::object: return "an object";
    case json::value_t::discarded: return "nothing";
    default: return "a number";
  }
}

// The fields of one entry of a content file. A field of the wrong type keeps
// its default and is noted; Report() turns the notes into one log line naming
// the file and the entry, so one malformed entry never stops the rest loading.
class Entry {
public:
  // `j` is held by reference and must outlive the Entry, whereas the two labels are its own
  // copies.
  Entry(const json& j, std::string file, std::string entry) : j_(j), file_(std::move(file)), entry_(std::move(entry)) {}

  bool Has(const char* key) const { return j_.is_object() && j_.contains(key); }
  // Gives a shared null for an absent key, so the readers below treat "absent" and an explicit
  // null alike: the default, with no note. The Has test must come first, because [] on a const
  // object may not be given a key it lacks.
  const json& Raw(const char* key) const {
    static const json none;
    return Has(key) ? j_[key] : none;
  }
  std::string String(const char* key) {
    const json& v = Raw(key);
    if (v.is_string()) return v.get<std::string>();
    if (!v.is_null()) Note(key, v, "a string");
    return {};
  }
  bool Bool(const char* key, bool fallback) {
    const json& v = Raw(key);
    if (v.is_boolean()) return v.get<bool>();
    if (!v.is_null()) Note(key, v, "true or false");
    return fallback;
  }
  // Whole numbers pass too: 1 reads as 1.0.
  float Float(const char* key, float fallback) {
    const json& v = Raw(key);
    if (v.is_number()) return v.get<float>();
    if (!v.is_null()) Note(key, v, "a number");
    return fallback;
  }
  int Int(const char* key, int fallback) {
    const json& v = Raw(key);
    // Goes by how the number is written: 2 is accepted, but 2.0 parses as floating point and is
    // noted as not whole.
    if (v.is_number_integer()) return v.get<int>();
    if (!v.is_null()) Note(key, v, "a whole number");
    return fallback;
  }
  // [r, g, b] or [r, g, b, a], each a number.
  eng::Color Color(const char* key, eng::Color fallback) {
    const json& v = Raw(key);
    if (v.is_null()) return fallback;
    // The size is settled before any item is looked at, and the loop stops at the first item that
    // is not a number. Values are not limited to 0..1.
    bool ok = v.is_array() && v.size() >= 3 && v.size() <= 4;
    for (size_t i = 0; ok && i < v.size(); ++i) ok = v[i].is_number();
    if (!ok) {
      Note(key, v, "a list of 3 or 4 numbers");
      return fallback;
    }
    // Alpha defaults to opaque: [1, 0.5, 0] becomes (1, 0.5, 0, 1).
    return eng::Color(v[0].get<float>(), v[1].get<float>(), v[2].get<float>(), v.size() > 3 ? v[3].get<float>() : 1.0f);
  }
  // A positive uv scale, one number for both axes or [u, v].
  eng::Vec2 Scale(const char* key, eng::Vec2 fallback) {
    const json& v = Raw(key);
    if (v.is_null()) return fallback;
    // Starts at zero so that a value of the wrong shape fails the positive test below along with
    // bad numbers. 2 gives (2, 2) and [2, 3] gives (2, 3), while [2, 0], [2] and "2" all end in
    // the fallback.
    eng::Vec2 s(0.0f);
    if (v.is_number()) s = eng::Vec2(v.get<float>());
    else if (v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number())
      s = eng::Vec2(v[0].get<float>(), v[1].get<float>());
    // Written as a negated "all good", so a NaN, which fails every comparison, is refused as well.
    if (!(s.x > 0.0f && s.y > 0.0f && std::isfinite(s.x) && std::isfinite(s.y))) {
      notes_.push_back(std::string(key) + " is not a positive number or a list of two (ignored)");
      return fallback;
    }
    return s;
  }
  // A free-form complaint about the entry as a whole.
  void Problem(const std::string& text) { notes_.push_back(text); }
  // One line for everything noted; true when there was something to say.
  bool Report() const {
    // The notes are not cleared, so a second call would log the same line again; ReadMaterials
    // calls this once on each path through an entry.
    if (notes_.empty()) return false;
    std::string line = file_ + " entry " + entry_ + ": ";
    for (size_t i = 0; i < notes_.size(); ++i) line += (i ? "; " : "") + notes_[i];
    Warn(line);
    return true;
  }

private:
  // With the file and entry put in front by Report, a line reads: materials.json entry 3 "brick":
  // cutoff is a string, not a number (ignored).
  void Note(const char* key, const json& v, const char* wanted) {
    notes_.push_back(std::string(key) + " is " + TypeName(v) + ", not " + wanted + " (ignored)");
  }
  const json& j_;
  std::string file_, entry_;
  std::vector<std::string> notes_;
};

// One material from its entry; null when the entry has no name.
MaterialPtr MakeMaterial(Entry& m, const fs::path& folder) {
  // A name of the wrong type also comes back empty, so that entry is skipped with two notes: the
  // type and the missing name.
  std::string name = m.String("name");
  if (name.empty()) return nullptr;
  auto mat = eng::Material::Create(name, m.Color("color", eng::Color(1.0f)));
  std::string tex = m.String("texture");
  if (!tex.empty()) {
    // The error_code form of exists reports trouble as "not there" instead of throwing, which
    // would lose the whole material over its texture.
    std::error_code ec;
    fs::path path = folder / tex;
    if (!fs::exists(path, ec))
      Warn("texture " + tex + " of material " + name + " is missing; using its plain colour");
    else
      mat->baseMap = eng::Texture::LoadPNG(path.string(), true);  // logs its own line when broken
    // A null map here means either a missing file or one that failed to load; both take the
    // "average" branch, which keeps "color" when no average is given. An entry that names no
    // texture never reaches this.
    if (mat->baseMap) {
      mat->baseMap->name = name;
      if (m.Bool("clamp", false)) {
        // The wrap mode is altered after the texture was loaded, hence the MarkChanged that
        // follows.
        mat->baseMap->wrap = eng::TextureWrap::Clamp;
        mat->baseMap->MarkChanged();
      }
    } else {
      // Keep the surface's overall colour so it still reads right from afar.
      mat->baseColor = m.Color("average", mat->baseColor);
    }
  }
  // Without the key the material keeps the emission it was created with. A fourth number is
  // accepted, but alpha is set to 1 regardless.
  if (m.Has("emission")) {
    eng::Color e = m.Color("emission", eng::Color(0, 0, 0, 1));
    mat->emissionColor = eng::Color(e.r, e.g, e.b, 1.0f);
  }
  // Only 1 means transparent; absent, 0, 2 or a value of the wrong type all give opaque.
  mat->surface = m.Int("surface", 0) == 1 ? eng::SurfaceType::Transparent : eng::SurfaceType::Opaque;
  mat->alphaClip = m.Bool("alphaClip", false);
  mat->alphaCutoff = m.Float("cutoff", 0.5f);
  mat->doubleSided = m.Bool("doubleSided", false);
  mat->smoothness = m.Float("smoothness", 0.2f);
  mat->textureScale = m.Scale("textureScale", mat->textureScale);
  // An absent order is stored as 0. A negative one is noted and leaves the value the material was
  // created with.
  if (int order = m.Int("groundOrder", 0); order >= 0) mat->groundOrder = order;
  else m.Problem("groundOrder is below 0 (ignored)");
  return mat;
}

// Slot name -> where a material of that slot goes in the set.
using Filler = std::function<void(TavroMaterials&, const MaterialPtr&)>;
// Built on first use and then shared. A field missing from this table cannot be filled from the
// file: a material naming it gets the "unknown slot" warning in ReadMaterials.
const std::map<std::string, Filler>& Slots() {
  static const std::map<std::string, Filler> slots = [] {
    std::map<std::string, Filler> s;
// The key is the field's own spelling, so renaming a field also renames the slot the file must
// use. With TAVRO_ONE a later material for the slot replaces the earlier one; with TAVRO_LIST they
// pile up in file order.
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

// An empty name means the prop was not asked for, or was already reported by the caller, so it
// returns null without a line of its own.
PropSet::ModelPtr LoadModel(const fs::path& folder, const std::string& file) {
  if (file.empty()) return nullptr;
  fs::path path = folder / file;
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    Warn("model " + path.lexically_normal().string() + " is missing; that prop is left out");
    return nullptr;
  }
  return eng::Model::Load(path.string());  // logs its own line when the file is broken
}

// Follows LoadModel: quiet on an empty name, one line for a missing file, null in both cases.
std::shared_ptr<eng::Texture> LoadTexture(const fs::path& folder, const std::string& file) {
  if (file.empty()) return nullptr;
  fs::path path = folder / file;
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    Warn("texture " + path.lexically_normal().string() + " is missing");
    return nullptr;
  }
  return eng::Texture::LoadPNG(path.string(), true);
}

// The prop set: every key of props.json is an entry of its own, and a key of
// the wrong type gets its own line and is left empty.
PropSetPtr ReadProps(const json& p, const fs::path& folder, const Content& c) {
  auto props = std::make_shared<PropSet>();
  auto wrong = [](const std::string& key, const std::string& what) {
    Warn("props.json entry \"" + key + "\": " + what + " (ignored)");
  };
  // A string (a file or material name), "" when absent or of another type.
  auto name = [&](const char* key) -> std::string {
    // contains comes before each [] because `p` is const and [] may not be used there for a
    // missing key.
    if (!p.contains(key) || p[key].is_null()) return {};
    if (p[key].is_string()) return p[key].get<std::string>();
    wrong(key, std::string(TypeName(p[key])) + ", not a name");
    return {};
  };
  // A list of names; items of another type are left out.
  auto names = [&](const char* key) {
    std::vector<std::string> out;
    if (!p.contains(key) || p[key].is_null()) return out;
    const json& v = p[key];
    if (!v.is_array()) {
      wrong(key, std::string(TypeName(v)) + ", not a list of names");
      return out;
    }
    size_t others = 0;
    for (const json& e : v)
      if (e.is_string()) out.push_back(e.get<std::string>());
      else ++others;
    // One line for the whole list: two numbers among five items give "2 of its 5 items are not
    // names", and the other three are still used.
    if (others) wrong(key, std::to_string(others) + " of its " + std::to_string(v.size()) + " items are not names");
    return out;
  };
  auto model = [&](const char* key) { return LoadModel(folder, name(key)); };
  auto models = [&](const char* key) {
    std::vector<PropSet::ModelPtr> out;
    for (const std::string& file : names(key))
      if (auto m = LoadModel(folder, file)) out.push_back(m);
    // Models that did not load are left out, so the list holds no nulls but may be shorter than
    // the one in the file, and positions can shift.
    return out;
  };
  // Relies on c.byName being filled already, which is why Load reads the materials first. An empty
  // name gives null without a warning.
  auto material = [&](const std::string& n) -> MaterialPtr {
    auto it = c.byName.find(n);
    if (it != c.byName.end()) return it->second;
    if (!n.empty()) Warn("prop set material " + n + " is not in the material set");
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
  props->planks = material(name("planks"));
  props->trees = models("trees");
  props->shrubs = models("shrubs");
  props->grassClumps = models("grassClumps");
  for (const std::string& n : names("leafCards"))
    if (auto m = material(n)) props->leafCards.push_back(m);
  props->treeBark = material(name("treeBark"));
  props->chaiwalaModel = model("chaiwalaModel");
  // Unlike the names above, an explicit null is reported here; only an absent key is passed over
  // in silence.
  if (p.contains("chaiwalaIsStandIn")) {
    if (p["chaiwalaIsStandIn"].is_boolean()) props->chaiwalaIsStandIn = p["chaiwalaIsStandIn"].get<bool>();
    else wrong("chaiwalaIsStandIn", std::string(TypeName(p["chaiwalaIsStandIn"])) + ", not true or false");
  }
  props->standInTop = LoadTexture(folder, name("standInTop"));
  props->standInBottom = LoadTexture(folder, name("standInBottom"));
  props->standInBody = LoadTexture(folder, name("standInBody"));
  // The vendors' controller: the one the vendor model carries, or a model file of its own.
  const std::string ctl = name("npcController");
  // "chaiwalaModel" is a keyword here, not a file name: it borrows the controller of the model
  // loaded above, so that assignment must come first. Anything else is taken as a model file, of
  // which only the controller is kept.
  if (ctl == "chaiwalaModel") {
    if (props->chaiwalaModel) props->npcController = props->chaiwalaModel->controller;
  } else if (auto m = LoadModel(folder, ctl)) {
    props->npcController = m->controller;
  }
  return props;
}

// Reads the material list of materials.json into `c`, one entry at a time.
void ReadMaterials(const json& mats, const fs::path& folder, Content& c) {
  // Handed to `c` before the checks, so a set exists even when the list turns out to be unusable.
  // Both pointers share it, and what the loop adds through `set` shows in c.materials.
  auto set = std::make_shared<TavroMaterials>();
  c.materials = set;
  if (!mats.contains("materials") || !mats["materials"].is_array()) {
    Warn(std::string("materials.json: ") +
         (mats.contains("materials") ? "\"materials\" is " + std::string(TypeName(mats["materials"])) + ", not a list"
                                     : "no \"materials\" list") +
         "; no materials read, every surface falls back");
    return;
  }
  const json& list = mats["materials"];
  if (list.empty()) Warn("materials.json lists no materials; every surface falls back");
  for (size_t i = 0; i < list.size(); ++i) {
    const json& m = list[i];
    // Position counted from 0, plus the name when there is one, as in: 3 "brick". Nameless entries
    // can still be found in the file.
    std::string label = std::to_string(i);
    if (m.is_object() && m.contains("name") && m["name"].is_string()) label += " \"" + m["name"].get<std::string>() + "\"";
    Entry e(m, "materials.json", label);
    if (!m.is_object()) {
      e.Problem(std::string("is ") + TypeName(m) + ", not an object (skipped)");
      e.Report();
      continue;
    }
    // Caught per entry, so an exception loses one material and the loop goes on to the next; the
    // Report after the catch logs the reason.
    try {
      MaterialPtr mat = MakeMaterial(e, folder);
      if (!mat) {
        e.Problem("has no name (skipped)");
        e.Report();
        continue;
      }
      std::string slot = e.String("slot");
      auto it = Slots().find(slot);
      // Slots beginning with "props." have no field in the set and pass without a warning, since
      // ReadProps finds materials by name. An unknown or empty slot is warned about, yet its
      // material is still recorded below.
      if (it != Slots().end()) it->second(*set, mat);
      else if (slot.rfind("props.", 0) != 0) Warn("material " + mat->name + " names an unknown slot \"" + slot + "\"");
      // `all` and `slots` grow together, so slots[i] is the slot of all[i]; skipped entries are in
      // neither, and the index is not the one in the file. In byName the last material of a name
      // wins.
      c.all.push_back(mat);
      c.byName[mat->name] = mat;
      c.slots.push_back(slot);
    } catch (const std::exception& ex) {
      e.Problem(std::string("cannot be read (") + ex.what() + "); skipped");
    }
    e.Report();
  }
}

}  // namespace

// A non-empty TAVRO_ASSETS is returned as it stands, without checking the folder. Otherwise the
// search climbs from the executable: for /a/b/game it tries /a/b/assets, /a/assets, then /assets,
// taking the first that holds sets/materials.json. "" means nothing was found.
std::string ContentLoader::AssetsRoot() {
  if (const char* env = std::getenv("TAVRO_ASSETS"); env && *env) return env;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  for (fs::path dir = exe.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (fs::exists(dir / "assets" / "sets" / "materials.json", ec)) return (dir / "assets").string();
    // The parent of the root is the root itself, so without this stop the climb would never end.
    if (dir == dir.root_path()) break;
  }
  return "";
}

// The first call loads and the outcome stays, even an empty one: later changes to TAVRO_ASSETS or
// the files are not seen.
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

// The two files fail independently: without materials.json the props are still read, though every
// material they name is then warned about as unknown.
Content ContentLoader::Load(const std::string& setsFolder) {
  Content c;
  fs::path folder(setsFolder);
  c.folder = setsFolder;
  json mats;
  std::string why;
  if (!ReadJson(folder / "materials.json", mats, why)) {
    Warn("no material set at " + (folder / "materials.json").string() + " (" + why + ")");
  } else {
    ReadMaterials(mats, folder, c);
  }
  json props;
  if (!ReadJson(folder / "props.json", props, why))
    Warn("no prop set at " + (folder / "props.json").string() + " (" + why + ")");
  else {
    try {
      // Assigned only once ReadProps has returned, so an exception halfway leaves no partly filled
      // prop set behind.
      c.props = ReadProps(props, folder, c);
    } catch (const std::exception& ex) {
      Warn("props.json cannot be read (" + std::string(ex.what()) + "); no prop set");
    }
  }
  return c;
}

}  // namespace tavro
