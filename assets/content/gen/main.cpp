// The content generator: turns the recipes in assets/content/ into the files
// the game loads at start-up.
//
//   tavro-content-gen SOURCE_DIR OUT_DIR
//
// reads SOURCE_DIR/materials.json (surface recipes) and SOURCE_DIR/signs.json
// (sign layouts) and writes OUT_DIR/materials.json (the material set),
// OUT_DIR/props.json (the prop set), OUT_DIR/textures/*.png and
// OUT_DIR/props/*.glb. Output is the same on every run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "image.h"
#include "props.h"
#include "signs.h"
#include "textures.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace content;

namespace {

bool ReadJson(const fs::path& path, json& out) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "tavro-content-gen: cannot read %s\n", path.string().c_str());
    return false;
  }
  try {
    in >> out;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavro-content-gen: %s: %s\n", path.string().c_str(), e.what());
    return false;
  }
  return true;
}

json Rgba(vec4 c) { return json::array({c.r, c.g, c.b, c.a}); }

// Metres of surface one texture repeat covers: the recipe's "period", a whole
// number from 1 (the default); 0 when it is not one.
int Period(const json& recipe) {
  if (!recipe.contains("period")) return 1;
  const json& p = recipe["period"];
  return p.is_number_integer() && p.get<int>() >= 1 ? p.get<int>() : 0;
}

uint32_t NameSeed(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tavro-content-gen SOURCE_DIR OUT_DIR\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  fs::path src = argv[1], out = argv[2];
  json recipes, signs;
  if (!ReadJson(src / "materials.json", recipes) || !ReadJson(src / "signs.json", signs)) return 1;
  std::error_code ec;
  fs::create_directories(out / "textures", ec);
  fs::create_directories(out / "props", ec);
  if (ec) {
    std::fprintf(stderr, "tavro-content-gen: cannot create %s: %s\n", out.string().c_str(), ec.message().c_str());
    return 1;
  }

  // Every texture and sign is one job; jobs run on all cores and their results
  // are assembled in recipe order, so the output does not depend on timing.
  struct Job {
    json recipe;
    bool sign = false;
    Image image;
    bool written = false;
  };
  std::vector<Job> jobs;
  for (const json& r : recipes.at("materials")) jobs.push_back({r, false, {}, false});
  for (const json& s : signs.at("signs")) {
    json r = s;
    r["clamp"] = true;
    r["smoothness"] = 0.25f;
    jobs.push_back({r, true, {}, false});
  }
  int failures = 0;
  std::set<std::string> names;
  for (const Job& j : jobs) {
    std::string name = j.recipe.value("name", "");
    if (name.empty() || !names.insert(name).second) {
      std::fprintf(stderr, "tavro-content-gen: material name \"%s\" missing or used twice\n", name.c_str());
      ++failures;
    }
    if (!j.sign && !KnownPattern(j.recipe.value("pattern", ""))) {
      std::fprintf(stderr, "tavro-content-gen: %s: unknown pattern \"%s\"\n", name.c_str(),
                   j.recipe.value("pattern", "").c_str());
      ++failures;
    }
    if (!j.sign && Period(j.recipe) == 0) {
      std::fprintf(stderr, "tavro-content-gen: %s: \"period\" must be a whole number of metres from 1\n", name.c_str());
      ++failures;
    }
  }
  if (failures) return 1;

  std::atomic<size_t> next{0};
  auto worker = [&]() {
    for (size_t i = next++; i < jobs.size(); i = next++) {
      Job& j = jobs[i];
      std::string name = j.recipe.at("name");
      if (j.sign) j.image = MakeSign(j.recipe, NameSeed(name));
      else {
        TileSpan span(Period(j.recipe));
        j.image = MakeTexture(j.recipe.at("pattern"), j.recipe.value("params", json::object()),
                              j.recipe.value("size", 256), NameSeed(name));
      }
      j.written = WritePng(j.image, (out / ("textures/" + name + ".png")).string());
    }
    CloseSignFonts();
  };
  std::vector<std::thread> pool;
  unsigned n = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
  for (unsigned t = 0; t < n; ++t) pool.emplace_back(worker);
  for (auto& t : pool) t.join();

  json materials = json::array();
  for (const Job& j : jobs) {
    const json& r = j.recipe;
    std::string name = r.at("name");
    std::string tex = "textures/" + name + ".png";
    if (!j.written) {
      std::fprintf(stderr, "tavro-content-gen: cannot write %s\n", tex.c_str());
      ++failures;
      continue;
    }
    json m;
    m["name"] = name;
    m["slot"] = r.at("slot");
    // The material's colour multiplies its texture: white for fully coloured
    // textures, the paint colour for grey ones ("tint"). Colours are sRGB.
    vec4 avg = Average(j.image);
    vec3 tint = r.contains("tint") ? Hex(r["tint"].get<std::string>()) : vec3(1.0f);
    float alpha = r.value("alpha", 1.0f);
    m["color"] = Rgba(vec4(tint, alpha));
    m["average"] = Rgba(vec4(vec3(avg) * tint, avg.a * alpha));  // what the surface reads as from afar
    m["texture"] = tex;
    m["clamp"] = r.value("clamp", false);
    // Surfaces give uv in metres; a texture spanning several metres is sampled at 1 / period.
    if (int period = j.sign ? 1 : Period(r); period > 1) m["textureScale"] = 1.0 / period;
    if (r.contains("groundOrder")) m["groundOrder"] = r["groundOrder"];
    if (r.contains("emission")) {
      vec3 e = Hex(r["emission"].get<std::string>()) * r.value("emissionStrength", 1.0f);
      m["emission"] = json::array({e.r, e.g, e.b});
    }
    m["surface"] = r.value("transparent", false) ? 1 : 0;
    m["alphaClip"] = r.value("alphaClip", false);
    m["cutoff"] = r.value("cutoff", 0.5f);
    m["doubleSided"] = r.value("doubleSided", false);
    m["smoothness"] = r.value("smoothness", 0.15f);
    materials.push_back(m);
  }

  json mats;
  mats["materials"] = materials;
  std::ofstream(out / "materials.json") << mats.dump(1) << "\n";

  // The prop set: models by field, materials by name, vendor files from the
  // character generator's folder beside ours.
  json props = recipes.at("props");
  for (const PropMesh& p : BuildProps()) {
    std::string file = "props/" + p.name + ".glb";
    if (!WriteGlb(p, (out / file).string())) {
      std::fprintf(stderr, "tavro-content-gen: cannot write %s\n", file.c_str());
      ++failures;
    }
  }
  std::ofstream(out / "props.json") << props.dump(1) << "\n";

  uintmax_t bytes = 0;
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(out))
    if (e.is_regular_file()) {
      bytes += e.file_size();
      ++files;
    }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("tavro-content-gen: %zu materials, %zu files, %.1f KiB, %.2f s\n", materials.size(), files,
              bytes / 1024.0, secs);
  return failures ? 1 : 0;
}
