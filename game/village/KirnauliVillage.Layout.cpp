// The village plan: the two build steps, the roads and their paving, the
// highway, the landmark frames and their footprints, the geometric tests that
// keep houses and trees off roads and landmarks, the map markers, the scene
// link to the bazaar, the arrival point and the boundary walls.
#include <cmath>
#include <exception>
#include <string>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/render/mesh_renderer.h"
#include "game/village/KirnauliVillage.h"
#include "game/ambience/Lively.h"
#include "game/map/MapSystem.h"
#include "game/kit/MeshKit.h"
#include "game/travel/SceneLink.h"

namespace tavro {

using eng::SceneObject;
using eng::Vec2;
using eng::Vec3;

namespace {

// Touches the renderer on the object itself and none on its children; an object without a renderer
// is left as it is.
void NoShadows(SceneObject* go) {
  if (auto* r = go->GetComponent<eng::Renderer>()) r->shadowCasting = false;
}

}  // namespace

// The position and the yaw, in degrees, are local to the parent. A yaw of exactly zero sets no
// rotation at all.
SceneObject* KirnauliVillage::Empty(SceneObject* parent, const std::string& name, Vec3 p, float yaw) {
  SceneObject* go = SceneObject::Create(name, parent);
  go->transform().SetLocalPosition(p);
  if (yaw != 0.0f) go->transform().SetLocalRotation(eng::Euler(0.0f, yaw, 0.0f));
  return go;
}

// ---- Build steps ----

void KirnauliVillage::Build() {
  if (gallery)
    BuildGallery();
  else
    BuildRealLayout();
}

// Works in village coordinates under the real live root, so it must not run while Placed has the
// roots swapped. The gallery gets its edge and two kinds of sound, then returns before the link,
// the arrival point and the highway signs.
void KirnauliVillage::AfterBuild() {
  if (gallery) {
    MapEdge::Build(liveRoot, MapEdge::Area{-20.0f, -12.0f, 305.0f, 60.0f}, 40.0f);
    SceneObject* bed = SceneObject::Create("AmbientBed", liveRoot);
    SoundZone::Place(bed, "Wind", Vec3(132.0f, 6.0f, 18.0f), SoundZone::Kind::Wind, 200.0f, 0.15f);
    for (const float x : {60.0f, 200.0f})
      SoundZone::Place(bed, "Birds", Vec3(x, 8.0f, 30.0f), SoundZone::Kind::Birds, 110.0f, 0.3f);
    return;
  }
  SceneLink::Create(liveRoot, Vec3(240.0f, 1.0f, 0.0f), Vec3(3.0f, 4.0f, 14.0f), "SirsautBazaar",
                    "Arrival_fromKirnauli", "Sirsaut Bazaar ki taraf...");
  // The arrival point stands ten units short of the link at x = 240, which keeps the two spots
  // apart on the highway.
  SceneLink::Arrival(liveRoot, "Arrival_fromBazaar", Vec3(230.0f, 0.1f, -2.0f), -90.0f);
  // At a yaw of 90 the sign's two poles, one unit either side of its middle, spread along z: here
  // to -6.6 and -8.6, both outside the shoulder, which ends at 6.1 from the centre line.
  HighwaySign(Vec3(222.0f, 0.0f, -7.6f), 90.0f, "highway_sirsaut");
  HighwaySign(Vec3(-30.0f, 0.0f, 7.6f), -90.0f, "highway_kirnauli");
  MapEdge::Build(liveRoot, MapEdge::Area{-140.0f, -25.0f, 385.0f, 340.0f}, 40.0f);

  // The bed under the whole village, below its pumps and fires: wind in the
  // trees everywhere, birds over the lanes, the groves and the far end, and
  // an engine out in the fields to the north-east.
  SceneObject* bed = SceneObject::Create("AmbientBed", liveRoot);
  SoundZone::Place(bed, "Wind", Vec3(52.0f, 6.0f, 145.0f), SoundZone::Kind::Wind, 300.0f, 0.15f);
  for (const Vec3& p : {Vec3(-60.0f, 8.0f, 45.0f), Vec3(-35.0f, 8.0f, 190.0f), Vec3(45.0f, 8.0f, 250.0f),
                       Vec3(110.0f, 8.0f, 110.0f)})
    SoundZone::Place(bed, "Birds", p, SoundZone::Kind::Birds, 110.0f, 0.3f);
  SoundZone::Place(bed, "DistantEngine", Vec3(170.0f, 2.0f, 200.0f), SoundZone::Kind::DistantEngine, 300.0f, 0.15f);
}

// ---- The plan ----

void KirnauliVillage::BuildRealLayout() {
  const TavroMaterials& m = *mats;
  // These members must be set before Highway and the road list read them. The path material is
  // built from the road material, so those two lines must keep their order.
  laneMat = Or(m.laneCement, m.concrete);
  roadMat = Or(m.gravel, m.ground);
  pathMat = Or(m.mud, roadMat);
  groundMat = Or(m.villageGround, m.ground);
  highwayMat = Or(m.highway, m.road);
  shoulderMat = Or(m.gravel, m.ground);

  // The slab is 0.2 thick and centred at -0.1, which puts its top at y = 0, the level that the
  // rest of the plan is measured from.
  MeshKit::Block(staticRoot, "Ground", Vec3(900.0f, 0.2f, 900.0f), Vec3(0.0f, -0.1f, 150.0f), groundMat,
                 {.collide = true, .shadows = false});

  LayoutFields();
  Highway();

  // The lanes are lined with houses; the road and the paths run between fields.
  struct Lining {
    bool houses = false;
  };
  // Each point is a Vec2 whose y holds the world z. The half width is measured from the centre
  // line, so 3.0 makes a road six units wide.
  auto add = [&](const char* name, std::initializer_list<Vec2> pts, float half, const MaterialPtr& mat,
                 Lining lining = {}) { roads.push_back(Road{std::vector<Vec2>(pts), half, mat, lining.houses, name}); };
  // This road must stay the first one added: LayoutVegetation plants trees along roads[0] and
  // HighwayPoles runs its branch line beside it.
  add("Village road", {{-2.5f, 4.5f}, {-2.5f, 12.5f}, {3.0f, 45.0f}, {-1.0f, 90.0f}, {4.0f, 125.0f}, {2.0f, 155.0f}},
      3.0f, roadMat);
  add("Baithak path", {{3.0f, 45.0f}, {-20.0f, 42.0f}, {-46.0f, 34.0f}}, 2.0f, pathMat);
  add("Panchayat path", {{4.0f, 125.0f}, {-14.0f, 127.0f}, {-29.0f, 128.5f}}, 2.0f, pathMat);
  add("Pond path", {{2.0f, 160.0f}, {-28.0f, 168.0f}, {-58.0f, 160.0f}, {-66.0f, 154.0f}}, 2.0f, pathMat);
  add("Temple path", {{-3.0f, 192.0f}, {-22.0f, 186.0f}, {-34.0f, 179.0f}}, 2.0f, pathMat);
  add("Maidan path", {{88.0f, 250.0f}, {86.0f, 262.0f}}, 2.0f, pathMat);
  add("West loop",
      {{-96.0f, 199.0f}, {-98.0f, 150.0f}, {-86.0f, 100.0f}, {-62.0f, 62.0f}, {-30.0f, 52.0f}, {3.0f, 50.0f}}, 2.0f,
      pathMat);
  add("East loop", {{92.0f, 194.0f}, {78.0f, 140.0f}, {58.0f, 95.0f}, {30.0f, 70.0f}, {1.0f, 66.0f}}, 2.0f, pathMat);
  // The lane begins at the village road's last point, (2, 155), so the paving carries on without a
  // gap. Only roads with the houses flag are handed to HousesAlong.
  add("Main lane", {{2.0f, 155.0f}, {-3.0f, 195.0f}, {2.0f, 235.0f}, {-4.0f, 278.0f}}, 2.2f, laneMat, {.houses = true});
  add("East lane", {{2.0f, 172.0f}, {45.0f, 179.0f}, {92.0f, 194.0f}}, 1.8f, laneMat, {.houses = true});
  add("West lane", {{-2.0f, 207.0f}, {-45.0f, 212.0f}, {-96.0f, 199.0f}}, 1.8f, laneMat, {.houses = true});
  add("Pradhan gali", {{-45.0f, 212.0f}, {-50.0f, 228.0f}, {-54.0f, 241.0f}}, 1.6f, laneMat, {.houses = true});
  add("North-east lane", {{1.0f, 248.0f}, {48.0f, 258.0f}, {88.0f, 250.0f}}, 1.8f, laneMat, {.houses = true});

  for (const Road& r : roads) Pave(r);

  // The sixteen landmarks, each in its own frame.
  const TavroMaterials& mm = *mats;
  // BusStop centres its plinth at z = 0.8, so the shift of -0.8 brings the 7.0 by 3.2 plinth onto
  // the middle of a footprint of the same size.
  Placed(Vec3(28.5f, 0.0f, 7.8f), 0.0f, 7.0f, 3.2f, [&](Vec3 v) { BusStop(v + Vec3(0.0f, 0.0f, -0.8f)); });
  Placed(Vec3(-7.2f, 0.0f, 15.0f), 0.0f, 2.4f, 1.0f, [&](Vec3 v) { WelcomeSign(v); });
  Placed(Vec3(-53.0f, 0.0f, 30.5f), 0.0f, 6.5f, 5.0f, [&](Vec3 v) { NeemChabutra(v); });
  Placed(Vec3(-36.0f, 0.0f, 40.5f), 0.0f, 8.0f, 8.0f, [&](Vec3 v) { KhaatTree(v); });
  // The office blocks run from x = -6.5 to 7 and the main one from z = 0 to 6. Shifting by -0.25
  // and -3 centres them in the frame, so the footprint lies evenly round the building.
  Placed(Vec3(-37.5f, 0.0f, 128.5f), 90.0f, 14.0f, 8.0f,
         [&](Vec3 v) { PanchayatOffice(v + Vec3(-0.25f, 0.0f, -3.0f)); });
  Placed(Vec3(-43.0f, 0.0f, 157.9f), -90.0f, 13.5f, 7.0f, [&](Vec3 v) { WaterTank(v + Vec3(-3.6f, 0.0f, 0.0f)); });
  Placed(Vec3(-18.5f, 0.0f, 131.0f), 0.0f, 1.6f, 1.6f, [&](Vec3 v) { HandPump(v); });
  Placed(Vec3(-37.5f, 0.0f, 184.5f), 0.0f, 7.0f, 7.0f,
         [&](Vec3 v) { Temple(v, 0.75f, Or(mm.templeRed, mm.pinkWash)); });
  Placed(Vec3(-77.5f, 0.0f, 86.5f), 0.0f, 14.0f, 3.0f, [&](Vec3 v) { DungCakes(v + Vec3(-6.5f, 0.0f, 0.0f)); });
  Placed(Vec3(-74.0f, 0.0f, 148.0f), 0.0f, 22.0f, 15.0f, [&](Vec3 v) { Pond(v); });
  Placed(Vec3(-69.0f, 0.0f, 178.0f), 90.0f, 8.0f, 7.0f, [&](Vec3 v) { StiltHouse(v, 0.0f); });
  Placed(Vec3(6.0f, 0.0f, 214.5f), 0.0f, 2.6f, 2.4f, [&](Vec3 v) { Gumti(v); });
  Placed(Vec3(-54.5f, 0.0f, 251.5f), 15.0f, 17.0f, 16.0f, [&](Vec3 v) { PradhanHouse(v); });
  Placed(Vec3(12.0f, 0.0f, 166.5f), 195.0f, 4.5f, 6.0f, [&](Vec3 v) { ChaiStall(v); }, Front::PlusZ);
  Placed(Vec3(48.5f, 0.0f, 162.0f), 325.0f, 2.2f, 1.2f, [&](Vec3 v) { Charpai(staticRoot, v, 0.0f); });
  Placed(Vec3(81.5f, 0.0f, 276.5f), 0.0f, 40.0f, 30.0f, [&](Vec3 v) { CricketGround(v); });

  // Houses come after the landmarks, whose footprints are all on record by this point.
  for (const Road& r : roads)
    if (r.houses) HousesAlong(r);
  Infill(eng::Vec4(-105.0f, 158.0f, 210.0f, 135.0f), 420);
  DropBoxedInChabutras();

  eng::Log::Info("[Village] houses placed " + std::to_string(placed) + ", skipped: gap " + std::to_string(rejGap) +
                 ", overlap " + std::to_string(rejOverlap) + ", road " + std::to_string(rejRoad));

  // LayoutVegetation tests its spots against the roads and footprints, and HighwayPoles follows
  // roads[0], so both need the plan filled in before they run.
  LaneWires();
  LayoutVegetation();
  HighwayPoles();

  // The markers repeat the landmark positions by hand, so a landmark that moves needs its marker
  // moved as well.
  Marker(Vec3(28.5f, 0.0f, 7.8f), "Bus stop", eng::Color(0.2f, 0.55f, 1.0f, 1.0f));
  Marker(Vec3(-37.5f, 0.0f, 128.5f), "Panchayat office", eng::Color(1.0f, 0.8f, 0.2f, 1.0f));
  Marker(Vec3(-54.5f, 0.0f, 251.5f), "Pradhan ji ka ghar", eng::Color(1.0f, 0.35f, 0.3f, 1.0f));
  Marker(Vec3(-37.5f, 0.0f, 184.5f), "Mandir", eng::Color(1.0f, 0.5f, 0.1f, 1.0f));
  // The tank is built 3.6 off its frame's origin along local -x. The frame's yaw of 90 turns that
  // into +3.6 along z, so the tower's axis is at 157.9 + 3.6 = 161.5, where the marker goes.
  Marker(Vec3(-43.0f, 0.0f, 161.5f), "Paani tanki", eng::Color(0.7f, 0.85f, 1.0f, 1.0f));
  Marker(Vec3(-53.0f, 0.0f, 30.5f), "Neem chabutra", eng::Color(0.4f, 0.85f, 0.4f, 1.0f));
  Marker(Vec3(-36.0f, 0.0f, 40.5f), "Khatiya baithak", eng::Color(0.4f, 0.85f, 0.4f, 1.0f));
  Marker(Vec3(6.0f, 0.0f, 214.5f), "Gumti dukaan", eng::Color(0.9f, 0.4f, 0.9f, 1.0f));
  Marker(Vec3(12.0f, 0.0f, 166.5f), "Chai dukaan", eng::Color(0.95f, 0.55f, 0.2f, 1.0f));
  Marker(Vec3(-74.0f, 0.0f, 148.0f), "Talaab", eng::Color(0.4f, 0.7f, 0.9f, 1.0f));
  Marker(Vec3(81.5f, 0.0f, 276.5f), "Cricket maidan", eng::Color(0.5f, 1.0f, 0.5f, 1.0f));
}

void KirnauliVillage::Pave(const Road& r) {
  // Writing the test as i + 1 < size avoids unsigned wrap-around on an empty list; a road with
  // fewer than two points paves nothing.
  for (size_t i = 0; i + 1 < r.pts.size(); ++i) {
    const Vec2 a = r.pts[i];
    const Vec2 b = r.pts[i + 1];
    const float dx = b.x - a.x;
    const float dz = b.y - a.y;
    const float len = eng::fm::Sqrt(dx * dx + dz * dz);
    // The block is made with its length along z and then turned to the segment's direction. Its
    // top is at 0.06, above the fields at 0.04 and below the highway at 0.08.
    SceneObject* seg = MeshKit::Block(staticRoot, r.name, Vec3(2.0f * r.half, 0.06f, len),
                                      Vec3((a.x + b.x) / 2.0f, 0.03f, (a.y + b.y) / 2.0f), r.mat, {.shadows = false});
    seg->transform().SetLocalRotation(eng::LookRotation(Vec3(dx, 0.0f, dz), Vec3(0.0f, 1.0f, 0.0f)));
    // A disc as wide as the road, with the same top height, fills the wedge that opens between two
    // straight blocks at a bend. The road's first point gets no disc.
    SceneObject* joint = MeshKit::Cyl(staticRoot, r.name + " joint", r.half, 0.06f, Vec3(b.x, 0.0f, b.y), r.mat);
    NoShadows(joint);
  }
}

void KirnauliVillage::Highway() {
  const MaterialPtr& white = mats->white;
  MeshKit::Block(staticRoot, "Highway", Vec3(520.0f, 0.08f, 7.4f), Vec3(0.0f, 0.04f, 0.0f), highwayMat,
                 {.shadows = false});
  for (int s = -1; s <= 1; s += 2) {
    // The shoulder is centred at 4.9 and 2.4 wide, so it runs from 3.7, the edge of the 7.4 wide
    // carriageway, out to 6.1.
    MeshKit::Block(staticRoot, "Shoulder", Vec3(520.0f, 0.05f, 2.4f), Vec3(0.0f, 0.025f, 4.9f * s), shoulderMat,
                   {.shadows = false});
    // The paint spans 0.0825 to 0.0875 in height, just clear of the road top at 0.08, so the two
    // surfaces do not flicker against each other.
    MeshKit::Block(staticRoot, "EdgeLine", Vec3(520.0f, 0.005f, 0.12f), Vec3(0.0f, 0.085f, 3.5f * s), white,
                   {.shadows = false});
  }
  for (int x = -258; x <= 255; x += 9)
    MeshKit::Block(staticRoot, "CentreDash", Vec3(4.5f, 0.005f, 0.12f), Vec3(static_cast<float>(x), 0.085f, 0.0f),
                   white, {.shadows = false});
  for (float x : {-120.0f, 90.0f}) {
    MeshKit::Block(staticRoot, "Milestone", Vec3(0.4f, 0.7f, 0.2f), Vec3(x, 0.35f, 6.8f), white, {.collide = true});
    MeshKit::Part(staticRoot, "MilestoneTop", MeshKit::Sphere(), At(mats->goods, 2), Vec3(x, 0.72f, 6.8f),
                  Vec3(0.4f, 0.3f, 0.2f));
  }
}

// ---- Landmark frames and footprints ----

void KirnauliVillage::Placed(Vec3 p, float plannerRot, float w, float d, const std::function<void(Vec3)>& build,
                             Front front) {
  // The planner's angle turns the opposite way to the engine's yaw, hence the minus sign. A
  // landmark whose front is +z gets a half turn more: the chai stall at 195 ends up at 180 - 195 =
  // -15.
  const float yaw = (front == Front::PlusZ ? 180.0f : 0.0f) - plannerRot;
  const eng::Quat rot = eng::Euler(0.0f, yaw, 0.0f);
  SceneObject* frame = SceneObject::Create("Placed", staticRoot);
  frame->transform().SetLocalPositionAndRotation(p, rot);
  // The live twin has the same pose as the static frame, so a builder can put moving parts under
  // the live root with the same local coordinates.
  SceneObject* frameLive = SceneObject::Create("PlacedLive", liveRoot);
  frameLive->transform().SetLocalPositionAndRotation(p, rot);

  SceneObject* savedStatic = staticRoot;
  SceneObject* savedLive = liveRoot;
  const bool savedSuppress = suppressReserve;
  staticRoot = frame;
  liveRoot = frameLive;
  // Inside a frame the builders work round the origin, so a footprint reserved there would land at
  // the village's origin instead of at the landmark. Reserve is therefore muted, and the turned
  // rectangle below is recorded in its place.
  suppressReserve = true;
  // The roots come back however the callback ends; an error still propagates
  // and the landmark's footprint is then not recorded.
  struct Restore {
    KirnauliVillage& v;
    SceneObject* s;
    SceneObject* l;
    bool sup;
    ~Restore() {
      v.staticRoot = s;
      v.liveRoot = l;
      v.suppressReserve = sup;
    }
  } restore{*this, savedStatic, savedLive, savedSuppress};
  build(Vec3(0.0f));
  (void)restore;

  // Every side gets 1.5 units of clearance: the bus stop's 7.0 by 3.2 gives half sizes of 5.0 and
  // 3.1.
  const float hx = w / 2.0f + 1.5f;
  const float hz = d / 2.0f + 1.5f;
  Footprint fp;
  const float sx[4] = {-hx, hx, hx, -hx};
  const float sz[4] = {-hz, -hz, hz, hz};
  // The corners must go round the rectangle in order, since Overlap takes each neighbouring pair
  // as an edge.
  for (int i = 0; i < 4; ++i) {
    const Vec3 c = rot * Vec3(sx[i], 0.0f, sz[i]) + p;
    fp[i] = Vec2(c.x, c.z);
  }
  footprints.push_back(fp);
}

void KirnauliVillage::Reserve(float x0, float z0, float x1, float z1) {
  if (suppressReserve) return;
  footprints.push_back(Footprint{Vec2(x0, z0), Vec2(x1, z0), Vec2(x1, z1), Vec2(x0, z1)});
}

// ---- Geometric tests ----

float KirnauliVillage::SegDist(Vec2 p, Vec2 a, Vec2 b) {
  const Vec2 d = b - a;
  const Vec2 ap = p - a;
  const float dd = d.x * d.x + d.y * d.y;
  // The fraction of the way from a to b that lies nearest to p, held to the segment's ends. For a
  // = (0, 0), b = (4, 0) and p = (5, 3) it is 20 / 16, clamped to 1, so the distance is measured
  // to b and comes to about 3.16.
  float t = eng::Clamp01((ap.x * d.x + ap.y * d.y) / dd);
  if (!(t == t)) t = 0.0f;  // a zero-length segment: its one point
  const Vec2 q = p - (a + d * t);
  return eng::fm::Sqrt(q.x * q.x + q.y * q.y);
}

bool KirnauliVillage::OnAnyRoad(Vec2 p, float margin) const {
  // The highway is not in the road list. It runs along z = 0, and 6.5 covers its shoulder edge at
  // 6.1; with a margin of 3 any point within 9.5 of the centre line counts as road, whatever its
  // x.
  if (std::fabs(p.y) < margin + 6.5f) return true;
  for (const Road& r : roads)
    for (size_t i = 0; i + 1 < r.pts.size(); ++i)
      if (SegDist(p, r.pts[i], r.pts[i + 1]) < r.half + margin) return true;
  return false;
}

// Separating axis test for two convex quads. For each edge of either one, the corners of both are
// projected across that edge; if the two ranges do not overlap, a gap exists and the quads are
// apart.
bool KirnauliVillage::Overlap(const Footprint& a, const Footprint& b) {
  for (const Footprint* poly : {&a, &b}) {
    for (int j = 0; j < 4; ++j) {
      const Vec2 e = (*poly)[(j + 1) % 4] - (*poly)[j];
      float minA = INFINITY, maxA = -INFINITY, minB = INFINITY, maxB = -INFINITY;
      for (const Vec2& v : a) {
        const float s = e.x * v.y - e.y * v.x;
        minA = std::fmin(minA, s);
        maxA = std::fmax(maxA, s);
      }
      for (const Vec2& v : b) {
        const float s = e.x * v.y - e.y * v.x;
        minB = std::fmin(minB, s);
        maxB = std::fmax(maxB, s);
      }
      // Touching does not count as overlap: unit squares sharing a side have ranges that meet in
      // one value and pass as apart. A quad shrunk to a point projects wholly to zero on its own
      // edges, so it never overlaps.
      if (maxA <= minB || maxB <= minA) return false;
    }
  }
  return true;
}

bool KirnauliVillage::InFootprint(Vec2 p, float margin) const {
  // The point is widened to an upright square with sides of twice the margin, so the corners reach
  // further than the margin. The margin must be above zero, because Overlap reports nothing for a
  // square without size.
  const Footprint sq{Vec2(p.x - margin, p.y - margin), Vec2(p.x + margin, p.y - margin),
                     Vec2(p.x + margin, p.y + margin), Vec2(p.x - margin, p.y + margin)};
  for (const Footprint& f : footprints)
    if (Overlap(sq, f)) return true;
  return false;
}

// ---- Markers ----

SceneObject* KirnauliVillage::Marker(Vec3 p, const std::string& label, eng::Color c) {
  // The marker hangs under whichever live root is current. The calls in the plan come after the
  // landmark frames have been closed, so their positions are in village coordinates.
  SceneObject* go = Empty(liveRoot, "Marker " + label, p);
  auto* mk = go->AddComponent<MapMarker>();
  mk->label = label;
  mk->color = c;
  return go;
}

}  // namespace tavro
