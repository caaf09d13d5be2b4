// The village's ordinary houses: rows of lots along the lanes, infill houses
// turned towards their nearest road, the wires strung along the lanes, and the
// house builders (the five lane-house types with their details, the tiled
// roof, the chabutra, the milk can, the stilt house and the gallery's simple
// house).
#include <cmath>
#include <string>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "game/village/KirnauliVillage.h"
#include "game/kit/MeshKit.h"
#include "game/play/Interactable.h"

namespace tavro {

using eng::SceneObject;
using eng::Vec2;
using eng::Vec3;

namespace {

// Takes a point from a frame's local space to the world and keeps x and z as a Vec2, whose y
// therefore holds world z. Lots cut in differently turned frames can only be tested against each
// other and the roads once they share this plan space.
Vec2 Plan(const SceneObject* frame, Vec3 local) {
  const Vec3 w = frame->transform().TransformPoint(local);
  return Vec2(w.x, w.z);
}

}  // namespace

// ---- Houses along the lanes ----

void KirnauliVillage::HousesAlong(const Road& r) {
  // Each straight segment gets its own frame at A, turned so that local x runs towards B and local
  // z across the road. For a segment going straight up +z, dx is 0 and the yaw is -90. Inside the
  // frame a lot is just a range of s along the road, and side picks the +z or -z bank.
  for (size_t i = 0; i + 1 < r.pts.size(); ++i) {
    const Vec2 A = r.pts[i];
    const Vec2 B = r.pts[i + 1];
    const float dx = B.x - A.x;
    const float dz = B.y - A.y;
    const float L = eng::fm::Sqrt(dx * dx + dz * dz);
    const float yaw = eng::fm::Atan2(-dz, dx) * eng::kRad2Deg;
    SceneObject* frame = Empty(staticRoot, r.name + " houses", Vec3(A.x, 0.0f, A.y), yaw);
    houseParent = frame;
    const float h = r.half + 0.05f;
    for (int side = -1; side <= 1; side += 2) {
      float s = 3.5f;
      // Walks the bank from 3.5 m in. The first lot that would end within 2 m of B closes the row,
      // even if a narrower one would still fit. On a 12 m segment the first house can be at most
      // 6.5 m wide; a segment of 7 m or less gets none.
      while (s < L - 3.5f) {
        const float w = R(4.5f, 8.0f);
        const float depth = R(7.0f, 8.5f);
        if (s + w > L - 2.0f) break;
        const Footprint lot{Plan(frame, Vec3(s, 0.0f, h * side)), Plan(frame, Vec3(s + w, 0.0f, h * side)),
                            Plan(frame, Vec3(s + w, 0.0f, (depth + h) * side)),
                            Plan(frame, Vec3(s, 0.0f, (depth + h) * side))};
        // A deliberate gap, about one lot in seventeen. It still uses up its width below, so the
        // row shows a hole the size of a house.
        if (Chance(0.06f)) {
          ++rejGap;
        } else {
          bool overlaps = false;
          for (const Footprint& f : footprints)
            if (Overlap(lot, f)) {
              overlaps = true;
              break;
            }
          // Only the two back corners and the centre are tested against roads. The front corners
          // stand 0.05 m from this road's own edge by design, so testing them would say nothing
          // about other roads.
          if (overlaps) {
            ++rejOverlap;
          } else if (OnAnyRoad(lot[2], -0.1f) || OnAnyRoad(lot[3], -0.1f) ||
                     OnAnyRoad((lot[0] + lot[2]) / 2.0f, -0.1f)) {
            ++rejRoad;
          } else {
            ++placed;
            // With lz at 0 the house computes its front as side * (r.half + 0.05), the same line
            // as the lot's front edge, so body and lot coincide. Build before recording the lot: a
            // chabutra made inside takes the current houseLots.size() as its own house's index.
            LaneHouse(s, w, 0.0f, side, depth, r.half);
            footprints.push_back(lot);
            houseLots.push_back(lot);
          }
        }
        const float gap = R(0.0f, 0.2f);
        s += w + gap;
      }
    }
    // LaneHouse falls back to the static root when this is null. Left set, it would hang later
    // houses on this segment's frame and shift them.
    houseParent = nullptr;
  }
}

// Scatters single houses in the rectangle whose minimum corner is (area.x, area.y) and whose
// extents are area.z by area.w. Each attempt yields at most one house, so `attempts` is an upper
// limit. Run it after whatever must keep its ground, because it only avoids footprints already
// recorded.
void KirnauliVillage::Infill(eng::Vec4 area, int attempts) {
  for (int k = 0; k < attempts; ++k) {
    const float px = R(area.x, area.x + area.z);
    const float pz = R(area.y, area.y + area.w);
    const Vec2 P(px, pz);

    // The nearest point of all roads; ties keep the earlier segment.
    float best = INFINITY;
    Vec2 Q = P;
    for (const Road& r : roads) {
      if (r.pts.size() < 2) continue;
      for (size_t i = 0; i + 1 < r.pts.size(); ++i) {
        const Vec2 a = r.pts[i];
        const Vec2 d = r.pts[i + 1] - a;
        const Vec2 ap = P - a;
        float t = eng::Clamp01((ap.x * d.x + ap.y * d.y) / (d.x * d.x + d.y * d.y));
        // A zero-length segment divides 0 by 0, and NaN is the one value unequal to itself. Using
        // t = 0 then measures to the segment's start; otherwise the distance would be NaN and the
        // segment would never win.
        if (!(t == t)) t = 0.0f;
        const Vec2 q = a + d * t;
        const Vec2 pq = P - q;
        const float dist = eng::fm::Sqrt(pq.x * pq.x + pq.y * pq.y);
        if (dist < best) {
          best = dist;
          Q = q;
        }
      }
    }
    // Also ends the attempt when there are no usable roads, since best is then still infinite.
    if (best > 45.0f) continue;

    const Vec2 toRoad = Q - P;
    const float len = eng::fm::Sqrt(toRoad.x * toRoad.x + toRoad.y * toRoad.y);
    // A point exactly on a road's centre line has no direction to it, so +z stands in to avoid
    // dividing by zero.
    const Vec3 dir = len > 0.0f ? Vec3(toRoad.x / len, 0.0f, toRoad.y / len) : Vec3(0.0f, 0.0f, 1.0f);
    const float w = R(5.0f, 8.5f);
    const float depth = R(6.5f, 9.0f);

    // The lot is carried into plan through the house frame before the frame
    // object exists, so a refused attempt leaves nothing behind.
    const eng::Quat rot = eng::LookRotation(-dir, Vec3(0.0f, 1.0f, 0.0f));
    const eng::Mat4 toPlan = staticRoot->transform().localToWorld() * eng::TRS(Vec3(px, 0.0f, pz), rot, Vec3(1.0f));
    auto corner = [&](float x, float z) {
      const eng::Vec4 c = toPlan * eng::Vec4(x, 0.0f, z, 1.0f);
      return Vec2(c.x, c.z);
    };
    const Footprint lot{corner(-w / 2.0f, -depth / 2.0f), corner(w / 2.0f, -depth / 2.0f),
                        corner(w / 2.0f, depth / 2.0f), corner(-w / 2.0f, depth / 2.0f)};
    bool refused = false;
    for (const Footprint& f : footprints)
      if (Overlap(lot, f)) {
        refused = true;
        break;
      }
    if (!refused) {
      // Corners need 0.6 m of margin and the centre 1 m. Edges between the corners are not
      // sampled.
      for (const Vec2& c : lot)
        if (OnAnyRoad(c, 0.6f)) {
          refused = true;
          break;
        }
      if (!refused && OnAnyRoad(P, 1.0f)) refused = true;
    }
    if (refused) continue;
    SceneObject* frame = SceneObject::Create("Infill house", staticRoot);
    frame->transform().SetLocalPositionAndRotation(Vec3(px, 0.0f, pz), rot);
    houseParent = frame;
    // The odd lz cancels the setback LaneHouse adds, so the body fills the lot centred on the
    // frame. With depth 8, lz is -4.06 and the front is -4.06 + 0.01 + 0.05 = -4. The 0.01 must
    // stay above zero, or LaneHouse would use its default setback of 1.65.
    LaneHouse(-w / 2.0f, w, -depth / 2.0f - 0.06f, 1, depth, 0.01f);
    houseParent = nullptr;
    footprints.push_back(lot);
    houseLots.push_back(lot);
    ++placed;
  }
}

// Removes each chabutra whose platform or approach is covered by another house's lot. It has to
// run after all houses are placed, because a house built later can close in an earlier one's
// platform.
void KirnauliVillage::DropBoxedInChabutras() {
  bool dropped = false;
  for (const LaneChabutra& c : chabutras) {
    bool boxedIn = false;
    // The chabutra's own house is skipped by index, which relies on houseLots keeping its order
    // since the platform was built.
    for (size_t j = 0; j < houseLots.size() && !boxedIn; ++j)
      boxedIn = j != c.lot && (Overlap(c.platform, houseLots[j]) || Overlap(c.approach, houseLots[j]));
    if (!boxedIn) continue;
    for (SceneObject* part : c.parts) part->Destroy();
    dropped = true;
  }
  // Gone before the colliders are given and the static parts combined.
  if (dropped) staticRoot->scene().FlushDestroyed();
  // The records hold plain pointers to parts, some of them just destroyed, so none may outlive
  // this call.
  chabutras.clear();
}

// Strings wires zigzag over the lanes that have houses: each span starts on the +n side and ends
// on the -n side further along, 0.3 m outside the road's edges.
void KirnauliVillage::LaneWires() {
  for (const Road& r : roads) {
    if (!r.houses || r.pts.size() < 2) continue;
    const float off = r.half + 0.3f;
    for (size_t i = 0; i + 1 < r.pts.size(); ++i) {
      const Vec2 A = r.pts[i];
      const Vec2 d = r.pts[i + 1] - A;
      const float len = eng::fm::Sqrt(d.x * d.x + d.y * d.y);
      const Vec2 n(-d.y / len, d.x / len);
      // About one span per 18 m: 50 m gives 2.78, rounded to 3. A short segment still gets one.
      int count = eng::RoundToInt(len / 18.0f);
      if (count < 2) count = 1;
      for (int j = 0; j < count; ++j) {
        // Spans run from the middle of one division to the middle of the next. With three, they
        // start at 1/6, 1/2 and 5/6; the last would end at 7/6 and is clamped to the segment's
        // end.
        const float t = std::fmin(1.0f, (j + 0.5f) / count);
        const float v = std::fmin(1.0f, (j + 1.5f) / count);
        const float sag = R(0.4f, 0.9f);
        const Vec2 p0 = A + d * t + n * off;
        const Vec2 p1 = A + d * v - n * off;
        Wire(Vec3(p0.x, 5.6f, p0.y), Vec3(p1.x, 5.4f, p1.y), sag, 0.012f);
      }
    }
  }
}

// ---- Village house builders ----

SceneObject* KirnauliVillage::LaneHouse(float x0, float w, float lz, int side, float depthArg, float halfArg) {
  const TavroMaterials& m = *mats;
  SceneObject* root = SceneObject::Create("LaneHouse", houseParent ? houseParent : staticRoot);

  // A depth of zero or less means draw one here. A caller that records a lot must pass its own, or
  // lot and body would differ.
  const float depth = depthArg > 0.0f ? depthArg : R(7.0f, 8.5f);
  const int t = rng.NextBelow(5);
  float H = 6.0f;
  MaterialPtr wall;
  switch (t) {
    case 0:
      H = R(2.9f, 3.3f);
      wall = Or(m.mortarBrick, m.brick);
      break;
    case 1:
      H = R(2.9f, 3.3f);
      wall = Or(m.limewash, m.white);
      break;
    case 2:
      H = R(2.9f, 3.3f);
      wall = Or(m.mudWall, m.plasterRaw);
      break;
    case 3: {
      H = Chance(0.35f) ? 6.0f : R(2.9f, 3.3f);
      const MaterialPtr list[5] = {m.pinkWash, m.blueWash, m.limewash, At(m.plaster, 3), At(m.plaster, 1)};
      wall = Or(Pick(list), m.white);
      break;
    }
    default:
      H = 6.0f;
      wall = Or(m.mortarBrick, m.brick);
      break;
  }
  // The exact comparison holds because two-storey heights are assigned the literal 6.0f and the
  // drawn ones stop near 3.3.
  const bool twoStorey = H == 6.0f;

  // F is the front face, Cz the body's centre and out the direction from the front towards the
  // road. For lz 9, side 1, halfArg 1.8 and depth 8, F is 10.85, Cz 14.85 and out -1. Details
  // below are placed at F + out * distance, so they work on both banks.
  const float F = lz + side * (halfArg > 0.0f ? halfArg + 0.05f : 1.65f);
  const float Cz = F + side * depth / 2.0f;
  const float Cx = x0 + w / 2.0f;
  const float out = static_cast<float>(-side);

  MeshKit::Block(root, "Body", Vec3(w, H, depth), Vec3(Cx, H / 2.0f, Cz), wall, {.collide = true});

  // Roof by type.
  bool tiled = false;
  if (t == 1 || t == 2) {
    // Type 1 is always banded and tiled 60% of the time; type 2 is always tiled and banded half
    // the time. The others get the flat roof.
    const bool band = t == 1 || Chance(0.5f);
    if (band)
      MeshKit::Block(root, "BlueBand", Vec3(w + 0.01f, 0.9f, 0.02f), Vec3(Cx, 0.45f, F + out * 0.005f),
                     Or(m.blueWash, At(m.goods, 1)));
    tiled = t == 2 || Chance(0.6f);
  }
  if (tiled) {
    const float rise = R(1.2f, 1.7f);
    TiledRoof(root, Vec3(Cx, H, Cz), w + 0.6f, depth + 0.9f, rise, wall);
  } else {
    MeshKit::Block(root, "Slab", Vec3(w + 0.25f, 0.15f, depth + 0.25f), Vec3(Cx, H + 0.07f, Cz), m.concrete);
    if (Chance(0.6f))
      MeshKit::Block(root, "Parapet", Vec3(w, 0.6f, 0.15f), Vec3(Cx, H + 0.45f, F - out * 0.08f), wall);
    if (Chance(0.35f)) MeshKit::Cyl(root, "RoofTank", 0.5f, 1.0f, Vec3(Cx + w / 4.0f, H + 0.15f, Cz), m.tank);
    if (Chance(0.3f)) {
      // Each size is drawn in its own statement because C++ leaves the evaluation order of
      // function arguments open; drawing inside the call could swap the values between compilers.
      const float sx = R(1.2f, 2.2f);
      const float sy = R(0.5f, 1.0f);
      const float sz = R(1.2f, 2.0f);
      MeshKit::Block(root, "RoofStraw", Vec3(sx, sy, sz), Vec3(Cx - 0.2f * w, H + 0.5f, Cz), Or(m.thatch, m.bark));
    }
    // Tested only under a flat roof, which is enough: the tiled types are never 6 m high.
    if (twoStorey)
      MeshKit::Block(root, "FloorSlab", Vec3(w + 0.35f, 0.14f, 0.7f), Vec3(Cx, 3.0f, F + out * 0.3f), m.concrete);
  }

  // Door.
  const float pos = R(0.25f, 0.4f);
  MaterialPtr doorMat;
  float doorW = 1.0f;
  if (t == 0 || t == 4) {
    doorMat = Or(m.tinSheet, m.shutter);
    doorW = R(1.4f, 2.2f);
  } else if (Chance(0.5f)) {
    doorMat = m.wood;
  } else if (Chance(0.5f)) {
    doorMat = At(m.goods, 1);
  } else {
    doorMat = At(m.goods, 3);
  }
  MeshKit::Block(root, "Door", Vec3(doorW, 2.1f, 0.06f), Vec3(x0 + pos * w, 1.05f, F + out * 0.02f), doorMat);

  if (Chance(0.7f)) {
    const float wx = x0 + 0.75f * w;
    MeshKit::Block(root, "Window", Vec3(0.8f, 0.8f, 0.05f), Vec3(wx, 1.75f, F + out * 0.02f), m.glass);
    Grill(root, wx, 1.75f, F + out * 0.06f, 0.8f, 0.8f);
    MeshKit::Block(root, "Chajja", Vec3(1.1f, 0.06f, 0.4f), Vec3(wx, 2.45f, F + out * 0.2f), m.concrete,
                   {.collide = true});
  }
  if (Chance(0.3f)) {
    SceneObject* awning = MeshKit::Block(root, "TinAwning", Vec3(0.6f * w, 0.03f, 1.1f),
                                         Vec3(Cx, 2.6f, F + out * 0.55f), Or(m.tinSheet, m.shutter), {.collide = true});
    // The tilt takes its sign from side, so awnings on both banks lean the same way relative to
    // their fronts.
    awning->transform().SetLocalRotation(eng::Euler(side * 12.0f, 0.0f, 0.0f));
  }
  if (Chance(0.4f)) Chabutra(root, x0 + 0.62f * w, F + out * 0.6f, std::fmin(0.55f * w, 3.2f), side);
  if (Chance(0.2f)) MilkCan(root, Vec3(x0 + 0.12f * w, 0.0f, F + out * 0.3f));
  if (Chance(0.15f)) {
    SceneObject* chakki = MeshKit::Cyl(root, "Chakki", 0.32f, 0.1f, Vec3(0.0f), m.concrete);
    chakki->transform().SetLocalPositionAndRotation(Vec3(x0 + 0.25f, 0.33f, F + out * 0.12f),
                                                    eng::Euler(80.0f, 0.0f, 0.0f));
  }
  if (Chance(0.2f)) {
    for (int k = 0; k < 2; ++k)
      MeshKit::Part(root, "Sack", MeshKit::Sphere(), Or(m.whitewash, m.white),
                    Vec3(x0 + w - 0.5f - 0.45f * k, 0.22f + 0.05f * k, F + out * 0.3f), Vec3(0.5f, 0.45f, 0.4f));
  }
  return root;
}

// Two tiled slabs lean against each other over a stepped gable. w and d already include the
// overhang; eavesCenter is at wall-top height.
void KirnauliVillage::TiledRoof(SceneObject* g, Vec3 eavesCenter, float w, float d, float rise,
                                const MaterialPtr& wall) {
  const MaterialPtr tiles = Or(mats->clayTiles, mats->brick);
  const float a = eng::fm::Atan2(rise, d / 2.0f) * eng::kRad2Deg;
  const float half = d / 2.0f;
  // Each slab is the slope's length plus 0.25 m, shared between ridge and eaves. With d 9 and rise
  // 1.5, the slope is 4.74 m, the slab 4.99 m and the angle about 18.4 degrees.
  const float slopeLen = eng::fm::Sqrt(half * half + rise * rise) + 0.25f;
  for (int k = -1; k <= 1; k += 2) {
    SceneObject* t = MeshKit::Block(g, "Tiles", Vec3(w, 0.08f, slopeLen),
                                    eavesCenter + Vec3(0.0f, rise / 2.0f, k * d / 4.0f), tiles);
    t->transform().SetLocalRotation(eng::Euler(k * a, 0.0f, 0.0f));
  }
  MeshKit::Block(g, "Ridge", Vec3(w, 0.12f, 0.2f), eavesCenter + Vec3(0.0f, rise + 0.02f, 0.0f), tiles);
  // Six layers, each shallower than the one below, fill the triangle under the tiles. For d 9 they
  // shrink from about 7.6 m to 0.7 m. The extra 0.01 m of height overlaps the layers so no slit
  // shows, and 0.65 off the width undoes the 0.6 m overhang and sets the gable just inside the
  // walls.
  for (int j = 0; j < 6; ++j) {
    const float v = (j + 0.5f) / 6.0f;
    MeshKit::Block(g, "Gable", Vec3(w - 0.65f, rise / 6.0f + 0.01f, 0.92f * d * (1.0f - v)),
                   eavesCenter + Vec3(0.0f, v * rise, 0.0f), wall);
  }
}

// Builds the seat platform in front of a house and keeps every part with its plan rectangles, so
// DropBoxedInChabutras can later remove it whole. Anything added here must go into c.parts too, or
// it would be left floating.
void KirnauliVillage::Chabutra(SceneObject* g, float x, float z, float w, int side) {
  LaneChabutra c;
  c.parts.push_back(MeshKit::Block(g, "Chabutra", Vec3(w, 0.55f, 1.0f), Vec3(x, 0.275f, z),
                                   Or(mats->mortarBrick, mats->brick), {.collide = true}));
  // The seat is on the road side of the platform, and the cakes stand on the house side behind the
  // sitter.
  const float seatZ = z - 0.35f * side;
  c.parts.push_back(&Use(g, "Chabutra", Vec3(x, 0.15f, seatZ), side <= 0 ? 0.0f : 180.0f,
                         {.verb = "Sit on the chabutra", .action = Action::Sit, .radius = 1.2f})
                         ->object());
  const MaterialPtr cake = Or(mats->dungCake, mats->bark);
  for (int i = 0; i < 4; ++i) {
    SceneObject* u = MeshKit::Part(g, "Uple", MeshKit::Sphere(), cake,
                                   Vec3(x - w / 2.0f + 0.3f + 0.28f * i, 0.75f, z + 0.42f * side),
                                   Vec3(0.3f, 0.32f, 0.06f));
    const float ry = R(-10.0f, 10.0f);
    const float rz = R(-10.0f, 10.0f);
    u->transform().SetLocalRotation(eng::Euler(-15.0f * side, ry, rz));
    c.parts.push_back(u);
  }
  // In plan: the platform, and in front of the seat (the sitter faces -side)
  // the step a sitter backs on from (0.55 m) with room to stand there.
  auto rect = [&](float xa, float xb, float za, float zb) {
    return Footprint{Plan(g, Vec3(xa, 0.0f, za)), Plan(g, Vec3(xb, 0.0f, za)), Plan(g, Vec3(xb, 0.0f, zb)),
                     Plan(g, Vec3(xa, 0.0f, zb))};
  };
  c.platform = rect(x - w / 2.0f, x + w / 2.0f, z - 0.5f, z + 0.5f);
  // For side 1 and z 10 the seat is at 9.65 and the step ends at 8.6, so the approach covers 8.6
  // to 9.5. For side -1 the step lies beyond the edge instead, hence the min and max.
  const float step = seatZ - (0.55f + 0.5f) * side;
  c.approach = rect(x - 0.5f, x + 0.5f, std::fmin(z - 0.5f * side, step), std::fmax(z - 0.5f * side, step));
  // Its house's lot is the next one recorded (HousesAlong and Infill record it once the house stands).
  c.lot = houseLots.size();
  chabutras.push_back(std::move(c));
}

void KirnauliVillage::MilkCan(SceneObject* g, Vec3 p) {
  const MaterialPtr steel = Or(mats->steel, mats->metal);
  MeshKit::Cyl(g, "MilkCan", 0.17f, 0.45f, p, steel);
  // Each piece starts where the one below ends: neck at 0.45, lid at 0.45 + 0.12 = 0.57.
  MeshKit::Cyl(g, "MilkCanNeck", 0.09f, 0.12f, p + Vec3(0.0f, 0.45f, 0.0f), steel);
  MeshKit::Cyl(g, "MilkCanLid", 0.11f, 0.04f, p + Vec3(0.0f, 0.57f, 0.0f), steel);
}

// The heights stack and must change together: the deck's top is at 2.3 m, the room spans 2.3 to
// 5.2 and the roof lies on that. The room's front is at z -1.7 and the deck reaches -3.4, which
// leaves the porch the stair leads up to.
SceneObject* KirnauliVillage::StiltHouse(Vec3 p, float yaw) {
  const TavroMaterials& m = *mats;
  SceneObject* root = Empty(staticRoot, "StiltHouse", p, yaw);
  for (float x : {-3.0f, 0.0f, 3.0f})
    for (float z : {-2.2f, 2.2f})
      MeshKit::Block(root, "Stilt", Vec3(0.35f, 2.2f, 0.35f), Vec3(x, 1.1f, z), m.concrete, {.collide = true});
  MeshKit::Block(root, "Deck", Vec3(7.4f, 0.2f, 6.0f), Vec3(0.0f, 2.2f, -0.4f), m.concrete);
  MeshKit::Block(root, "Room", Vec3(6.6f, 2.9f, 4.2f), Vec3(0.0f, 3.75f, 0.4f), Or(m.panchayatWall, At(m.plaster, 2)));
  MeshKit::Block(root, "Roof", Vec3(7.2f, 0.16f, 4.8f), Vec3(0.0f, 5.28f, 0.4f), m.concrete);
  for (float x : {-1.0f, 0.4f})
    MeshKit::Block(root, "Door", Vec3(0.9f, 2.1f, 0.06f), Vec3(x, 3.35f, -1.72f), At(m.goods, 2));
  MeshKit::Block(root, "Window", Vec3(0.9f, 0.9f, 0.05f), Vec3(2.2f, 3.8f, -1.72f), m.glass);
  MeshKit::Block(root, "Window", Vec3(0.9f, 0.9f, 0.05f), Vec3(-2.5f, 3.8f, -1.72f), m.glass);
  MeshKit::Block(root, "Railing", Vec3(7.4f, 0.9f, 0.05f), Vec3(0.0f, 2.75f, -3.38f), m.metal);
  Stair(root, Vec3(5.6f, 0.0f, -2.6f), Vec3(3.6f, 2.2f, -2.6f), 1.0f, m.concrete);
  return root;
}

// A house centred on p with its front at local z = -d / 2. The chained draws give raw plaster 30%
// of the time and whitewash or a coloured plaster 35% each.
SceneObject* KirnauliVillage::VillageHouse(Vec3 p, float yaw, float w, float d, float h) {
  const TavroMaterials& m = *mats;
  SceneObject* root = Empty(staticRoot, "VillageHouse", p, yaw);
  MaterialPtr wall;
  if (Chance(0.3f))
    wall = m.plasterRaw;
  else if (Chance(0.5f))
    wall = Or(m.whitewash, m.white);
  else
    wall = PickMaterial(m.plaster);
  MeshKit::Block(root, "Body", Vec3(w, h, d), Vec3(0.0f, h / 2.0f, 0.0f), wall, {.collide = true});
  MeshKit::Block(root, "Roof", Vec3(w + 0.3f, 0.14f, d + 0.3f), Vec3(0.0f, h + 0.07f, 0.0f), m.concrete);
  const MaterialPtr door = Chance(0.5f) ? m.wood : m.metal;
  MeshKit::Block(root, "Door", Vec3(0.95f, 2.0f, 0.06f), Vec3(-0.2f * w, 1.0f, -d / 2.0f - 0.02f), door);
  MeshKit::Block(root, "Window", Vec3(0.9f, 0.9f, 0.05f), Vec3(0.25f * w, 1.5f, -d / 2.0f - 0.02f), m.glass);
  Grill(root, 0.25f * w, 1.5f, -d / 2.0f - 0.06f, 0.9f, 0.9f);
  MeshKit::Block(root, "Chajja", Vec3(0.6f * w, 0.07f, 0.5f), Vec3(0.0f, 2.3f, -d / 2.0f - 0.25f), m.concrete,
                 {.collide = true});
  if (Chance(0.4f)) {
    SceneObject* shed = MeshKit::Block(root, "TinShed", Vec3(0.8f * w, 0.04f, 2.2f),
                                       Vec3(0.0f, 2.25f, -d / 2.0f - 1.05f), m.shutter);
    // The negative angle lowers the outer edge: above the poles, 1 m out from the sheet's centre,
    // it comes down from 2.25 to about 2.08 m, just over their 2 m tops.
    shed->transform().SetLocalRotation(eng::Euler(-10.0f, 0.0f, 0.0f));
    MeshKit::Cyl(root, "ShedPole", 0.04f, 2.0f, Vec3(-0.38f * w, 0.0f, -d / 2.0f - 2.05f), m.bark);
    MeshKit::Cyl(root, "ShedPole", 0.04f, 2.0f, Vec3(0.38f * w, 0.0f, -d / 2.0f - 2.05f), m.bark);
  }
  if (Chance(0.5f)) MeshKit::Cyl(root, "RoofTank", 0.5f, 1.0f, Vec3(0.3f * w, h + 0.14f, 0.2f * d), m.tank);
  return root;
}

}  // namespace tavro
