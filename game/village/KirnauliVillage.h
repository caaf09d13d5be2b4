#pragma once
// The village builder: builds the whole "Kirnauli" scene (and, with `gallery`
// set, the "Gallery" inspection row) from the street builder's seed, material
// set and prop set. It keeps the street builder's pipeline (roots, seeded
// generator, automatic colliders, batching) and replaces its two build steps.
//
// The village is one fixed plan: a highway along z = 0, a gravel village road
// running north, cement lanes beyond, unpaved paths to the landmarks, and
// sixteen landmarks at fixed places, each built in its own turned frame
// (`Placed`). What the seed decides is what the plan leaves to chance: the
// houses along the lanes and in the infill, and the details drawn inside the
// builders of fields, trees, poles and landmarks. Every draw comes from the one
// generator in the order the plan reaches it.
//
// Plan points are (x, z) in metres, stored in a Vec2 as (x, y) = (x, z). The
// builder's object stands at the world origin, unturned, so plan coordinates
// are world coordinates.
//
// The code is split over four units: KirnauliVillage.Layout.cpp (the plan,
// roads, footprints, markers, links), KirnauliVillage.Lanes.cpp (houses along
// the lanes, infill, lane wires and the house builders),
// KirnauliVillage.Gallery.cpp (the gallery) and KirnauliVillage.cpp (civic
// landmarks and their shared steps, the water tank, the Pradhan's compound and
// the small village props, vegetation, fields and poles).
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/mesh.h"
#include "game/street/TavroStreet.h"

namespace eng {
class Material;
class SceneObject;
}  // namespace eng

namespace tavro {

class Npc;

// A convex quadrilateral of taken ground: four (x, z) corners in order around it.
using Footprint = std::array<eng::Vec2, 4>;

// One road or path of the village plan.
struct Road {
  std::vector<eng::Vec2> pts;            // centre line (x, z), at least two distinct points
  float half = 0.0f;                     // half of the paved width, m
  std::shared_ptr<eng::Material> mat;    // surface material
  bool houses = false;                   // lined with houses
  std::string name;                      // name of every paved segment and joint
};

class KirnauliVillage : public TavroStreet {
public:
  using MaterialPtr = std::shared_ptr<eng::Material>;

  KirnauliVillage() = default;

  // ---- Plan state (declaration order of the plan) ----
  bool gallery = false;                       // build the gallery instead of the village
  eng::SceneObject* houseParent = nullptr;    // frame LaneHouse builds into; null outside house rows
  std::vector<Road> roads;                    // every road and path, in the order added
  std::vector<Footprint> footprints;          // ground taken by landmarks, reserves and houses
  bool suppressReserve = false;               // true only while a landmark builds inside Placed
  int32_t placed = 0;                         // houses built by HousesAlong and Infill
  int32_t rejGap = 0;                         // lots HousesAlong left empty by chance
  int32_t rejOverlap = 0;                     // lots HousesAlong refused for overlapping a footprint
  int32_t rejRoad = 0;                        // lots HousesAlong refused for touching a road
  std::vector<Footprint> houseLots;           // the lots of the houses HousesAlong and Infill built, in order
  // A lane house's chabutra as built: its parts (the platform, its sit point,
  // its four dung cakes), the ground in plan that the platform and the way
  // onto its seat take, and the index in houseLots of its own house's lot.
  struct LaneChabutra {
    std::vector<eng::SceneObject*> parts;
    Footprint platform;
    Footprint approach;
    size_t lot = 0;
  };
  std::vector<LaneChabutra> chabutras;  // the lane houses' chabutras, in building order, until DropBoxedInChabutras

  // Village spawn point (m) and heading (degrees), and the gallery's spawn point.
  static inline const eng::Vec3 Spawn{26.5f, 0.1f, 5.0f};
  static constexpr float SpawnYaw = -40.0f;
  static inline const eng::Vec3 GallerySpawn{-10.0f, 0.1f, 2.0f};
  // Palm frond meshes by quantised (length, droop) key; one per process, never freed.
  static inline std::map<int, eng::MeshPtr> frondCache;

  // Materials chosen once at the start of BuildRealLayout (with their fallbacks).
  MaterialPtr laneMat;      // laneCement, else concrete
  MaterialPtr roadMat;      // gravel, else ground
  MaterialPtr pathMat;      // mud, else the village-road material
  MaterialPtr groundMat;    // villageGround, else ground
  MaterialPtr highwayMat;   // highway, else road
  MaterialPtr shoulderMat;  // gravel, else ground

