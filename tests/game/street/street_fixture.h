/*
 * Builds in memory the materials that a street builder needs before its build runs. The single
 * slots are filled first, then the lists, and last a few slots get their surface type changed. The
 * Make helper of the street props tests stores the result in the builder's mats while its object
 * is still inactive, so a test can swap entries before anything is built.
 */
#pragma once
// A complete material set for builder tests: every slot filled with its own
// plain material named after the slot, so a dump shows which slot each part
// took. Transparent slots are marked transparent as the real set has them.
#include <memory>
#include <string>

#include "engine/render/material.h"
#include "game/kit/TavroMaterials.h"

namespace tavro::test {

// Returns a new set on each call, so a test that replaces a list, as the signboard test does with
// signs, leaves other tests alone. A slot added to TavroMaterials has to be added here by hand.
inline std::shared_ptr<TavroMaterials> FullMaterialSet() {
  auto m = std::make_shared<TavroMaterials>();
  // Each call makes a separate material. Tests compare materials to learn which branch a house
  // took, such as plasterRaw on its body, so two slots must not share one.
  auto make = [](const std::string& name) { return eng::Material::Create(name); };
  m->plasterRaw = make("plasterRaw");
  m->brick = make("brick");
  m->road = make("road");
  m->ground = make("ground");
  m->concrete = make("concrete");
  m->darkConcrete = make("darkConcrete");
  m->shutter = make("shutter");
  m->glass = make("glass");
  m->metal = make("metal");
  m->wood = make("wood");
  m->tank = make("tank");
  m->tarpBlue = make("tarpBlue");
  m->tarpOrange = make("tarpOrange");
  m->interior = make("interior");
  m->rebar = make("rebar");
  m->white = make("white");
  m->bark = make("bark");
  m->wire = make("wire");
  m->led = make("led");
  m->tubeLight = make("tubeLight");
  m->coals = make("coals");
  m->water = make("water");
  m->pumpMetal = make("pumpMetal");
  m->waterParticle = make("waterParticle");
  m->steel = make("steel");
  m->panchayatWall = make("panchayatWall");
  m->maroonTrim = make("maroonTrim");
  m->tankConcrete = make("tankConcrete");
  m->whitewash = make("whitewash");
  m->cropGreen = make("cropGreen");
  m->cropGold = make("cropGold");
  m->mud = make("mud");
  m->palmFrond = make("palmFrond");
  m->villageGround = make("villageGround");
  m->clayTiles = make("clayTiles");
  m->thatch = make("thatch");
  m->mudWall = make("mudWall");
  m->mortarBrick = make("mortarBrick");
  m->tinSheet = make("tinSheet");
  m->limewash = make("limewash");
  m->blueWash = make("blueWash");
  m->pinkWash = make("pinkWash");
  m->laneCement = make("laneCement");
  m->charpaiWeave = make("charpaiWeave");
  m->dungCake = make("dungCake");
  m->gravel = make("gravel");
  m->highway = make("highway");
  m->templeRed = make("templeRed");
  m->mustardWall = make("mustardWall");
  m->orangeTrim = make("orangeTrim");
  m->doorFrame = make("doorFrame");
  m->purple = make("purple");
  m->plaster.push_back(make("plaster pink"));
  m->plaster.push_back(make("plaster yellow"));
  m->plaster.push_back(make("plaster blue"));
  m->leaves.push_back(make("leaves dark"));
  m->leaves.push_back(make("leaves light"));
  m->goods.push_back(make("goods 0"));
  m->goods.push_back(make("goods 1"));
  m->goods.push_back(make("goods 2"));
  m->goods.push_back(make("goods 3"));
  m->goods.push_back(make("goods 4"));
  m->goods.push_back(make("goods 5"));
  m->goods.push_back(make("goods 6"));
  m->goods.push_back(make("goods 7"));
  // Order and spelling both matter: boards take the signs in turn, wrapping at the end, and the
  // name decides on the LED border, which "sign mishra" gets and "Mishra Sweets" does not.
  m->signs.push_back(make("sign durga"));
  m->signs.push_back(make("sign mishra"));
  m->signs.push_back(make("sign gupta"));
  m->signs.push_back(make("sign sharma"));
  m->signs.push_back(make("sign chemist"));
  m->villageSigns.push_back(make("village panchayat"));
  m->villageSigns.push_back(make("village school"));
  m->packets.push_back(make("packets red"));
  m->packets.push_back(make("packets blue"));
  // Goes through pointers to the slots and dereferences each material, so it has to come after
  // those three are assigned.
  for (auto* t : {&m->glass, &m->water, &m->waterParticle}) (*t)->surface = eng::SurfaceType::Transparent;
  return m;
}

}  // namespace tavro::test
