// The gallery: one of every village building type in a row beside a walkway,
// each in the same landmark frame as in the village and marked for the map,
// so each can be walked round and photographed on its own.
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "game/village/KirnauliVillage.h"
#include "game/kit/MeshKit.h"

namespace tavro {

using eng::Vec3;

void KirnauliVillage::BuildGallery() {
  const TavroMaterials& m = *mats;
  MeshKit::Block(staticRoot, "Ground", {340.0f, 0.2f, 90.0f}, {130.0f, -0.1f, 18.0f}, Or(m.villageGround, m.ground),
                 {.collide = true, .shadows = false});
  MeshKit::Block(staticRoot, "Walkway", {300.0f, 0.04f, 3.6f}, {130.0f, 0.02f, 4.0f}, Or(m.laneCement, m.concrete),
                 {.shadows = false});

  const eng::Color amber(1.0f, 0.85f, 0.3f, 1.0f);
  auto item = [&](const char* label, Vec3 at, float rot, float w, float d, const std::function<void(Vec3)>& build,
                  Front front = Front::MinusZ) {
    Placed(at, rot, w, d, build, front);
    Marker(at, label, amber);
  };

  item("Village house", {0.0f, 0.0f, 14.0f}, 0.0f, 7.0f, 6.0f,
       [&](Vec3 v) { VillageHouse(v, 0.0f, 7.0f, 6.0f, 3.1f); });

  // The lane-house row is not an item: straight under the static root, no footprint.
  houseParent = nullptr;
  LaneHouse(10.0f, 6.0f, 9.0f, 1, 8.0f, 1.8f);
  LaneHouse(16.2f, 5.5f, 9.0f, 1, 8.0f, 1.8f);
  LaneHouse(21.9f, 6.5f, 9.0f, 1, 8.0f, 1.8f);
  Marker({19.0f, 0.0f, 15.0f}, "Lane houses (row)", amber);

  item("Panchayat office", {42.0f, 0.0f, 16.0f}, 0.0f, 14.0f, 8.0f,
       [&](Vec3 v) { PanchayatOffice(v + Vec3(-0.25f, 0.0f, -3.0f)); });
  item("Paani tanki", {63.0f, 0.0f, 16.0f}, 0.0f, 13.5f, 7.0f, [&](Vec3 v) { WaterTank(v + Vec3(-3.6f, 0.0f, 0.0f)); });
  item("Hand pump", {80.0f, 0.0f, 11.0f}, 0.0f, 1.6f, 1.6f, [&](Vec3 v) { HandPump(v); });
  item("Chai stall", {92.0f, 0.0f, 13.0f}, 0.0f, 4.5f, 6.0f, [&](Vec3 v) { ChaiStall(v); }, Front::PlusZ);
  item("Bus stop", {108.0f, 0.0f, 12.0f}, 0.0f, 7.0f, 3.2f, [&](Vec3 v) { BusStop(v + Vec3(0.0f, 0.0f, -0.8f)); });
  item("Mandir", {124.0f, 0.0f, 14.0f}, 0.0f, 7.0f, 7.0f,
       [&](Vec3 v) { Temple(v, 0.75f, Or(m.templeRed, m.pinkWash)); });
  item("Pradhan ji ka ghar", {146.0f, 0.0f, 20.0f}, 0.0f, 17.0f, 16.0f, [&](Vec3 v) { PradhanHouse(v); });
  item("Stilt house", {168.0f, 0.0f, 14.0f}, 90.0f, 8.0f, 7.0f, [&](Vec3 v) { StiltHouse(v, 0.0f); });
  item("Gumti", {182.0f, 0.0f, 11.0f}, 0.0f, 2.6f, 2.4f, [&](Vec3 v) { Gumti(v); });
  item("Neem chabutra", {195.0f, 0.0f, 12.0f}, 0.0f, 6.5f, 5.0f, [&](Vec3 v) { NeemChabutra(v); });
  item("Khatiya under tree", {211.0f, 0.0f, 13.0f}, 0.0f, 8.0f, 8.0f, [&](Vec3 v) { KhaatTree(v); });
  item("Charpai", {225.0f, 0.0f, 10.0f}, 0.0f, 2.2f, 1.2f, [&](Vec3 v) { Charpai(staticRoot, v, 0.0f); });
  item("Dung cakes", {240.0f, 0.0f, 10.0f}, 0.0f, 14.0f, 3.0f, [&](Vec3 v) { DungCakes(v + Vec3(-6.5f, 0.0f, 0.0f)); });
  item("Talaab", {266.0f, 0.0f, 16.0f}, 0.0f, 22.0f, 15.0f, [&](Vec3 v) { Pond(v); });

  eng::Log::Info("[Gallery] built");
}

}  // namespace tavro