  // ---- The plan and roads (KirnauliVillage.Layout.cpp) ----
  // Builds the whole village plan in the order that fixes the draws.
  void BuildRealLayout();
  // The highway along z = 0 with shoulders, lines, dashes and milestones.
  void Highway();
  // The paved surface of one road: a box per segment and a joint disc at each segment's end.
  void Pave(const Road& r);
  // Which way a landmark's builder faces its front, in the builder's own frame.
  // The planner's rotations are for fronts towards -z; a +z front is turned round.
  enum class Front { MinusZ, PlusZ };
  // Builds a landmark in its own frame at p turned (180 for a +z front) - plannerRot
  // degrees, with the static and live roots swapped for the frame's objects, then
  // records its footprint (w × d plus 1.5 m all round).
  void Placed(eng::Vec3 p, float plannerRot, float w, float d, const std::function<void(eng::Vec3)>& build,
              Front front = Front::MinusZ);
  // Adds the axis-aligned rectangle (x0, z0)-(x1, z1) to footprints unless suppressReserve is set.
  void Reserve(float x0, float z0, float x1, float z1);
  // Distance from the plan point p to the segment a-b, m.
  static float SegDist(eng::Vec2 p, eng::Vec2 a, eng::Vec2 b);
  // On the highway band (|z| < margin + 6.5) or within margin of any road's paved edge.
  bool OnAnyRoad(eng::Vec2 p, float margin) const;
  // Separating-axis overlap of two convex quadrilaterals; touching counts as separate.
  static bool Overlap(const Footprint& a, const Footprint& b);
  // Whether the square of half-size margin around p overlaps any footprint.
  bool InFootprint(eng::Vec2 p, float margin) const;
  // A map marker "Marker <label>" under the live root at p with colour c.
  eng::SceneObject* Marker(eng::Vec3 p, const std::string& label, eng::Color c);

  // ---- Houses along the lanes and infill (KirnauliVillage.Lanes.cpp) ----
  // Lines both sides of every segment of r with lots and builds a house on each free one.
  void HousesAlong(const Road& r);
  // `attempts` tries at a random point of the rectangle (x min, z min, width, depth),
  // each house turned to face its nearest road.
  void Infill(eng::Vec4 area, int attempts);
  // Overhead wires zig-zagging along every road with houses.
  void LaneWires();
  // Leaves out every chabutra whose platform or seat's way in another house's
  // lot takes (a later house may be built right in front of it); the draws
  // its dung cakes made stay drawn.
  void DropBoxedInChabutras();

  // ---- Village house builders (KirnauliVillage.Lanes.cpp) ----
  // A lane house of one of five types in houseParent's frame (or the static root's):
  // x along the lane from x0, width w, on `side` of the centre line z = lz.
  eng::SceneObject* LaneHouse(float x0, float w, float lz, int side, float depthArg, float halfArg);
  // A gable roof of clay tiles whose ridge runs along local x above eavesCenter.
  void TiledRoof(eng::SceneObject* g, eng::Vec3 eavesCenter, float w, float d, float rise, const MaterialPtr& wall);
  // A raised brick platform in front of a house, with a sit point facing the lane.
  void Chabutra(eng::SceneObject* g, float x, float z, float w, int side);
  // A steel milk can standing at p.
  void MilkCan(eng::SceneObject* g, eng::Vec3 p);
  // The house on concrete stilts beside the pond, with its outside stair.
  eng::SceneObject* StiltHouse(eng::Vec3 p, float yaw);
  // The simple flat-roofed house the gallery shows (w × d × h m).
  eng::SceneObject* VillageHouse(eng::Vec3 p, float yaw, float w, float d, float h);

  // ---- Shared construction steps (KirnauliVillage.cpp) ----
  // The first villageSigns material whose name contains `name` (case-sensitive), or null.
  MaterialPtr Sign(const std::string& name) const;
  // A sign face (a quad named after the key) of width × height m at center; null without artwork.
  eng::SceneObject* Panel(eng::SceneObject* parent, const std::string& sign, eng::Vec3 center, float width,
                          float height);
  // Gives `go` a convex mesh collider fitted to its mesh.
  static void Solid(eng::SceneObject* go);
  // An invisible 1.1 m guard wall on the blocker layer, `length` m along its local x.
  static eng::SceneObject* Wall(eng::SceneObject* g, eng::Vec3 floor, float yaw, float length);
  // A solid landing whose top is at a.y, spanning the corners a and b in plan.
  eng::SceneObject* Slab(eng::SceneObject* g, eng::Vec3 a, eng::Vec3 b, const MaterialPtr& m);
  // A straight flight of stairs from the foot a to the head b, `width` m wide.
  void Stair(eng::SceneObject* g, eng::Vec3 a, eng::Vec3 b, float width, const MaterialPtr& m);

