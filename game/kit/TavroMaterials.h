#pragma once
// The material set every builder reads: one material (or a list of
// alternatives) per kind of surface. Surfaces are textured in world units: box
// meshes carry texture coordinates in metres, so every material is made for one
// texture repeat per metre. The set is made by the content generator at build
// time and read at start-up (ContentLoader); the game code only reads it.
//
// Names matter: a signboard whose material name contains "durga" or "mishra"
// gets an LED border; village signs are found by key in their names; a mesh
// whose material name contains "leaf", "grass", "foliage" or "water" is passable.
#include <memory>
#include <vector>

// The renderer's shared material (engine/render/material.h). Declared here so
// this header stays light; std::shared_ptr<eng::Material> is eng::MaterialPtr.
namespace eng {
class Material;
}

namespace tavro {

struct TavroMaterials {
  // --- Surfaces (world-space UVs, 1 unit = 1 metre) ---
  std::vector<std::shared_ptr<eng::Material>> plaster;  // painted plaster walls, picked per house
  std::shared_ptr<eng::Material> plasterRaw;            // bare grey cement plaster
  std::shared_ptr<eng::Material> brick;                 // exposed brick with mortar
  std::shared_ptr<eng::Material> road;                  // patched asphalt of the street
  std::shared_ptr<eng::Material> ground;                // packed dusty ground of the street
  std::shared_ptr<eng::Material> concrete;              // poured concrete with shuttering marks
  std::shared_ptr<eng::Material> darkConcrete;          // dark, damp concrete (drains, aprons)
  std::shared_ptr<eng::Material> shutter;               // corrugated rolling shop shutter

  // --- Details ---
  std::shared_ptr<eng::Material> glass;                 // window glass (transparent)
  std::shared_ptr<eng::Material> metal;                 // painted mild steel (frames, grills)
  std::shared_ptr<eng::Material> wood;                  // weathered wood (doors, counters)
  std::shared_ptr<eng::Material> tank;                  // black plastic roof water tank
  std::shared_ptr<eng::Material> tarpBlue;              // bright blue tarpaulin
  std::shared_ptr<eng::Material> tarpOrange;            // orange tarpaulin
  std::shared_ptr<eng::Material> interior;              // the dark inside of an open shop
  std::shared_ptr<eng::Material> rebar;                 // rusty reinforcing bar
  std::shared_ptr<eng::Material> white;                 // off-white painted surfaces
  std::shared_ptr<eng::Material> bark;                  // rough tree bark / bamboo
  std::vector<std::shared_ptr<eng::Material>> leaves;   // foliage, several greens
  std::vector<std::shared_ptr<eng::Material>> goods;    // colourful shop goods and cloth (8 or more)
  std::shared_ptr<eng::Material> wire;                  // black cable

  // --- Lights ---
  std::shared_ptr<eng::Material> led;                   // glowing LED (emissive)
  std::shared_ptr<eng::Material> tubeLight;             // glowing tube light (emissive)
  std::shared_ptr<eng::Material> coals;                 // glowing coals (emissive)
  std::shared_ptr<eng::Material> water;                 // water (transparent)
  std::shared_ptr<eng::Material> pumpMetal;             // painted cast iron of the hand pump
  std::shared_ptr<eng::Material> waterParticle;         // water stream particles (transparent)
  std::shared_ptr<eng::Material> steel;                 // polished steel (glass, milk cans)

  // --- Signboards ---
  std::vector<std::shared_ptr<eng::Material>> signs;    // shop signboards, taken in turn

  // --- Village ---
  std::vector<std::shared_ptr<eng::Material>> villageSigns;  // village signs, looked up by key in the name
  std::shared_ptr<eng::Material> panchayatWall;         // the panchayat building's cream wall
  std::shared_ptr<eng::Material> maroonTrim;            // maroon painted trim
  std::shared_ptr<eng::Material> tankConcrete;          // weathered concrete of the water tank
  std::shared_ptr<eng::Material> whitewash;             // whitewashed wall
  std::shared_ptr<eng::Material> cropGreen;             // green crop rows
  std::shared_ptr<eng::Material> cropGold;              // ripe golden crop rows
  std::shared_ptr<eng::Material> mud;                   // wet brown mud
  std::shared_ptr<eng::Material> palmFrond;             // date palm fronds (alpha-clipped)
  std::shared_ptr<eng::Material> villageGround;         // dry village ground with grass tufts
  std::shared_ptr<eng::Material> clayTiles;             // terracotta roof tiles
  std::shared_ptr<eng::Material> thatch;                // golden-grey thatch
  std::shared_ptr<eng::Material> mudWall;               // ochre mud wall with hand marks
  std::shared_ptr<eng::Material> mortarBrick;           // brick with thick pale mortar
  std::shared_ptr<eng::Material> tinSheet;              // corrugated tin sheet
  std::shared_ptr<eng::Material> limewash;              // limewashed wall
  std::shared_ptr<eng::Material> blueWash;              // blue-washed wall
  std::shared_ptr<eng::Material> pinkWash;              // pink-washed wall
  std::shared_ptr<eng::Material> laneCement;            // cement lane paving
  std::shared_ptr<eng::Material> charpaiWeave;          // woven charpai rope
  std::shared_ptr<eng::Material> dungCake;              // dung cakes drying on a wall
  std::vector<std::shared_ptr<eng::Material>> packets;  // hanging snack packet strips
  std::shared_ptr<eng::Material> gravel;                // gravel road
  std::shared_ptr<eng::Material> highway;               // highway asphalt with markings
  std::shared_ptr<eng::Material> templeRed;             // temple vermilion red
  std::shared_ptr<eng::Material> mustardWall;           // mustard yellow wall
  std::shared_ptr<eng::Material> orangeTrim;            // orange painted trim
  std::shared_ptr<eng::Material> doorFrame;             // dark painted door frame
  std::shared_ptr<eng::Material> purple;                // purple painted surfaces
};

using TavroMaterialsPtr = std::shared_ptr<TavroMaterials>;

}  // namespace tavro
