#pragma once
// A small, complete material set for the village tests (every slot filled with
// a plain named material, the village signs named after their keys), and a
// village builder whose Build step the test supplies, so single builder
// operations can be tried on the real roots and generator.
#include <functional>
#include <memory>
#include <string>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/render/material.h"
#include "game/village/KirnauliVillage.h"
#include "game/kit/SeededRandom.h"
#include "game/kit/TavroMaterials.h"

namespace tavro::test {

inline std::shared_ptr<TavroMaterials> VillageMaterials() {
  auto m = std::make_shared<TavroMaterials>();
  auto mk = [](const std::string& n) { return eng::Material::Create(n); };
  for (int i = 0; i < 5; ++i) m->plaster.push_back(mk("plaster" + std::to_string(i)));
  for (int i = 0; i < 3; ++i) m->leaves.push_back(mk("leaves" + std::to_string(i)));
  for (int i = 0; i < 8; ++i) m->goods.push_back(mk("goods" + std::to_string(i)));
  for (int i = 0; i < 3; ++i) m->packets.push_back(mk("packets" + std::to_string(i)));
  m->signs.push_back(mk("sign_durga"));
  m->signs.push_back(mk("sign_litti"));
  for (const char* key : {"panchayat_main", "panchayat_notice", "panchayat_registrar", "panchayat_slogan",
                          "panchayat_swachhta", "panchayat_jansunwai", "panchayat_info", "village_welcome",
                          "highway_kirnauli", "highway_sirsaut"})
    m->villageSigns.push_back(mk(std::string("sign_") + key));
  std::shared_ptr<eng::Material>* single[] = {
      &m->plasterRaw, &m->brick, &m->road, &m->ground, &m->concrete, &m->darkConcrete, &m->shutter, &m->glass,
      &m->metal, &m->wood, &m->tank, &m->tarpBlue, &m->tarpOrange, &m->interior, &m->rebar, &m->white, &m->bark,
      &m->wire, &m->led, &m->tubeLight, &m->coals, &m->water, &m->pumpMetal, &m->waterParticle, &m->steel,
      &m->panchayatWall, &m->maroonTrim, &m->tankConcrete, &m->whitewash, &m->cropGreen, &m->cropGold, &m->mud,
      &m->palmFrond, &m->villageGround, &m->clayTiles, &m->thatch, &m->mudWall, &m->mortarBrick, &m->tinSheet,
      &m->limewash, &m->blueWash, &m->pinkWash, &m->laneCement, &m->charpaiWeave, &m->dungCake, &m->gravel,
      &m->highway, &m->templeRed, &m->mustardWall, &m->orangeTrim, &m->doorFrame, &m->purple};
  int k = 0;
  for (auto* slot : single) *slot = mk("mat" + std::to_string(k++));
  return m;
}

// A village builder that runs `step` as its Build (nothing else) and no
// AfterBuild, with every operation reachable from the test.
class ProbeVillage : public KirnauliVillage {
public:
  std::function<void(ProbeVillage&)> step;
  using TavroStreet::Chance;
  using TavroStreet::R;

protected:
  void Build() override {
    if (step) step(*this);
  }
  void AfterBuild() override {}
};

// Creates a builder object in the current scene and runs its pipeline.
template <class T = KirnauliVillage>
T* MakeVillage(std::function<void(T&)> configure = {}) {
  eng::SceneObject* go = eng::SceneObject::Create("Village");
  go->SetActive(false);
  T* v = go->AddComponent<T>();
  v->mats = VillageMaterials();
  if (configure) configure(*v);
  go->SetActive(true);  // the pipeline runs as the builder wakes
  return v;
}

// How many numbers were drawn to get from `before` to `after` (-1 if more than `limit`).
inline int DrawsBetween(const SeededRandom& before, const SeededRandom& after, int limit = 400) {
  for (int n = 0; n <= limit; ++n) {
    SeededRandom a = before, b = after;
    for (int i = 0; i < n; ++i) a.NextRaw();
    bool same = true;
    for (int i = 0; i < 4 && same; ++i) same = a.NextRaw() == b.NextRaw();
    if (same) return n;
  }
  return -1;
}

// Number of objects named `name` at or below `root`.
inline int CountNamed(const eng::SceneObject* root, const std::string& name) {
  int n = root->name() == name ? 1 : 0;
  for (const eng::SceneObject* c : root->children()) n += CountNamed(c, name);
  return n;
}

}  // namespace tavro::test