  // ---- Civic landmarks (KirnauliVillage.cpp) ----
  eng::SceneObject* HighwaySign(eng::Vec3 p, float yaw, const std::string& sign);  // two-post direction sign
  eng::SceneObject* WelcomeSign(eng::Vec3 p);                                      // the village welcome sign
  eng::SceneObject* PanchayatOffice(eng::Vec3 o);                                  // office, boards, bench
  eng::SceneObject* Temple(eng::Vec3 p, float s, MaterialPtr paint);               // temple scaled by s
  eng::SceneObject* Gumti(eng::Vec3 p);                                            // kiosk and shopkeeper
  eng::SceneObject* BusStop(eng::Vec3 p);                                          // shelter and bamboo frame
  eng::SceneObject* CricketGround(eng::Vec3 p);                                    // outfield, pitch, stumps

  // ---- Water tank (KirnauliVillage.cpp) ----
  // The climbable overhead tank, its stairs, gallery, ladder and lid seats.
  eng::SceneObject* WaterTank(eng::Vec3 t);

  // ---- Pradhan's house and compound, small village props (KirnauliVillage.cpp) ----
  eng::SceneObject* PradhanHouse(eng::Vec3 c);                        // house, compound and courtyard
  void CompoundWall(eng::SceneObject* g, float W, float D);           // walls of W × D m, gate, knock spot
  eng::SceneObject* Charpai(eng::SceneObject* parent, eng::Vec3 p, float yaw);  // a cot with a sit spot
  eng::SceneObject* NeemChabutra(eng::Vec3 p);                        // the platform round a big tree
  void KhaatTree(eng::Vec3 p);                                        // a tree with a charpai under it
  void DungCakes(eng::Vec3 p);                                        // six stacks of dung cakes

  // ---- Vegetation, fields and poles (KirnauliVillage.cpp) ----
  void LayoutFields();      // crop fields and bunds
  void LayoutVegetation();  // trees, palms and ground cover
  void HighwayPoles();      // the highway pole line and the feeder up the village road
  // A broad-leaved tree `height` m tall standing at p.
  eng::SceneObject* Tree(eng::Vec3 p, float height);
  // A date palm h m tall standing at p.
  eng::SceneObject* DatePalm(eng::Vec3 p, float h);
  // The cached frond strip of length `len`, width `width` and tip droop `droop` × len (m).
  static eng::MeshPtr FrondMesh(float len, float width, float droop);
  // The dry pond with its puddle and stones.
  eng::SceneObject* Pond(eng::Vec3 p);

  // ---- Gallery (KirnauliVillage.Gallery.cpp) ----
  // One of every building type in a row beside a walkway, each with a marker.
  void BuildGallery();

protected:
  // Builds the gallery when `gallery` is set, else the village plan.
  void Build() override;
  // Gallery: the boundary walls only. Village: links, arrival, highway signs, walls.
  void AfterBuild() override;

  // A material or, when it is unset, its fallback.
  static MaterialPtr Or(const MaterialPtr& a, const MaterialPtr& b) { return a ? a : b; }
  // Entry i of a material list, or null when the list is shorter.
  static MaterialPtr At(const std::vector<MaterialPtr>& list, size_t i) {
    return i < list.size() ? list[i] : nullptr;
  }
  // An empty object `name` under `parent` at local p turned `yaw` degrees about the vertical.
  static eng::SceneObject* Empty(eng::SceneObject* parent, const std::string& name, eng::Vec3 p, float yaw = 0.0f);
  // Pick from a material list; an empty list (a sparse material set) still
  // takes its draw and gives null instead of reading past the end.
  MaterialPtr PickMaterial(const std::vector<MaterialPtr>& list) {
    if (list.empty()) {
      rng.NextBelow(0);
      return nullptr;
    }
    return Pick(list);
  }
  // Lets `go` sway in the wind by `amplitude` degrees (cloth, flags).
  static void AddSway(eng::SceneObject* go, float amplitude);
  // The gumti's shopkeeper under the live root, or null without a character model.
  Npc* GumtiVendor(eng::Vec3 p);
};

}  // namespace tavro
