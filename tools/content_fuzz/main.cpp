// tavro-content-fuzz ASSETS WORK [--runs N] [--seconds S] [--seed N] [--textures N]
//
// Feeds the content loader mutated copies of the generated sets: each run picks
// one of materials.json, props.json, a prop model (.glb) or a character
// (.gltf), mutates a copy of it (a JSON value swapped for one of another type
// or an odd number, a key dropped, a list emptied or grown, bytes flipped,
// cut or repeated), places it in WORK beside links to the other generated
// files, and loads the whole folder with ContentLoader::Load (a character the
// prop set does not name is loaded with Model::Load). The loader must come back
// every time: an exception that escapes is a failure; a crash or a sanitizer
// report ends the process. WORK keeps the last run's files, and every run's
// seed is printed before it runs, so a failing run can be replayed with
// --seed <that seed> --runs 1.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/anim/model.h"
#include "engine/core/log.h"
#include "game/kit/ContentLoader.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Rng = std::mt19937_64;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

size_t Below(Rng& rng, size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0; }

// A value of a random kind, mostly ones a loader has to doubt.
json OddValue(Rng& rng) {
  static const double numbers[] = {0, -1, 1, 0.5, 1e308, -1e308, 4294967295.0, 2147483648.0, -2147483649.0, 65536, 1e-300};
  switch (Below(rng, 9)) {
    case 0: return nullptr;
    case 1: return Below(rng, 2) == 1;
    case 2: return numbers[Below(rng, std::size(numbers))];
    case 3: return static_cast<int64_t>(Below(rng, 40)) - 4;
    case 4: return std::string();
    case 5: return std::string(Below(rng, 2) ? "../../../../etc/passwd" : "props/basket.glb");
    case 6: return json::array();
    case 7: return json::object();
    default: return json::array({static_cast<int64_t>(Below(rng, 5)), -1, 0.5});
  }
}

// Every value inside `j`, parents before children.
void Collect(json& j, std::vector<json*>& out) {
  out.push_back(&j);
  if (j.is_object() || j.is_array())
    for (auto& child : j) Collect(child, out);
}

// One structural change somewhere in `j`.
void MutateJson(json& j, Rng& rng) {
  std::vector<json*> all;
  Collect(j, all);
  json& v = *all[Below(rng, all.size())];
  // A string that itself holds JSON (the animator controller) is changed inside.
  if (v.is_string() && v.get<std::string>().size() > 2 && v.get<std::string>()[0] == '{' && Below(rng, 2)) {
    json inner = json::parse(v.get<std::string>(), nullptr, false);
    if (!inner.is_discarded()) {
      MutateJson(inner, rng);
      v = inner.dump();
      return;
    }
  }
  switch (Below(rng, 6)) {
    case 0:  // another kind of value
      v = OddValue(rng);
      break;
    case 1:  // drop a key or an item
      if (v.is_object() && !v.empty()) {
        auto it = v.begin();
        std::advance(it, static_cast<long>(Below(rng, v.size())));
        v.erase(it);
      } else if (v.is_array() && !v.empty()) {
        v.erase(v.begin() + static_cast<long>(Below(rng, v.size())));
      }
      break;
    case 2:  // empty a list or an object
      if (v.is_array() || v.is_object()) v.clear();
      else v = OddValue(rng);
      break;
    case 3:  // repeat an item, or add one of an odd kind
      if (v.is_array() && !v.empty()) v.push_back(v[Below(rng, v.size())]);
      else if (v.is_array()) v.push_back(OddValue(rng));
      else if (v.is_object()) v["extra" + std::to_string(Below(rng, 9))] = OddValue(rng);
      break;
    case 4:  // a number nudged off by one or far away
      if (v.is_number()) v = v.get<double>() + (Below(rng, 2) ? 1.0 : -1.0) * (Below(rng, 2) ? 1.0 : 1e6);
      else v = OddValue(rng);
      break;
    default:  // a string shortened, emptied or pointed elsewhere
      if (v.is_string()) {
        std::string s = v.get<std::string>();
        v = s.substr(0, Below(rng, s.size() + 1));
      } else {
        v = OddValue(rng);
      }
      break;
  }
}

// One change to raw bytes.
void MutateBytes(std::string& b, Rng& rng) {
  if (b.empty()) {
    b.push_back(static_cast<char>(Below(rng, 256)));
    return;
  }
  const size_t at = Below(rng, b.size());
  switch (Below(rng, 5)) {
    case 0: b[at] = static_cast<char>(b[at] ^ (1 << Below(rng, 8))); break;
    case 1: b.resize(at); break;                                           // cut short
    case 2: b.erase(at, Below(rng, 64) + 1); break;                        // a piece missing
    case 3: b.insert(at, b.substr(at, Below(rng, 64) + 1)); break;         // a piece repeated
    default: {                                                             // an odd 32-bit word
      static const uint32_t words[] = {0, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 1, 0x10000};
      const uint32_t w = words[Below(rng, std::size(words))];
      for (size_t k = 0; k < 4 && at + k < b.size(); ++k) b[at + k] = static_cast<char>((w >> (8 * k)) & 0xFF);
    }
  }
}

