// Start-up cost of the generated content: reading the material set (PNG
// decoding of every texture) and the prop set (glTF models), and the memory
// the textures keep on the CPU side; and the read as a scene build does it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <set>

#include "engine/anim/model.h"
#include "engine/core/log.h"
#include "engine/render/material.h"
#include "engine/render/texture.h"
#include "game/kit/ContentLoader.h"

namespace {

// An empty result means no assets root was found. Without that check, joining an empty root with
// "sets" would give the relative path "sets" and the caller's test would miss it.
std::string SetsFolder() {
  std::string root = tavro::ContentLoader::AssetsRoot();
  return root.empty() ? std::string() : (std::filesystem::path(root) / "sets").string();
}

void BM_LoadMaterialAndPropSets(benchmark::State& state) {
  eng::Log::SetEcho(false);
  std::string folder = SetsFolder();
  if (folder.empty()) {
    state.SkipWithError("no generated assets (build tavro_content)");
    return;
  }
  // Reset or reassigned in each iteration, so the counters describe the last load and not the sum
  // of all five.
  size_t materials = 0, textureBytes = 0, models = 0;
  for (auto _ : state) {
    tavro::Content c = tavro::ContentLoader::Load(folder);
    benchmark::DoNotOptimize(c.materials.get());
    materials = c.all.size();
    // Materials can share a texture: insertion succeeds only for a pointer not met before, so two
    // materials with one base map add its pixels once.
    std::set<const eng::Texture*> seen;
    textureBytes = 0;
    for (const auto& m : c.all)
      if (m->baseMap && seen.insert(m->baseMap.get()).second) textureBytes += m->baseMap->pixels().size();
    models = 0;
    // Without a prop set the model count stays 0. Otherwise each named prop adds 1 if present, and
    // the shrub and grass lists add their lengths.
    if (c.props) {
      for (const auto* p : {&c.props->monoblocChair, &c.props->bench, &c.props->lpgTank, &c.props->enamelPot,
                            &c.props->brassPot, &c.props->clayPot, &c.props->plasticCrate, &c.props->woodenCrate,
                            &c.props->jerrycan, &c.props->basket, &c.props->stool, &c.props->chaiwalaModel})
        models += *p != nullptr;
      models += c.props->shrubs.size() + c.props->grassClumps.size();
    }
  }
  state.counters["materials"] = double(materials);
  state.counters["models"] = double(models);
  state.counters["textureMiB"] = double(textureBytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LoadMaterialAndPropSets)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same read as the first scene build does it: textures by their headers
// only (their pixels are decoded when first drawn), every prop model whole.
void BM_ReadSetsAsABuildDoes(benchmark::State& state) {
  eng::Log::SetEcho(false);
  std::string folder = SetsFolder();
  if (folder.empty()) {
    state.SkipWithError("no generated assets (build tavro_content)");
    return;
  }
  for (auto _ : state) {
    tavro::Content c = tavro::ContentLoader::Load(folder);
    benchmark::DoNotOptimize(c.props.get());
  }
}
BENCHMARK(BM_ReadSetsAsABuildDoes)->Unit(benchmark::kMillisecond);

}  // namespace