// A binary glTF's JSON chunk, changed as JSON, and its lengths rewritten.
bool MutateGlbJson(std::string& b, Rng& rng) {
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + k])) << (8 * k);
    return v;
  };
  auto put = [&](std::string& s, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  if (b.size() < 20 || b.compare(0, 4, "glTF") != 0) return false;
  const uint32_t len = u32(12);
  if (20 + static_cast<size_t>(len) > b.size()) return false;
  json j = json::parse(b.substr(20, len), nullptr, false);
  if (j.is_discarded()) return false;
  MutateJson(j, rng);
  std::string text = j.dump();
  while (text.size() % 4) text.push_back(' ');
  std::string out = b.substr(0, 20) + text + b.substr(20 + len);
  put(out, 8, static_cast<uint32_t>(out.size()));
  put(out, 12, static_cast<uint32_t>(text.size()));
  b = std::move(out);
  return true;
}

std::string Mutate(const std::string& original, const fs::path& name, Rng& rng) {
  std::string bytes = original;
  const int changes = 1 + static_cast<int>(Below(rng, 4));
  const bool glb = name.extension() == ".glb";
  for (int i = 0; i < changes; ++i) {
    // Mostly changes that keep the file readable, so the loader's checks
    // after parsing are reached; sometimes raw damage.
    if (Below(rng, 4) != 0) {
      if (glb && MutateGlbJson(bytes, rng)) continue;
      json j = json::parse(bytes, nullptr, false);
      if (!glb && !j.is_discarded()) {
        MutateJson(j, rng);
        bytes = j.dump();
        continue;
      }
    }
    MutateBytes(bytes, rng);
  }
  return bytes;
}

struct Target {
  fs::path original;  // the generated file
  fs::path copy;      // where its mutated copy goes in WORK
  bool loadDirectly;  // a model the prop set does not name
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ASSETS WORK [--runs N] [--seconds S] [--seed N] [--textures N]\n", argv[0]);
    return 2;
  }
  const fs::path assets = argv[1], work = argv[2];
  long runs = 1000, textures = 8;
  double seconds = 0;
  uint64_t seed = 1;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--runs") runs = std::stol(argv[i + 1]);
    else if (a == "--seconds") seconds = std::stod(argv[i + 1]);
    else if (a == "--seed") seed = std::stoull(argv[i + 1]);
    else if (a == "--textures") textures = std::stol(argv[i + 1]);
  }
  if (!fs::exists(assets / "sets" / "materials.json")) {
    std::fprintf(stderr, "[Fuzz] no generated sets in %s\n", assets.string().c_str());
    return 2;
  }

  // Directory links are replaced by real folders of file links, so one file
  // at a time can be swapped for its mutated copy.
  std::vector<Target> targets;
  fs::remove_all(work);
  for (const char* sub : {"sets", "sets/props", "characters"}) {
    fs::create_directories(work / sub);
    for (const auto& e : fs::directory_iterator(assets / sub)) {
      const fs::path name = e.path().filename();
      const std::string ext = e.path().extension().string();
      if (e.is_directory()) {
        if (name != "textures") continue;
        // Decoding every texture would take most of each run's time and tests
        // the image reader, not the loader: a few are there, the rest are missing.
        std::vector<fs::path> pngs;
        for (const auto& t : fs::directory_iterator(e.path())) pngs.push_back(t.path());
        std::sort(pngs.begin(), pngs.end());
        fs::create_directories(work / sub / name);
        for (size_t k = 0; k < pngs.size() && static_cast<long>(k) < textures; ++k)
          fs::create_symlink(fs::absolute(pngs[k]), work / sub / name / pngs[k].filename());
        continue;
      }
      if (ext != ".json" && ext != ".glb" && ext != ".gltf" && ext != ".png") continue;
      fs::create_symlink(fs::absolute(e.path()), work / sub / name);
      if (ext != ".png") targets.push_back({e.path(), work / sub / name, name == "player.gltf"});
    }
  }
  if (targets.empty()) return 2;

  eng::Log::SetEcho(false);
  const auto start = std::chrono::steady_clock::now();
  long done = 0, escaped = 0, mutated = 0;
  for (long run = 0; run < runs || seconds > 0; ++run) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds > 0 && elapsed >= seconds) break;
    const uint64_t runSeed = seed + static_cast<uint64_t>(run);
    Rng rng(runSeed);
    const Target& t = targets[Below(rng, targets.size())];
    std::printf("run %ld seed %llu %s\n", run, static_cast<unsigned long long>(runSeed), t.original.filename().c_str());
    std::fflush(stdout);
    const std::string original = ReadAll(t.original);
    const std::string bytes = Mutate(original, t.original.filename(), rng);
    mutated += bytes != original;
    fs::remove(t.copy);
    WriteAll(t.copy, bytes);
    try {
      tavro::Content c = tavro::ContentLoader::Load((work / "sets").string());
      if (t.loadDirectly) (void)eng::Model::Load(t.copy.string());
    } catch (const std::exception& e) {
      ++escaped;
      std::printf("run %ld seed %llu: an exception escaped the loader: %s\n", run,
                  static_cast<unsigned long long>(runSeed), e.what());
    }
    eng::Log::Clear();
    fs::remove(t.copy);
    fs::create_symlink(fs::absolute(t.original), t.copy);
    ++done;
  }
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("[Fuzz] %ld runs (%ld with a changed file) over %zu files in %.1f s, %ld exceptions escaped\n", done,
              mutated, targets.size(), took, escaped);
  return escaped ? 1 : 0;
}
