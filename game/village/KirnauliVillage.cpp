// The village's landmarks and green: the shared construction steps (sign
// faces, convex colliders, guard walls, landings, stairs), the civic
// landmarks, the water tank, the Pradhan's compound and the small village
// props, and the vegetation, fields, pond and poles.
//
// Each section below is one group of builders; every builder makes its parts
// under the current static root (and live root), relative to the point it is
// given, so the plan's landmark frames turn them into place.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "engine/anim/animator.h"
#include "engine/anim/model.h"
#include "engine/core/scene_object.h"
#include "engine/physics/collider.h"
#include "engine/render/mesh_renderer.h"
#include "game/village/KirnauliVillage.h"
#include "game/play/Interactable.h"
#include "game/ambience/Lively.h"
#include "game/kit/MeshKit.h"
#include "game/play/Ladder.h"
#include "game/play/Npc.h"

namespace tavro {

using eng::SceneObject;
using eng::Vec2;
using eng::Vec3;

namespace {

using eng::kUp;

void NoShadows(SceneObject* go) {
  if (auto* r = go->GetComponent<eng::Renderer>()) r->shadowCasting = false;
}

// Covers the whole tree below the object, for placed models whose renderers may sit on children;
// NoShadows handles a single part.
void NoShadowsBelow(SceneObject* go) {
  for (auto* r : go->GetComponentsInChildren<eng::Renderer>(true)) r->shadowCasting = false;
}

// The point at `deg` degrees round the tank's axis (from +x towards +z), radius rho, height y.
Vec3 OnRing(float rho, float deg, float y) {
  const float a = deg * eng::kDeg2Rad;
  return Vec3(rho * eng::fm::Cos(a), y, rho * eng::fm::Sin(a));
}

}  // namespace

// =====================================================================
// ---- Shared construction steps ----
// =====================================================================

void KirnauliVillage::AddSway(SceneObject* go, float amplitude) {
  go->AddComponent<Sway>()->amplitude = amplitude;
}

// Matches by substring and takes the first hit in list order, so a sign name contained in another
// material's name can return that one. Empty entries are passed over, and no match gives null,
// which callers must check.
KirnauliVillage::MaterialPtr KirnauliVillage::Sign(const std::string& name) const {
  for (const MaterialPtr& m : mats->villageSigns)
    if (m && m->name.find(name) != std::string::npos) return m;
  return nullptr;
}

SceneObject* KirnauliVillage::Panel(SceneObject* parent, const std::string& sign, Vec3 center, float width,
                                    float height) {
  MaterialPtr art = Sign(sign);
  // Without artwork no part is made, and the board behind simply stays blank. The callers in this
  // file ignore the result for that reason.
  if (!art) return nullptr;
  return MeshKit::Part(parent, sign, Quad(), art, center, Vec3(width, height, 1.0f), {.shadows = false});
}

// Used on the tank's cylinders, which are made without the collide setting and get a convex
// collider from their own mesh here.
void KirnauliVillage::Solid(SceneObject* go) {
  auto* mc = go->AddComponent<eng::MeshCollider>();
  mc->SetConvex(true);
}

// An unseen barrier: a collider on the blocker layer with no renderer. The given point is the
// middle of the wall at floor level, the height is 1.1, and the length runs along local x, so a
// yaw of 90 lays it along z.
SceneObject* KirnauliVillage::Wall(SceneObject* g, Vec3 floor, float yaw, float length) {
  SceneObject* go = SceneObject::Create("GuardWall", g);
  go->SetLayer(PropSet::BlockerLayer);
  go->transform().SetLocalPositionAndRotation(floor + Vec3(0.0f, 0.55f, 0.0f), eng::Euler(0.0f, yaw, 0.0f));
  go->AddComponent<eng::BoxCollider>(Vec3(0.0f), Vec3(length, 1.1f, 0.12f));
  return go;
}

// The two points are opposite corners of the walking surface and may come in either order. Only
// a.y sets the height: the 0.18 thick block is centred 0.09 below it, so its top is exactly at
// a.y.
SceneObject* KirnauliVillage::Slab(SceneObject* g, Vec3 a, Vec3 b, const MaterialPtr& m) {
  return MeshKit::Block(g, "Landing", Vec3(std::fabs(b.x - a.x), 0.18f, std::fabs(b.z - a.z)),
                        Vec3((a.x + b.x) / 2.0f, a.y - 0.09f, (a.z + b.z) / 2.0f), m, {.collide = true});
}

// Builds a flight from a to b in layers: visible steps without colliders, one sloping box to walk
// on, unseen guards along both edges, then stringers and rails. Changing the look of the steps
// therefore does not change how the stair is walked.
void KirnauliVillage::Stair(SceneObject* g, Vec3 a, Vec3 b, float width, const MaterialPtr& m) {
  const float rise = b.y - a.y;
  const float q = rise / 0.24f;
  // One step for about every 0.24 of rise, and never fewer than two. The tank's flights rise 4.74,
  // which gives 19.75 and rounds to 20; a flat, falling or non-finite rise ends up with two.
  int n = std::isfinite(q) ? eng::RoundToInt(q) : 2;
  if (n < 3) n = 2;

  const Vec3 run(b.x - a.x, 0.0f, b.z - a.z);
  const float d = eng::Length(run);
  // With no horizontal run there is no direction to divide out, so the direction stays zero
  // instead of becoming NaN.
  const Vec3 dir = d > 0.00001f ? run / d : Vec3(0.0f);
  // Already scaled to half the width, so adding or subtracting it gives the edge of the flight.
  const Vec3 side = glm::cross(dir, kUp) * (width / 2.0f);
  const eng::Quat flat = eng::LookRotation(dir, kUp);
  const Vec3 ab = b - a;
  // Two rotations are kept: the flat one for steps and guards, which stay level, and this one for
  // the ramp, stringers and handrails, which follow the incline.
  const eng::Quat slope = eng::LookRotation(ab, kUp);
  const float abLen = eng::Length(ab);

  for (int i = 0; i < n; ++i) {
    // Each tread is 0.05 deeper than its share of the run, so neighbours overlap. The tops rise by
    // rise / n per step, and the 0.05 taken off is half the thickness, so the last tread finishes
    // level with b.
    SceneObject* step =
        MeshKit::Block(g, "Step", Vec3(width, 0.1f, d / n + 0.05f),
                       a + dir * (d / n) * (i + 0.5f) + Vec3(0.0f, rise * (i + 1) / n - 0.05f, 0.0f), m);
    step->transform().SetLocalRotation(flat);
  }

  SceneObject* ramp = SceneObject::Create("StairRamp", g);
  // The centre is moved 0.06, half the box's thickness, along the slope's own up direction, so the
  // upper face passes through a and b. The extra 0.1 of length laps 0.05 into the floor at either
  // end.
  ramp->transform().SetLocalPositionAndRotation((a + b) / 2.0f - (slope * kUp) * 0.06f, slope);
  ramp->AddComponent<eng::BoxCollider>(Vec3(0.0f), Vec3(width, 0.12f, abLen + 0.1f));

  // The guards are cut into pieces no longer than 0.4, because each box stays level while the
  // stair climbs. A run of 5.5 gives 14 pieces a side; a run of zero gives none.
  const int k = static_cast<int>(std::ceil(d / 0.4f));
  for (int sigma = -1; sigma <= 1; sigma += 2) {
    for (int j = 0; j < k; ++j) {
      const float t = eng::Clamp((j + 0.5f) / k, 0.0f, 1.0f);
      SceneObject* guard = SceneObject::Create("GuardWall", g);
      guard->SetLayer(PropSet::BlockerLayer);
      // The factor 1.06 puts the guard's middle slightly outside the stair's edge: at a width of 1
      // it lies 0.53 from the centre line.
      guard->transform().SetLocalPositionAndRotation(
          a + ab * t + side * static_cast<float>(sigma) * 1.06f + Vec3(0.0f, 0.45f, 0.0f), flat);
      // The added rise / k makes up for the climb within one piece. With the centre 0.45 above the
      // slope, the top stays at least 1.1 above it even at the piece's upper end, the same height
      // as Wall gives on the landings.
      guard->AddComponent<eng::BoxCollider>(Vec3(0.0f), Vec3(0.1f, rise / k + 1.3f, d / k));
    }
  }

  for (int sigma = -1; sigma <= 1; sigma += 2) {
    const Vec3 off = side * static_cast<float>(sigma);
    SceneObject* stringer =
        MeshKit::Block(g, "Stringer", Vec3(0.12f, 0.22f, abLen), (a + b) / 2.0f + off - Vec3(0.0f, 0.1f, 0.0f), m);
    stringer->transform().SetLocalRotation(slope);
    SceneObject* rail = MeshKit::Block(g, "Handrail", Vec3(0.04f, 0.04f, abLen),
                                       (a + b) / 2.0f + off + Vec3(0.0f, 0.95f, 0.0f), mats->metal, {.shadows = false});
    rail->transform().SetLocalRotation(slope);
    // Five posts a side, at quarters of the slope and both ends. They finish about 0.95 above the
    // slope line, where the handrail runs.
    for (int qd = 0; qd <= 4; ++qd)
      MeshKit::Block(g, "RailPost", Vec3(0.035f, 0.95f, 0.035f), a + ab * (qd / 4.0f) + off + Vec3(0.0f, 0.48f, 0.0f),
                     mats->metal, {.shadows = false});
  }
}

// =====================================================================
// ---- Civic landmarks ----
// =====================================================================

Npc* KirnauliVillage::GumtiVendor(Vec3 p) {
  // Gives null when there is no prop set or no vendor model, and the counter is then left without
  // a vendor. The holder goes under the live root, so p must be in the current frame's coordinates
  // and not relative to the stall's own root.
  if (!props || !props->chaiwalaModel) return nullptr;
  SceneObject* holder = Empty(liveRoot, "Dukandar", {p.x, p.y, p.z + 0.3f}, 180.0f);
  SceneObject* copy = props->chaiwalaModel->Instantiate(holder);
  auto* anim = copy->GetComponent<eng::Animator>();
  // An animator that came with the model is kept; one is added only if the copy has none.
  if (!anim) anim = copy->AddComponent<eng::Animator>();
  anim->SetController(props->npcController);
  anim->applyRootMotion = false;
  if (props->chaiwalaIsStandIn) {
    // Each renderer gets its own copies, so the shared model materials keep their colours.
    for (eng::Renderer* r : copy->GetComponentsInChildren<eng::Renderer>(true)) {
      // Taken by reference, because the clone below has to replace the entry in this renderer's
      // own list.
      for (MaterialPtr& mat : r->materials) {
        if (!mat) continue;
        std::string n = mat->name;
        // The cast to unsigned char is needed, since tolower is undefined for negative char
        // values.
        for (char& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        eng::Color c;
        // The tests run in order and the first match wins, so a name holding both "top" and "hair"
        // takes the first colour. Materials that match none of the three are skipped before the
        // clone and stay shared.
        if (n.find("top") != std::string::npos)
          c = eng::Color(0.95f, 0.92f, 0.85f, 1.0f);
        else if (n.find("bottom") != std::string::npos)
          c = eng::Color(0.4f, 0.38f, 0.32f, 1.0f);
        else if (n.find("hair") != std::string::npos)
          c = eng::Color(0.12f, 0.1f, 0.08f, 1.0f);
        else
          continue;
        mat = mat->Clone();
        mat->baseColor = c;
      }
    }
  }
  Npc* npc = holder->AddComponent<Npc>();
  npc->animator = anim;
  npc->targetHeight = 1.66f;
  npc->lines = {"Dukandar: Ka chahi? Namkeen, toffee, sab hai.", "Dukandar: Le jaiye, taza maal hai!",
                "Dukandar: Paanch rupaiya, ekdam sasta."};
  return npc;
}

// The front of the sign is its local -z side. The signs on the highway are placed under the real
// static root from AfterBuild, not in a landmark frame.
SceneObject* KirnauliVillage::HighwaySign(Vec3 p, float yaw, const std::string& sign) {
  SceneObject* root = Empty(staticRoot, "HighwaySign", p, yaw);
  MeshKit::Cyl(root, "Pole", 0.05f, 3.0f, Vec3(-1.0f, 0.0f, 0.0f), mats->metal);
  MeshKit::Cyl(root, "Pole", 0.05f, 3.0f, Vec3(1.0f, 0.0f, 0.0f), mats->metal);
  MeshKit::Block(root, "Board", Vec3(2.3f, 1.1f, 0.05f), Vec3(0.0f, 2.5f, 0.03f), At(mats->goods, 3));
  // The board's front face is at z = 0.005, so the artwork at -0.01 hangs just ahead of it and
  // does not flicker against it.
  Panel(root, sign, Vec3(0.0f, 2.5f, -0.01f), 2.25f, 1.05f);
  return root;
}

SceneObject* KirnauliVillage::WelcomeSign(Vec3 p) {
  SceneObject* root = Empty(staticRoot, "WelcomeSign", p);
  MeshKit::Cyl(root, "Pole", 0.05f, 2.6f, Vec3(-0.9f, 0.0f, 0.0f), mats->metal, {.collide = true});
  MeshKit::Cyl(root, "Pole", 0.05f, 2.6f, Vec3(0.9f, 0.0f, 0.0f), mats->metal, {.collide = true});
  MeshKit::Block(root, "Board", Vec3(2.0f, 1.25f, 0.05f), Vec3(0.0f, 2.2f, 0.03f), At(mats->goods, 3));
  // The welcome artwork is optional too: without it the poles and the bare board remain.
  if (MaterialPtr art = Sign("village_welcome"))
    MeshKit::Part(root, "Welcome", Quad(), art, Vec3(0.0f, 2.2f, -0.01f), Vec3(1.95f, 1.2f, 1.0f), {.shadows = false});
  return root;
}

SceneObject* KirnauliVillage::PanchayatOffice(Vec3 o) {
  const TavroMaterials& m = *mats;
  // The origin lies on the main block's front wall, z = 0, with the building behind it towards +z.
  // The annex front is set back to z = 0.8, which is why signs on the main block sit near -0.03
  // and those on the annex at 0.77.
  SceneObject* root = Empty(staticRoot, "PanchayatOffice", o);
  const MaterialPtr wall = Or(m.panchayatWall, At(m.plaster, 2));
  const MaterialPtr trim = Or(m.maroonTrim, At(m.goods, 0));
  auto box = [&](const char* name, Vec3 size, Vec3 c, const MaterialPtr& mat, PartSettings settings = {}) {
    return MeshKit::Block(root, name, size, c, mat, settings);
  };
  box("MainBlock", {8.0f, 4.0f, 6.0f}, {3.0f, 2.0f, 3.0f}, wall, {.collide = true});
  box("Annex", {5.5f, 3.4f, 5.0f}, {-3.75f, 1.7f, 3.3f}, wall, {.collide = true});
  // The base band is 0.02 larger than the block each way, so it stands 0.01 proud of the walls and
  // their faces never coincide.
  box("Dado", {8.02f, 0.28f, 6.02f}, {3.0f, 0.14f, 3.0f}, m.darkConcrete);
  box("DadoAnnex", {5.52f, 0.28f, 5.02f}, {-3.75f, 0.14f, 3.3f}, m.darkConcrete);
  box("RoofMain", {8.7f, 0.16f, 6.7f}, {3.0f, 4.08f, 3.0f}, m.concrete);
  box("FasciaMain", {8.7f, 0.22f, 0.06f}, {3.0f, 4.08f, -0.36f}, trim);
  box("RoofAnnex", {6.1f, 0.15f, 5.7f}, {-3.75f, 3.48f, 3.3f}, m.concrete);
  box("FasciaAnnex", {6.1f, 0.2f, 0.06f}, {-3.75f, 3.48f, 0.44f}, trim);
  box("ChajjaMain", {9.4f, 0.1f, 0.85f}, {3.4f, 2.72f, -0.42f}, m.concrete);
  box("ChajjaMainEdge", {9.4f, 0.14f, 0.05f}, {3.4f, 2.72f, -0.85f}, trim);
  box("ChajjaAnnex", {5.9f, 0.08f, 0.65f}, {-3.75f, 2.4f, -0.02f}, m.concrete);
  box("ChajjaAnnexEdge", {5.9f, 0.12f, 0.05f}, {-3.75f, 2.4f, -0.36f}, trim);
  const float pillars[3][2] = {{7.0f, 4.0f}, {-1.0f, 4.0f}, {-6.5f, 3.4f}};
  // Each pair is an x and a height. The one pillar left of x = -2 belongs to the annex, so it is
  // 3.4 high and set back to that wall's line; the other two match the main block's height of 4.
  for (const auto& pl : pillars) {
    const float x = pl[0], h = pl[1];
    box("Pillar", {0.36f, h, 0.36f}, {x, h / 2.0f, x < -2.0f ? 0.65f : -0.06f}, trim);
  }
  Panel(root, "panchayat_main", {1.55f, 3.33f, -0.03f}, 4.3f, 1.17f);
  box("Ventilator", {0.75f, 0.32f, 0.05f}, {4.15f, 3.55f, -0.03f}, m.metal);
  Panel(root, "panchayat_notice", {4.15f, 3.05f, -0.035f}, 0.7f, 0.48f);
  Panel(root, "panchayat_registrar", {5.75f, 3.33f, -0.03f}, 2.3f, 0.91f);
  box("DoorFrame", {1.45f, 2.35f, 0.06f}, {0.35f, 1.3f, -0.03f}, m.wood);
  box("Door", {1.3f, 2.22f, 0.07f}, {0.35f, 1.27f, -0.04f}, m.interior);
  box("DoorSplit", {0.03f, 2.2f, 0.08f}, {0.35f, 1.27f, -0.05f}, m.wood);
  Panel(root, "panchayat_slogan", {2.75f, 2.25f, -0.03f}, 1.45f, 0.38f);
  box("Poster", {0.62f, 0.48f, 0.01f}, {2.75f, 1.72f, -0.03f}, m.white);
  Panel(root, "panchayat_swachhta", {2.85f, 0.95f, -0.03f}, 2.55f, 0.88f);
  box("NoticeBoard", {1.75f, 2.2f, 0.05f}, {5.7f, 1.35f, -0.03f}, m.tank);
  // The papers pinned on the board: the office's only draws.
  for (int i = 0; i < 9; ++i) {
    // The index gives a grid of three by three: i % 3 is the column, 0.55 apart, and the
    // whole-number i / 3 the row, 0.42 apart. Paper 5 sits in the last column at x = 6.2 plus its
    // shift j, and in the middle row at y = 1.73.
    const float w = R(0.22f, 0.34f);
    const float h = R(0.28f, 0.4f);
    const float j = R(-0.06f, 0.06f);
    box("Paper", {w, h, 0.01f}, {(i % 3) * 0.55f + 5.1f + j, 2.15f - (i / 3) * 0.42f, -0.06f}, m.white);
  }
  Panel(root, "panchayat_jansunwai", {-5.35f, 1.65f, 0.77f}, 1.3f, 0.75f);
  box("AnnexWindow", {1.15f, 1.15f, 0.05f}, {-2.6f, 1.75f, 0.77f}, m.glass);
  box("AnnexVent", {0.8f, 0.28f, 0.05f}, {-4.2f, 2.95f, 0.77f}, m.metal);
  Panel(root, "panchayat_info", {-3.85f, 0.72f, 0.77f}, 3.6f, 0.82f);

  SceneObject* antenna = MeshKit::Cyl(root, "Antenna", 0.02f, 2.4f, {4.6f, 4.16f, 4.0f}, m.metal);
  antenna->transform().SetLocalRotation(eng::Euler(0.0f, 0.0f, 22.0f));
  MeshKit::Block(root, "Apron", {17.0f, 0.08f, 4.3f}, {0.5f, 0.04f, -2.2f}, m.concrete, {.shadows = false});
  FlatBench(root, {2.85f, 0.0f, -1.1f}, 0.0f, 2.3f, m.wood);
  // Two use points, half a unit either side of the bench's middle at x = 2.85, so each half of the
  // bench has its own seat.
  for (float x : {2.35f, 3.35f})
    Use(root, "PanchayatBench", {x, 0.0f, -1.15f}, 180.0f,
        {.verb = "Sit on the bench", .action = Action::Sit, .radius = 1.2f});
  MeshKit::Cyl(root, "YellowPost", 0.18f, 0.42f, {-1.9f, 0.08f, -3.1f}, At(m.goods, 2), {.collide = true});
  MeshKit::Cyl(root, "YellowPostStub", 0.04f, 0.28f, {-1.9f, 0.5f, -3.1f}, At(m.goods, 2));
  return root;
}

SceneObject* KirnauliVillage::Temple(Vec3 p, float s, MaterialPtr paint) {
  const TavroMaterials& m = *mats;
  if (!paint) paint = m.white;
  SceneObject* root = Empty(staticRoot, "Temple", p);
  // The scale applies to everything parented to this root, so the sizes below are those of the
  // full-size temple. Parts made elsewhere have to apply s themselves, as the flag does.
  root->transform().SetLocalScale(Vec3(s));
  MeshKit::Block(root, "Platform", {7.0f, 0.6f, 7.0f}, {0.0f, 0.3f, 0.0f}, m.concrete, {.collide = true});
  for (int i = 0; i < 3; ++i)
    MeshKit::Block(root, "Step", {2.4f, 0.2f, 0.4f}, {0.0f, 0.2f * i + 0.1f, 0.4f * i - 3.7f}, m.concrete);
  MeshKit::Block(root, "Sanctum", {3.6f, 3.2f, 3.6f}, {0.0f, 2.2f, 0.6f}, paint, {.collide = true});
  MeshKit::Block(root, "Doorway", {1.0f, 1.9f, 0.05f}, {0.0f, 1.55f, -1.22f}, m.interior);
  MeshKit::Block(root, "Porch", {3.2f, 0.15f, 1.6f}, {0.0f, 3.0f, -1.9f}, paint);
  MeshKit::Cyl(root, "PorchPillar", 0.12f, 2.4f, {-1.4f, 0.6f, -2.5f}, paint);
  MeshKit::Cyl(root, "PorchPillar", 0.12f, 2.4f, {1.4f, 0.6f, -2.5f}, paint);

  // Starts at the top of the sanctum, 2.2 + 1.6 = 3.8, and climbs with each tier of the tower.
  // After the loop it stands near 8.57, and the finial, the flag pole and the flag are all placed
  // from it.
  float y0 = 3.8f;
  for (int i = 0; i < 9; ++i) {
    const float c = i / 9.0f;
    const float w = 3.4f - 2.7f * c;
    const float h = 0.7f - 0.25f * c;
    SceneObject* tier = MeshKit::Block(root, "Shikhara", {w, h, w}, {0.0f, y0 + h / 2.0f, 0.6f}, paint);
    // Every second tier is turned, by 40 degrees for i = 1 and less each time down to 10 for i =
    // 7, which breaks up the square outline as the tower narrows.
    if (i % 2 == 1) tier->transform().SetLocalRotation(eng::Euler(0.0f, (1.0f - c) * 45.0f, 0.0f));
    // The next tier begins at nine tenths of this one's height, so each sinks a little into the
    // one below and no gap shows.
    y0 += 0.9f * h;
  }
  MeshKit::Part(root, "Amalaka", MeshKit::Sphere(), paint, {0.0f, y0 + 0.15f, 0.6f}, {0.9f, 0.35f, 0.9f});
  MeshKit::Part(root, "Kalash", MeshKit::Sphere(), At(m.goods, 2), {0.0f, y0 + 0.55f, 0.6f}, {0.35f, 0.45f, 0.35f});
  MeshKit::Cyl(root, "FlagPole", 0.03f, 2.2f, {0.3f, y0 + 0.3f, 0.6f}, m.bark);

  // The flag moves, so its pivot goes under the live root, outside the scaled temple. Position and
  // cloth are therefore multiplied by s by hand: at 0.75 the pivot height of about 10.97 becomes
  // about 8.23, just below the top of the pole.
  SceneObject* pivot = Empty(liveRoot, "FlagPivot", p + s * Vec3(0.3f, y0 + 2.4f, 0.6f));
  // The cloth is set off from the pivot by half its own width, so the swaying pivot lies at the
  // pole's side of the cloth and not in its middle.
  MeshKit::Block(pivot, "Flag", {1.1f * s, 0.55f * s, 0.01f}, {0.55f * s, -0.28f * s, 0.0f}, m.tarpOrange);
  AddSway(pivot, 10.0f);
  return root;
}

SceneObject* KirnauliVillage::Gumti(Vec3 p) {
  const TavroMaterials& m = *mats;
  SceneObject* root = Empty(staticRoot, "Gumti", p);
  const MaterialPtr lime = Or(m.limewash, m.white);
  const MaterialPtr blue = Or(m.blueWash, At(m.goods, 1));
  MeshKit::Block(root, "Back", {2.6f, 2.6f, 0.15f}, {0.0f, 1.3f, 1.0f}, lime, {.collide = true});
  MeshKit::Block(root, "SideL", {0.15f, 2.6f, 2.15f}, {-1.25f, 1.3f, 0.0f}, lime, {.collide = true});
  MeshKit::Block(root, "SideR", {0.15f, 2.6f, 2.15f}, {1.25f, 1.3f, 0.0f}, lime, {.collide = true});
  // The low front wall ends at 0.95 and the upper piece begins at 2.155; the space between them is
  // the serving window. The counter rests on the low wall and its top, at 1.03, is the height the
  // jars stand on.
  MeshKit::Block(root, "FrontLow", {2.6f, 0.95f, 0.15f}, {0.0f, 0.475f, -1.0f}, lime, {.collide = true});
  MeshKit::Block(root, "FrontTop", {2.6f, 0.45f, 0.15f}, {0.0f, 2.38f, -1.0f}, lime);
  MeshKit::Block(root, "Inside", {2.35f, 2.5f, 0.05f}, {0.0f, 1.3f, 0.9f}, At(m.goods, 3));
  MeshKit::Block(root, "FrameL", {0.12f, 1.25f, 0.18f}, {-0.9f, 1.57f, -1.02f}, blue);
  MeshKit::Block(root, "FrameR", {0.12f, 1.25f, 0.18f}, {0.9f, 1.57f, -1.02f}, blue);
  MeshKit::Block(root, "FrameTop", {1.9f, 0.12f, 0.18f}, {0.0f, 2.15f, -1.02f}, blue);
  MeshKit::Block(root, "Counter", {2.0f, 0.08f, 0.55f}, {0.0f, 0.99f, -0.9f}, blue);
  SceneObject* roof = MeshKit::Block(root, "Roof", {3.2f, 0.04f, 3.0f}, {0.0f, 2.75f, -0.2f}, Or(m.tinSheet, m.shutter));
  roof->transform().SetLocalRotation(eng::Euler(-6.0f, 0.0f, 0.0f));
  MeshKit::Block(root, "Thatch", {3.2f, 0.25f, 0.6f}, {0.0f, 2.6f, -1.55f}, Or(m.thatch, m.bark));

  const float jarX[4] = {-0.65f, -0.3f, 0.1f, 0.45f};
  for (int k = 0; k < 4; ++k) {
    MeshKit::Cyl(root, "Jar", 0.11f, 0.28f, {jarX[k], 1.03f, -0.85f}, PickMaterial(m.goods));
    // Each lid starts at 1.31, the jar's base at 1.03 plus its height of 0.28, so a change to the
    // jar must be carried over to the lid.
    MeshKit::Cyl(root, "JarLid", 0.115f, 0.04f, {jarX[k], 1.31f, -0.85f}, At(m.goods, k % 2 == 1 ? 1 : 2));
  }
  MeshKit::Cyl(root, "ScalePan", 0.2f, 0.05f, {0.75f, 1.12f, -0.85f}, Or(m.steel, m.metal));
  MeshKit::Block(root, "ScaleBase", {0.25f, 0.1f, 0.2f}, {0.75f, 1.08f, -0.85f}, m.metal);

  // The count is used as a divisor below, so an empty list must skip both loops. Fewer pictures
  // than strips is fine, as the index wraps round.
  if (const size_t n = m.packets.size(); n > 0) {
    for (int i = 0; i < 6; ++i) {
      // The first three strips hang left of the window at x = -1.12, -0.99 and -0.86, the last
      // three right of it at 0.86, 0.99 and 1.12.
      const float x = i < 3 ? -1.12f + 0.13f * i : 0.86f + 0.13f * (i - 3);
      MeshKit::Part(root, "Packets", Quad(), m.packets[i % n], {x, 1.4f, -1.12f}, {0.14f, 1.12f, 1.0f},
                    {.shadows = false});
    }
    // The row inside the window starts one picture later than the outer strips, so the two sets do
    // not run in step when there is more than one picture.
    for (int i = 0; i < 5; ++i)
      MeshKit::Part(root, "Packets", Quad(), m.packets[(i + 1) % n], {0.3f * i - 0.6f, 1.85f, -0.95f},
                    {0.14f, 0.56f, 1.0f}, {.shadows = false});
  }

  // The vendor is built from p because he does not hang under this stall's root. He may be null,
  // and the sale keeps whatever comes back.
  Npc* vendor = GumtiVendor(p);
  Interactable* sale = Use(root, "GumtiCounter", {0.0f, 0.0f, -1.75f}, 0.0f,
                           {.verb = "Buy namkeen",
                            .cost = 5,
                            .action = Action::EatDrink,
                            .duration = 4.5f,
                            .message = "Kurkura namkeen! Mazaa aa gaya.",
                            .radius = 1.8f});
  sale->vendor = vendor;
  return root;
}

SceneObject* KirnauliVillage::BusStop(Vec3 p) {
  const TavroMaterials& m = *mats;
  SceneObject* root = Empty(staticRoot, "BusStop", p);
  const MaterialPtr wall = Or(m.panchayatWall, m.concrete);
  MeshKit::Block(root, "Plinth", {7.0f, 0.3f, 3.2f}, {0.0f, 0.15f, 0.8f}, m.concrete, {.collide = true});
  for (float x : {-3.2f, 3.2f})
    for (float z : {-0.6f, 2.2f})
      MeshKit::Block(root, "Pillar", {0.35f, 2.8f, 0.35f}, {x, 1.7f, z}, wall, {.collide = true});
  MeshKit::Block(root, "Roof", {7.6f, 0.2f, 3.8f}, {0.0f, 3.2f, 0.8f}, m.concrete);
  MeshKit::Block(root, "BackWall", {6.4f, 1.3f, 0.2f}, {0.0f, 0.95f, 2.3f}, wall, {.collide = true});
  MeshKit::Block(root, "Bench", {5.2f, 0.12f, 0.5f}, {0.0f, 0.75f, 1.85f}, m.concrete);
  // The box reaches from 0.3, the top of the plinth, to 0.81, the top of the bench, so the space
  // under the seat is closed as well.
  PropSet::FurnitureBox(root, {0.0f, 0.555f, 1.85f}, {5.2f, 0.51f, 0.5f}, {.parentIsFurniture = false});
  for (float x : {-1.0f, 1.0f})
    Use(root, "BusStopBench", {x, 0.34f, 1.8f}, 180.0f,
        {.verb = "Sit at the bus stop", .action = Action::Sit, .radius = 1.4f});

  const Vec3 c[4] = {{3.9f, 0.0f, -0.4f}, {5.0f, 0.0f, -0.4f}, {5.0f, 0.0f, 2.0f}, {3.9f, 0.0f, 2.0f}};
  for (const Vec3& corner : c) MeshKit::Strut(root, "Bamboo", corner, corner + Vec3(0.0f, 4.2f, 0.0f), 0.045f, m.bark);
  // At each of three heights the ties join corner k - 1 to corner k % 4; for k = 4 that is corner
  // 3 back to corner 0, which closes the rectangle.
  for (float y : {1.05f, 2.1f, 3.15f})
    for (int k = 1; k <= 4; ++k)
      MeshKit::Strut(root, "BambooTie", c[k - 1] + Vec3(0.0f, y, 0.0f), c[k % 4] + Vec3(0.0f, y, 0.0f), 0.035f,
                     m.bark);
  MeshKit::Strut(root, "BambooBrace", c[0] + Vec3(0.0f, 0.3f, 0.0f), c[3] + Vec3(0.0f, 3.15f, 0.0f), 0.03f, m.bark);

  MeshKit::Cyl(root, "Drum", 0.3f, 0.9f, {4.8f, 0.0f, 2.6f}, At(m.goods, 1), {.collide = true});
  MeshKit::Block(root, "StopSign", {0.6f, 0.45f, 0.04f}, {-4.2f, 2.2f, -1.2f}, At(m.goods, 1));
  MeshKit::Cyl(root, "StopSignPole", 0.04f, 2.0f, {-4.2f, 0.0f, -1.2f}, m.metal);
  return root;
}

SceneObject* KirnauliVillage::CricketGround(Vec3 p) {
  const TavroMaterials& m = *mats;
  SceneObject* root = Empty(staticRoot, "CricketGround", p);
  // The radius given here is overwritten by the next line. The unit cylinder is 1 across and 2
  // high, so the scale makes an oval of 40 by 30 and 0.03 thick, the same width and depth as the
  // frame's planned size.
  SceneObject* outfield = MeshKit::Cyl(root, "Outfield", 1.0f, 0.03f, Vec3(0.0f), Or(m.cropGreen, At(m.leaves, 1)));
  outfield->transform().SetLocalScale({40.0f, 0.015f, 30.0f});
  NoShadows(outfield);
  MeshKit::Block(root, "Pitch", {3.0f, 0.04f, 20.1f}, {0.0f, 0.045f, 0.0f}, Or(m.mud, m.ground), {.shadows = false});
  for (float z : {-8.8f, 8.8f}) {
    // The crease lies 1.2 from the stumps towards the middle of the pitch, so the sign depends on
    // the end: -8.8 gives -7.6 and 8.8 gives 7.6.
    const float cz = z < 0.0f ? z + 1.2f : z - 1.2f;
    MeshKit::Block(root, "Crease", {2.6f, 0.005f, 0.06f}, {0.0f, 0.07f, cz}, m.white, {.shadows = false});
    for (float x : {-0.11f, 0.0f, 0.11f}) MeshKit::Cyl(root, "Stump", 0.018f, 0.71f, {x, 0.06f, z}, m.white);
  }
  return root;
}

// =====================================================================
// ---- Water tank ----
// =====================================================================

SceneObject* KirnauliVillage::WaterTank(Vec3 t) {
  const TavroMaterials& m = *mats;
  const MaterialPtr tankMat = Or(m.tankConcrete, m.concrete);
  const MaterialPtr& metal = m.metal;
  SceneObject* root = Empty(staticRoot, "WaterTank", t);
  // The gallery floor: the slab starts at 9.2 and is 0.28 thick. The stair's middle landing is at
  // half this height, 4.74, and the lid's top is at 9.48 + 3.7 + 0.22 = 13.4; both are written out
  // as plain numbers further down, so they must be changed together with this one.
  const float floorY = 9.48f;
  const float drumTop = floorY + 3.7f;

  for (const Vec2& xz : {Vec2(1.7f, 1.7f), Vec2(-1.7f, 1.7f), Vec2(1.7f, -1.7f), Vec2(-1.7f, -1.7f)})
    MeshKit::Block(root, "Column", {0.32f, 9.2f, 0.32f}, {xz.x, 4.6f, xz.y}, tankMat, {.collide = true});
  for (float y : {3.1f, 6.2f}) {
    MeshKit::Block(root, "Beam", {3.7f, 0.26f, 0.26f}, {0.0f, y, 1.7f}, tankMat);
    MeshKit::Block(root, "Beam", {3.7f, 0.26f, 0.26f}, {0.0f, y, -1.7f}, tankMat);
    MeshKit::Block(root, "Beam", {0.26f, 0.26f, 3.7f}, {1.7f, y, 0.0f}, tankMat);
    MeshKit::Block(root, "Beam", {0.26f, 0.26f, 3.7f}, {-1.7f, y, 0.0f}, tankMat);
  }
  Solid(MeshKit::Cyl(root, "Gallery", 3.0f, 0.28f, {0.0f, 9.2f, 0.0f}, tankMat));

  // The ring railing, open where the bridge arrives (between 0° and 40°).
  for (int i = 0; i < 36; ++i) {
    const float theta = 10.0f * i;
    // Segments 10, 20 and 30 are left out. The one at 0 still covers the arc up to 10 degrees, so
    // the opening runs from 10 to 40.
    if (theta > 4.0f && theta < 36.0f) continue;
    // The post stands at the segment's start, while the rail and the guard are centred half a
    // segment further on, 0.087 radians being about 5 degrees.
    const float phi = theta * eng::kDeg2Rad + 0.087f;  // radians
    const float phiDeg = phi * eng::kRad2Deg;
    MeshKit::Block(root, "RailPost", {0.04f, 0.95f, 0.04f}, OnRing(2.92f, theta, 9.95f), metal, {.shadows = false});
    SceneObject* rail =
        MeshKit::Block(root, "Rail", {0.53f, 0.04f, 0.04f},
                       {2.92f * eng::fm::Cos(phi), 10.4f, 2.92f * eng::fm::Sin(phi)}, metal, {.shadows = false});
    // Ninety minus the angle lays the rail's long side along the ring's tangent. The chord of a
    // ten-degree segment is about 0.51, so a rail of 0.53 and a guard of 0.56 overlap their
    // neighbours.
    rail->transform().SetLocalRotation(eng::Euler(0.0f, 90.0f - phiDeg, 0.0f));
    Wall(root, {2.95f * eng::fm::Cos(phi), floorY, 2.95f * eng::fm::Sin(phi)}, 90.0f - phiDeg, 0.56f);
  }

  // The gallery, the drum and the lid need colliders because the player stands on them or beside
  // them. The hatch has none; the capsule below takes its place.
  Solid(MeshKit::Cyl(root, "Drum", 2.35f, 3.7f, {0.0f, floorY, 0.0f}, tankMat));
  Solid(MeshKit::Cyl(root, "Lid", 2.45f, 0.22f, {0.0f, drumTop, 0.0f}, tankMat));
  MeshKit::Cyl(root, "Hatch", 0.55f, 0.4f, {0.6f, drumTop + 0.2f, 0.4f}, tankMat);
  for (int j = 0; j < 8; ++j)
    MeshKit::Block(root, "TopRail", {0.035f, 0.7f, 0.035f}, OnRing(1.0f, 45.0f * j, 13.75f), metal, {.shadows = false});

  // The capsule is 1.05 in radius and reaches from 12.8 to 15.2, so it keeps the player out of the
  // ring of posts and away from the hatch in its middle.
  SceneObject* hatchBlocker = Empty(root, "HatchBlocker", {0.0f, 14.0f, 0.0f});
  hatchBlocker->SetLayer(PropSet::BlockerLayer);
  auto* cap = hatchBlocker->AddComponent<eng::CapsuleCollider>();
  cap->SetRadius(1.05f);
  cap->SetHeight(2.4f);

  // A guard ring near the lid's edge. It is closed all the way round, the ladder side included,
  // since the ladder carries the player across it. The chord at 15 degrees is about 0.63, so
  // pieces of 0.66 leave no slit.
  for (int j = 0; j < 24; ++j) {
    const float alpha = 15.0f * j;
    Wall(root, OnRing(2.4f, alpha, 13.4f), 90.0f - alpha, 0.66f);
  }

  // The ladder from the gallery to the lid.
  MeshKit::Block(root, "LadderRail", {0.04f, 4.4f, 0.04f}, {2.42f, floorY + 2.2f, -0.22f}, metal);
  MeshKit::Block(root, "LadderRail", {0.04f, 4.4f, 0.04f}, {2.42f, floorY + 2.2f, 0.22f}, metal);
  for (int k = 0; k < 14; ++k)
    MeshKit::Block(root, "Rung", {0.04f, 0.03f, 0.44f}, {2.42f, 9.78f + 0.3f * k, 0.0f}, metal, {.shadows = false});
  Interactable* up = Use(root, "TankiLadderUp", {2.75f, floorY, 0.0f}, -90.0f,
                         {.verb = "Climb up the tanki", .action = Action::None, .radius = 1.3f});
  Interactable* down = Use(root, "TankiLadderDown", {1.75f, 13.4f, 0.0f}, 90.0f,
                           {.verb = "Climb down", .action = Action::None, .radius = 1.0f});
  // The point is about 1.66 from the axis, between the hatch capsule at 1.05 and the guard ring at
  // 2.4. The lower point, at about 2.77, lies likewise between the drum's wall and the gallery
  // guard, so a climber never arrives inside a collider.
  SceneObject* top = Empty(root, "LadderTop", {1.55f, 13.4f, 0.6f}, 200.0f);
  SceneObject* bottom = Empty(root, "LadderBottom", {2.7f, floorY, 0.6f}, 90.0f);
  // Using either spot fades out, moves the player to the other end and fades in.
  up->object().AddComponent<Ladder>()->to = top;
  // The targets cross over: the lower spot leads to the top point and the upper spot to the bottom
  // one. Both points must exist before the ladders are wired to them.
  down->object().AddComponent<Ladder>()->to = bottom;

  // The seats lie at 135, 180, 225 and 270 degrees, clear of the ladder at 0. Ninety minus the
  // angle turns each seat's forward axis outwards, over the edge.
  for (int k = 0; k < 4; ++k) {
    const float beta = 135.0f + 45.0f * k;
    Use(root, "TankiSeat", OnRing(1.75f, beta, 13.4f), 90.0f - beta,
        {.verb = "Sit on the tanki", .action = Action::SitLow, .radius = 1.0f});
  }

  // The switchback stair, the landings and the bridge back to the gallery.
  Stair(root, {9.2f, 0.0f, 1.0f}, {3.7f, 4.74f, 1.0f}, 1.0f, tankMat);
  Slab(root, {2.25f, 4.74f, -0.85f}, {3.7f, 4.74f, 1.5f}, tankMat);
  // Three guards close the landing's tower side and its two ends. This one is 2.35 long about z =
  // 0.325, so it covers exactly the landing's depth from -0.85 to 1.5.
  Wall(root, {2.25f, 4.74f, 0.325f}, 90.0f, 2.35f);
  Wall(root, {2.97f, 4.74f, 1.5f}, 0.0f, 1.45f);
  Wall(root, {2.97f, 4.74f, -0.85f}, 0.0f, 1.45f);
  // The landing's open side is the one both flights use; this short guard shuts only the strip
  // from z = 0.15 to 0.5 between them.
  Wall(root, {3.7f, 4.74f, 0.325f}, 90.0f, 0.35f);
  Stair(root, {3.7f, 4.74f, -0.35f}, {9.2f, floorY, -0.35f}, 1.0f, tankMat);
  Slab(root, {9.2f, floorY, -0.85f}, {10.6f, floorY, 1.5f}, tankMat);
  // At the gallery's edge the bridge spans z = 0.5 to 1.5, roughly 10 to 31 degrees round the
  // ring, which falls inside the opening left in the railing. Moving the bridge means moving that
  // opening.
  Slab(root, {2.6f, floorY, 0.5f}, {9.2f, floorY, 1.5f}, tankMat);
  Wall(root, {10.6f, floorY, 0.325f}, 90.0f, 2.35f);
  Wall(root, {9.9f, floorY, -0.85f}, 0.0f, 1.4f);
  // The outer guard runs from x = 2.6 to 10.6, along the bridge and the far landing in one piece.
  Wall(root, {6.6f, floorY, 1.5f}, 0.0f, 8.0f);
  // The inner guard stops at x = 9.2, where the landing begins, so the way from the second flight
  // onto the bridge stays open.
  Wall(root, {5.9f, floorY, 0.5f}, 0.0f, 6.6f);
  for (float x : {9.7f, 10.45f})
    for (float z : {-0.75f, 1.4f})
      MeshKit::Block(root, "Column", {0.22f, 9.48f, 0.22f}, {x, 4.74f, z}, tankMat, {.collide = true});
  // The posts stand at 3.4, 4.55 and so on up to 9.15, six in all. The limit of 9.2 is far enough
  // from the last value that rounding in the repeated addition cannot change the count.
  for (float x = 3.4f; x < 9.2f; x += 1.15f)
    MeshKit::Block(root, "BridgeRail", {0.035f, 0.95f, 0.035f}, {x, 9.96f, 1.48f}, metal, {.shadows = false});
  MeshKit::Block(root, "BridgeHandrail", {7.6f, 0.04f, 0.04f}, {6.4f, floorY + 0.95f, 1.48f}, metal,
                 {.shadows = false});
  MeshKit::Block(root, "BridgeHandrail", {6.6f, 0.04f, 0.04f}, {5.9f, floorY + 0.95f, 0.52f}, metal,
                 {.shadows = false});
  return root;
}

// =====================================================================
// ---- Pradhan's house and compound, small village props ----
// =====================================================================

SceneObject* KirnauliVillage::PradhanHouse(Vec3 c) {
  const TavroMaterials& m = *mats;
  // The point c is the middle of the compound, with the gate on the -z side. Parts under this root
  // use coordinates relative to it, whereas the pump, the wire and the saris are made under other
  // roots and need c added.
  SceneObject* root = Empty(staticRoot, "PradhanHouse", c);
  const MaterialPtr houseWash = Or(m.pinkWash, At(m.plaster, 0));
  const MaterialPtr paving = Or(m.laneCement, m.concrete);

  CompoundWall(root, 16.0f, 14.0f);
  MeshKit::Block(root, "Courtyard", {15.7f, 0.06f, 13.7f}, {0.0f, 0.03f, 0.0f}, paving, {.shadows = false});
  MeshKit::Block(root, "House", {15.0f, 3.3f, 5.0f}, {0.0f, 1.65f, 4.6f}, houseWash, {.collide = true});
  MeshKit::Block(root, "HouseSlab", {15.4f, 0.16f, 5.4f}, {0.0f, 3.38f, 4.6f}, m.concrete);
  MeshKit::Block(root, "Plinth", {15.0f, 0.4f, 2.6f}, {0.0f, 0.2f, 0.9f}, paving, {.collide = true});
  MeshKit::Block(root, "Step", {2.0f, 0.2f, 0.35f}, {-2.0f, 0.1f, -0.55f}, paving);
  MeshKit::Block(root, "Step", {2.0f, 0.2f, 0.35f}, {-2.0f, 0.3f, -0.25f}, paving);
  // The pillars stand on the plinth, whose top is at 0.4, and reach the beam at 2.8. Only the
  // shafts collide; their bases are for show.
  for (float x : {-6.2f, -2.2f, 2.2f, 6.2f}) {
    MeshKit::Cyl(root, "Pillar", 0.14f, 2.4f, {x, 0.4f, -0.1f}, Or(m.whitewash, m.white), {.collide = true});
    MeshKit::Block(root, "PillarBase", {0.45f, 0.25f, 0.45f}, {x, 0.52f, -0.1f}, Or(m.maroonTrim, m.wood));
  }
  SceneObject* tiles =
      MeshKit::Block(root, "VerandaTiles", {15.6f, 0.08f, 3.4f}, {0.0f, 3.0f, 0.8f}, Or(m.clayTiles, m.brick));
  tiles->transform().SetLocalRotation(eng::Euler(-12.0f, 0.0f, 0.0f));
  MeshKit::Block(root, "Beam", {15.0f, 0.18f, 0.2f}, {0.0f, 2.8f, -0.1f}, m.wood);
  for (float x : {-4.2f, 0.6f}) MeshKit::Block(root, "Door", {1.1f, 2.2f, 0.06f}, {x, 1.5f, 2.08f}, m.wood);
  for (float x : {-6.2f, 3.6f, 6.0f}) MeshKit::Block(root, "Window", {1.0f, 1.0f, 0.05f}, {x, 1.9f, 2.08f}, m.glass);
  MeshKit::Block(root, "RedBand", {15.0f, 0.12f, 0.02f}, {0.0f, 1.1f, 2.09f}, Or(m.maroonTrim, At(m.goods, 0)));

  // The takht on the veranda.
  SceneObject* takht = Empty(root, "Takht", {-6.0f, 0.4f, 1.0f});
  MeshKit::Block(takht, "Top", {2.0f, 0.12f, 1.0f}, {0.0f, 0.45f, 0.0f}, m.wood);
  // The box runs from 0.395 below the veranda floor to 0.595 above it, so it covers the cover's
  // top at 0.59 and goes down through the plinth to about ground level.
  PropSet::FurnitureBox(takht, {0.0f, 0.1f, 0.0f}, {2.0f, 0.99f, 1.0f});
  MeshKit::Block(takht, "Cover", {1.95f, 0.08f, 0.95f}, {0.0f, 0.55f, 0.0f}, At(m.goods, 4));
  MeshKit::Block(takht, "Pillow", {0.6f, 0.15f, 0.4f}, {-0.6f, 0.65f, 0.0f}, At(m.goods, 7));
  for (const Vec2& xz : {Vec2(-0.9f, -0.42f), Vec2(0.9f, -0.42f), Vec2(-0.9f, 0.42f), Vec2(0.9f, 0.42f)})
    MeshKit::Block(takht, "Leg", {0.09f, 0.42f, 0.09f}, {xz.x, 0.21f, xz.y}, m.wood);
  Use(takht, "Takht", {0.4f, 0.12f, -0.3f}, 180.0f,
      {.verb = "Sit on the takht", .action = Action::Sit, .radius = 1.4f});

  Charpai(root, {3.8f, 0.0f, -1.8f}, 10.0f);

  // The tulsi shrine.
  MeshKit::Block(root, "TulsiChaura", {0.7f, 0.9f, 0.7f}, {-1.0f, 0.45f, -1.2f}, Or(m.maroonTrim, houseWash),
                 {.collide = true});
  MeshKit::Block(root, "TulsiTop", {0.8f, 0.08f, 0.8f}, {-1.0f, 0.94f, -1.2f}, Or(m.whitewash, m.white));
  // Six leaf balls climb by 0.07 each from 1.15 to 1.5, above the shrine's cap, which ends at
  // 0.98.
  for (int i = 0; i < 6; ++i) {
    const float dx = R(-0.15f, 0.15f);
    const float dz = R(-0.15f, 0.15f);
    const float k = R(0.18f, 0.28f);
    MeshKit::Part(root, "Tulsi", MeshKit::Sphere(), At(m.leaves, 0), {-1.0f + dx, 1.15f + 0.07f * i, -1.2f + dz},
                  Vec3(k));
  }

  // The pump stands in the courtyard in front of the veranda's west end: at
  // z = +1.6 it would sink into the veranda floor under the takht, its use
  // point against the house wall.
  HandPump(c + Vec3(-5.8f, 0.0f, -1.6f));

  for (const Vec3& s : {Vec3(-2.6f, 0.0f, -2.8f), Vec3(-2.0f, 0.0f, -3.3f)}) {
    MeshKit::Cyl(root, "Moodha", 0.22f, 0.42f, s, Or(m.thatch, m.wood), {.collide = true});
    MeshKit::Cyl(root, "MoodhaTop", 0.24f, 0.04f, s + Vec3(0.0f, 0.42f, 0.0f), m.wood);
  }

  // The clothes line and the saris on it.
  MeshKit::Cyl(root, "LinePost", 0.04f, 2.0f, {-7.5f, 0.0f, -4.6f}, m.bark);
  MeshKit::Cyl(root, "LinePost", 0.04f, 2.0f, {7.5f, 0.0f, -3.2f}, m.bark);
  // The ends lie 0.1 below the tops of the two posts, which are 2.0 high. The posts are children
  // of the root and the wire is not, hence the added c.
  Wire(c + Vec3(-7.5f, 1.9f, -4.6f), c + Vec3(7.5f, 1.9f, -3.2f), 0.25f, 0.012f);
  const MaterialPtr sari[4] = {At(m.goods, 6), At(m.goods, 4), At(m.goods, 2), At(m.goods, 7)};
  // The line runs 15 along x and 1.4 along z, an angle of about 5.3 degrees. The minus sign is
  // needed because a positive yaw turns +x towards -z, while the line goes towards +z.
  const float hangYaw = -eng::fm::Atan(1.4f / 15.0f) * eng::kRad2Deg;
  for (int i = 0; i < 4; ++i) {
    const float t = eng::Clamp01(0.2f + 0.18f * i);
    // Each point is taken along the straight line between the posts; for i = 0, t = 0.2 gives x =
    // -4.5 and z = -4.32. They hang 0.12 below the line's end height.
    SceneObject* saree = Empty(liveRoot, "Saree", c + Vec3(15.0f * t - 7.5f, 1.9f - 0.12f, 1.4f * t - 4.6f));
    const float w = R(1.0f, 1.4f);
    // The cloth is 1.4 long and centred 0.7 below its pivot, so its upper edge is at the pivot and
    // the sway swings it from the line.
    SceneObject* cloth = MeshKit::Block(saree, "Cloth", {w, 1.4f, 0.02f}, {0.0f, -0.7f, 0.0f}, sari[i]);
    cloth->transform().SetLocalRotation(eng::Euler(0.0f, hangYaw, 0.0f));
    AddSway(saree, R(3.0f, 6.0f));
  }
  return root;
}

// Builds the wall round the origin of g, with W along x and D along z measured between wall centre
// lines, and the gate in the middle of the -z side. The gate is 4.4 wide whatever W is, so W has
// to be larger than that.
void KirnauliVillage::CompoundWall(SceneObject* g, float W, float D) {
  const TavroMaterials& m = *mats;
  const MaterialPtr wallMat = Or(m.mustardWall, At(m.plaster, 2));
  const MaterialPtr trim = Or(m.orangeTrim, At(m.goods, 7));
  const float h = 3.4f;

  // Builds one straight stretch from a to b. The blocks have their length along z and are turned
  // by the same rotation, so a and b may lie in any horizontal direction.
  auto run = [&](Vec3 a, Vec3 b) {
    const Vec3 v = b - a;
    const float L = eng::Length(v);
    const Vec3 dir = L > 0.00001f ? v / L : Vec3(0.0f);
    const eng::Quat rot = eng::LookRotation(dir, kUp);
    const Vec3 mid = (a + b) / 2.0f;
    MeshKit::Block(g, "CompoundWall", {0.3f, h, L}, mid + Vec3(0.0f, h / 2.0f, 0.0f), wallMat, {.collide = true})
        ->transform()
        .SetLocalRotation(rot);
    // The number of bays, each about 3.6 long: the back wall of 16 gives 4.44, so four bays and
    // five pilasters, one at each end included. Anything below three becomes two.
    const float q = L / 3.6f;
    int n = std::isfinite(q) ? eng::RoundToInt(q) : 2;
    if (n < 3) n = 2;
    for (int i = 0; i <= n; ++i)
      MeshKit::Block(g, "Pilaster", {0.45f, h + 0.1f, 0.45f},
                     a + v * eng::Clamp(static_cast<float>(i) / n, 0.0f, 1.0f) + Vec3(0.0f, (h + 0.1f) / 2.0f, 0.0f),
                     trim);
    MeshKit::Block(g, "TopBand", {0.4f, 0.22f, L}, mid + Vec3(0.0f, h - 0.15f, 0.0f), trim)
        ->transform()
        .SetLocalRotation(rot);
    MeshKit::Block(g, "BaseBand", {0.36f, 0.3f, L}, mid + Vec3(0.0f, 0.15f, 0.0f), trim)
        ->transform()
        .SetLocalRotation(rot);
    // One merlon for about every 0.55, placed at the middle of its share so the row is even at
    // both ends: a length of 16 gives 29. A stretch too short for one gets none.
    const int merlons = eng::RoundToInt(L / 0.55f);
    for (int i = 0; i < merlons; ++i) {
      const Vec3 qp = a + v * eng::Clamp((i + 0.5f) / merlons, 0.0f, 1.0f) + Vec3(0.0f, h + 0.32f, 0.0f);
      MeshKit::Part(g, "Kangura", MeshKit::Sphere(), wallMat, qp, {0.3f, 0.5f, 0.42f})
          ->transform()
          .SetLocalRotation(rot);
      MeshKit::Block(g, "KanguraBase", {0.28f, 0.22f, 0.42f}, qp - Vec3(0.0f, 0.22f, 0.0f), wallMat)
          ->transform()
          .SetLocalRotation(rot);
    }
  };
  run({-W / 2.0f, 0.0f, D / 2.0f}, {W / 2.0f, 0.0f, D / 2.0f});
  run({W / 2.0f, 0.0f, -D / 2.0f}, {W / 2.0f, 0.0f, D / 2.0f});
  run({-W / 2.0f, 0.0f, -D / 2.0f}, {-W / 2.0f, 0.0f, D / 2.0f});
  // The front is two stretches that stop at x = -2.2 and 2.2. The gate block of 4.4 fills the
  // space between them and collides, so the compound is closed and the door can only be knocked
  // on.
  run({-W / 2.0f, 0.0f, -D / 2.0f}, {-2.2f, 0.0f, -D / 2.0f});
  run({2.2f, 0.0f, -D / 2.0f}, {W / 2.0f, 0.0f, -D / 2.0f});

  // The gate block and its door.
  MeshKit::Block(g, "GateBlock", {4.4f, h + 0.9f, 1.0f}, {0.0f, (h + 0.9f) / 2.0f, 0.15f - D / 2.0f}, wallMat,
                 {.collide = true});
  // The z of the gate block's front face: its centre is 0.15 inside the wall line and it is 1.0
  // deep. For a depth of 14 this is -7.35. Ornaments subtract a little more each, surround, door,
  // split and studs in turn, so the nearer layer always shows.
  const float f = -0.35f - D / 2.0f;
  MeshKit::Block(g, "GateChajja", {4.8f, 0.18f, 1.1f}, {0.0f, h + 0.25f, f - 0.2f}, trim);
  MeshKit::Block(g, "GateBase", {4.42f, 0.32f, 1.02f}, {0.0f, 0.16f, 0.15f - D / 2.0f}, trim);
  MeshKit::Block(g, "DoorSurround", {2.1f, 3.0f, 0.05f}, {0.0f, 1.5f, f - 0.01f}, Or(m.doorFrame, m.white));
  MeshKit::Block(g, "Door", {1.4f, 2.4f, 0.08f}, {0.0f, 1.2f, f - 0.04f}, m.tank, {.collide = true});
  MeshKit::Block(g, "DoorSplit", {0.04f, 2.38f, 0.1f}, {0.0f, 1.2f, f - 0.06f}, m.metal);
  for (int i = 0; i < 3; ++i)
    for (float x : {-0.35f, 0.35f})
      MeshKit::Part(g, "Stud", MeshKit::Sphere(), m.metal, {x, 0.6f + 0.65f * i, f - 0.09f}, Vec3(0.07f));
  const MaterialPtr purple = Or(m.purple, At(m.goods, 6));
  auto diamond = [&](Vec3 at) {
    MeshKit::Block(g, "Diamond", {0.12f, 0.12f, 0.02f}, at, purple)
        ->transform()
        .SetLocalRotation(eng::Euler(0.0f, 0.0f, 45.0f));
  };
  // Seven diamonds climb each side of the door from 0.35 to 2.63, and the next loop adds five
  // across the top at 2.78.
  for (int i = 0; i < 7; ++i)
    for (float x : {-0.88f, 0.88f}) diamond({x, 0.35f + 0.38f * i, f - 0.04f});
  for (int i = 0; i < 5; ++i) diamond({0.3f * i - 0.6f, 2.78f, f - 0.04f});
  MeshKit::Block(g, "Star", {0.22f, 0.22f, 0.02f}, {0.0f, 3.25f, f - 0.04f}, At(m.goods, 2));
  // The same square again in the same place, turned by 45 degrees, so the two together show an
  // eight-pointed star.
  MeshKit::Block(g, "Star", {0.22f, 0.22f, 0.02f}, {0.0f, 3.25f, f - 0.04f}, At(m.goods, 2))
      ->transform()
      .SetLocalRotation(eng::Euler(0.0f, 0.0f, 45.0f));
  for (float x : {-1.6f, 1.6f}) {
    MeshKit::Block(g, "Niche", {0.36f, 0.42f, 0.03f}, {x, 1.85f, f - 0.03f}, Or(m.whitewash, m.white));
    MeshKit::Part(g, "NicheArch", MeshKit::Sphere(), Or(m.whitewash, m.white), {x, 2.06f, f - 0.03f},
                  {0.36f, 0.3f, 0.03f});
    MeshKit::Block(g, "NicheInside", {0.22f, 0.3f, 0.02f}, {x, 1.85f, f - 0.05f}, m.interior);
  }
  MeshKit::Block(g, "Platform", {W + 1.0f, 0.12f, 2.2f}, {0.0f, 0.06f, -1.4f - D / 2.0f}, m.concrete,
                 {.shadows = false});
  MeshKit::Block(g, "DrainLip", {W - 5.0f, 0.45f, 0.5f}, {(W - 5.0f) / 2.0f - W / 2.0f - 2.5f, 0.22f, -0.7f - D / 2.0f},
                 m.concrete, {.collide = true});
  MeshKit::Block(g, "Drain", {W, 0.04f, 0.35f}, {0.0f, 0.01f, -2.7f - D / 2.0f}, m.darkConcrete, {.shadows = false});
  // The use point stands 1.1 in front of the gate's face, outside the compound, as the gate cannot
  // be passed.
  Use(g, "PradhanGate", {0.0f, 0.0f, f - 1.1f}, 0.0f,
      {.verb = "Knock (Pradhan ji ka ghar)",
       .action = Action::Knock,
       .duration = 2.5f,
       .message = "Andar se awaaz: \"Kaun hai?\""});
}

// The parent is passed in, so the cot can stand in a yard or directly under the static root.
// Everything, the seat included, hangs under the cot and follows its yaw.
SceneObject* KirnauliVillage::Charpai(SceneObject* parent, Vec3 p, float yaw) {
  const TavroMaterials& m = *mats;
  SceneObject* cot = Empty(parent, "Charpai", p, yaw);
  MeshKit::Block(cot, "Weave", {1.85f, 0.03f, 0.85f}, {0.0f, 0.5f, 0.0f}, Or(m.charpaiWeave, m.wood));
  MeshKit::Block(cot, "Rail", {2.0f, 0.08f, 0.07f}, {0.0f, 0.5f, -0.45f}, m.wood);
  MeshKit::Block(cot, "Rail", {2.0f, 0.08f, 0.07f}, {0.0f, 0.5f, 0.45f}, m.wood);
  MeshKit::Block(cot, "Rail", {0.07f, 0.08f, 0.95f}, {-0.97f, 0.5f, 0.0f}, m.wood);
  MeshKit::Block(cot, "Rail", {0.07f, 0.08f, 0.95f}, {0.97f, 0.5f, 0.0f}, m.wood);
  for (const Vec2& xz : {Vec2(-0.97f, -0.45f), Vec2(0.97f, -0.45f), Vec2(-0.97f, 0.45f), Vec2(0.97f, 0.45f)})
    MeshKit::Cyl(cot, "Leg", 0.05f, 0.55f, {xz.x, 0.0f, xz.y}, m.wood);
  // The box fills the cot from the ground to 0.54, the top of its rails, so nobody can walk under
  // or through it.
  PropSet::FurnitureBox(cot, {0.0f, 0.27f, 0.0f}, {2.0f, 0.54f, 0.95f});
  Use(cot, "Charpai", {0.0f, 0.06f, -0.3f}, 180.0f,
      {.verb = "Sit on the charpai", .action = Action::Sit, .radius = 1.4f});
  return cot;
}

SceneObject* KirnauliVillage::NeemChabutra(Vec3 p) {
  const TavroMaterials& m = *mats;
  SceneObject* root = Empty(staticRoot, "NeemChabutra", p);
  const MaterialPtr platform = Or(m.templeRed, m.brick);
  MeshKit::Block(root, "Chabutra", {6.5f, 0.55f, 5.0f}, {0.0f, 0.275f, 0.0f}, platform, {.collide = true});
  MeshKit::Block(root, "Top", {6.6f, 0.06f, 5.1f}, {0.0f, 0.58f, 0.0f}, m.concrete);
  MeshKit::Block(root, "Step", {1.6f, 0.18f, 0.35f}, {1.5f, 0.09f, -2.85f}, platform);
  MeshKit::Block(root, "Step", {1.6f, 0.18f, 0.35f}, {1.5f, 0.27f, -2.55f}, platform);
  MeshKit::Part(root, "Shrine", MeshKit::Sphere(), m.tarpOrange, {-0.9f, 0.75f, -0.2f}, {0.3f, 0.35f, 0.25f});
  // The tree stands on the platform, whose block is 0.55 high. Tree adds to the static root and
  // not to this one, so it needs p.
  Tree(p + Vec3(0.0f, 0.55f, 0.4f), 13.0f);
  for (float x : {-1.5f, 1.0f})
    Use(root, "Chabutra", {x, 0.15f, -2.2f}, 180.0f,
        {.verb = "Sit on the chabutra", .action = Action::Sit, .radius = 1.5f});
  // Takes effect only when this is called outside a landmark frame. Within Placed it does nothing,
  // and the frame's own footprint stands in for it.
  Reserve(p.x - 4.0f, p.z - 3.5f, p.x + 4.0f, p.z + 3.5f);
  return root;
}

// Has no root of its own: the parts go straight under the static root, so each position is written
// out from p.
void KirnauliVillage::KhaatTree(Vec3 p) {
  Tree(p, 12.0f);
  Charpai(staticRoot, {p.x - 3.2f, p.y, p.z - 1.6f}, 75.0f);
  // The pot is optional. Nothing after this depends on it, so a null result only leaves it out.
  if (SceneObject* pot = PropSet::Place(props ? props->clayPot : nullptr, staticRoot, {p.x + 0.9f, p.y, p.z - 0.6f},
                                        0.0f, 0.5f)) {
    // Multiplies the scale the pot already has, which widens it by a tenth and leaves its height
    // as placed.
    const Vec3 s = pot->transform().localScale();
    pot->transform().SetLocalScale({s.x * 1.1f, s.y, s.z * 1.1f});
  }
  MeshKit::Part(staticRoot, "Bag", MeshKit::Sphere(), Or(mats->whitewash, mats->white),
                {p.x + 0.2f, p.y + 0.25f, p.z - 1.2f}, {0.5f, 0.45f, 0.4f});
  Use(staticRoot, "UnderTree", {p.x + 0.5f, p.y, p.z - 1.6f}, 200.0f,
      {.verb = "Sit under the tree", .action = Action::SitLow, .radius = 1.4f});
  // Reaches two units further on the -x side, where the cot stands at -3.2.
  Reserve(p.x - 6.0f, p.z - 4.0f, p.x + 4.0f, p.z + 4.0f);
}

void KirnauliVillage::DungCakes(Vec3 p) {
  const MaterialPtr dung = Or(mats->dungCake, mats->bark);
  // Six heaps, 2.2 apart along x, with eight cakes each. The first pair of offsets shifts a whole
  // heap, the pair in the inner loop each single cake, so heaps lean without drifting apart.
  for (int i = 0; i < 6; ++i) {
    const float sx = R(-0.3f, 0.3f);
    const float sz = R(-1.0f, 1.0f);
    for (int j = 0; j < 8; ++j) {
      const float jx = R(-0.25f, 0.25f);
      const float jz = R(-0.25f, 0.25f);
      SceneObject* cake = MeshKit::Cyl(staticRoot, "Uple", 0.2f, 0.07f,
                                       {p.x + 2.2f * i + sx + jx, p.y + 0.07f * j, p.z + sz + jz}, dung);
      // Replaces the round shape with a slightly oval one. The height scale of 0.035 on a cylinder
      // 2 high keeps the 0.07 thickness that the stacking step relies on.
      cake->transform().SetLocalScale({0.45f, 0.035f, 0.42f});
    }
  }
}

// =====================================================================
// ---- Vegetation, fields and poles ----
// =====================================================================

void KirnauliVillage::LayoutFields() {
  const TavroMaterials& m = *mats;
  const MaterialPtr green = Or(m.cropGreen, At(m.leaves, 1));
  const MaterialPtr gold = Or(m.cropGold, At(m.goods, 2));
  const MaterialPtr mud = Or(m.mud, m.ground);
  // Lays one flat field from a to b along x and z0 to z1 along z. Its top at 0.04 is above the
  // ground and under the road paving at 0.06, so roads that cross a field stay visible.
  auto field = [&](float a, float b, float z0, float z1) {
    // Green is tried first, and the second Chance is asked only when the first fails; it then
    // decides between gold and mud.
    MaterialPtr mat = Chance(0.65f) ? green : (Chance(0.5f) ? gold : mud);
    MeshKit::Block(staticRoot, "Field", {b - a, 0.04f, z1 - z0}, {(a + b) / 2.0f, 0.02f, (z0 + z1) / 2.0f}, mat,
                   {.shadows = false});
  };
  float x = -260.0f;
  do {
    const float w = R(40.0f, 62.0f);
    // The fields beyond the highway stop at z = -8, short of the shoulder's edge at -6.1.
    field(x, x + w, -150.0f, -8.0f);
    x += R(45.0f, 70.0f);
  } while (x < 260.0f);
  // Rows 27 deep repeat every 30, which leaves strips of 3 between them. The wide gap from x = -42
  // to 30 is where the village road runs.
  for (float z0 : {20.0f, 50.0f, 80.0f}) {
    field(-140.0f, -42.0f, z0, z0 + 27.0f);
    field(30.0f, 160.0f, z0, z0 + 27.0f);
  }
  // The same pattern further north, 42 deep every 45, again with 3 between rows, but starting
  // beyond x = -110 and 105 to leave room for the lanes.
  for (float z0 : {110.0f, 155.0f, 200.0f, 245.0f, 290.0f}) {
    field(-220.0f, -110.0f, z0, z0 + 42.0f);
    field(105.0f, 220.0f, z0, z0 + 42.0f);
  }
  for (float x0 : {-220.0f, -160.0f, -100.0f, -40.0f, 20.0f, 80.0f, 140.0f, 200.0f})
    field(x0, x0 + 56.0f, 295.0f, 380.0f);
  // Ten earth ridges, 55 apart from x = -250 to 245. They ignore the field borders and run from z
  // = -150 to -10, across the whole southern belt.
  for (int k = 0; k < 10; ++k)
    MeshKit::Block(staticRoot, "Bund", {0.9f, 0.3f, 140.0f}, {-250.0f + 55.0f * k, 0.1f, -80.0f}, mud,
                   {.shadows = false});
}

void KirnauliVillage::LayoutVegetation() {
  // Trees along the highway, leaving the stretch round the village road clear.
  float x = -250.0f;
  do {
    // The gap of 40 either side holds the village road's mouth and the bus stop at x = 28.5. It
    // must stay, because these trees are not tested against roads or footprints. The step that
    // advances x stands outside this test, so the loop moves on through the gap.
    if (std::fabs(x) >= 40.0f) {
      const float z = R(10.0f, 13.0f);
      Tree({x, 0.0f, z}, R(8.0f, 12.0f));
      if (Chance(0.7f)) {
        const float dx = R(-6.0f, 6.0f);
        const float z2 = R(-13.0f, -10.0f);
        Tree({x + dx, 0.0f, z2}, R(8.0f, 12.0f));
      }
    }
    x += R(18.0f, 30.0f);
  } while (x < 250.0f);

  // These palms are placed without a test as well: the roads and landmark frames of the plan all
  // lie at positive z.
  for (int i = 0; i < 40; ++i) {
    const float px = R(-240.0f, 240.0f);
    const float pz = R(-140.0f, -25.0f);
    DatePalm({px, 0.0f, pz}, R(8.0f, 13.0f));
  }

  for (int i = 0; i < 24; ++i) {
    const float px = R(-120.0f, 120.0f);
    const float pz = R(20.0f, 300.0f);
    // Rejected spots are not tried again, so 24 is the most that can be planted, not a promised
    // number.
    if (OnAnyRoad({px, pz}, 3.0f) || InFootprint({px, pz}, 2.0f)) continue;
    if (Chance(0.5f))
      DatePalm({px, 0.0f, pz}, R(8.0f, 12.0f));
    else
      Tree({px, 0.0f, pz}, R(7.0f, 11.0f));
  }

  // Relies on the village road being the first in the list. An empty list, as when no plan has
  // been laid, skips the roadside trees.
  if (!roads.empty()) {
    const std::vector<Vec2> pts = roads[0].pts;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
      for (float t : {0.2f, 0.65f}) {
        const Vec2 q = pts[i] + (pts[i + 1] - pts[i]) * t;
        // The sideways step is along x, which serves because this road runs mainly along z. At 7.5
        // it clears the road's half width of 3 plus the margin of 2.
        const Vec2 at(Chance(0.5f) ? q.x + 7.5f : q.x - 7.5f, q.y);
        // The test also keeps trees off the highway: the first point on the first segment is at z
        // = 6.1, within the 8.5 that OnAnyRoad covers at this margin, so no tree is planted there.
        if (!InFootprint(at, 2.0f) && !OnAnyRoad(at, 2.0f)) Tree({at.x, 0.0f, at.y}, R(8.0f, 11.0f));
      }
    }
  }

  // Low growth uses much smaller margins than the trees, so grass may come close to paths and
  // walls. Again 220 is a number of tries.
  for (int i = 0; i < 220; ++i) {
    const float px = R(-110.0f, 110.0f);
    const float pz = R(-30.0f, 300.0f);
    if (OnAnyRoad({px, pz}, 0.6f) || InFootprint({px, pz}, 0.5f)) continue;
    const bool shrub = Chance(0.25f);
    if (!props) continue;
    const auto& list = shrub ? props->shrubs : props->grassClumps;
    // An empty list skips this spot and does not fall back on the other kind.
    if (list.empty()) continue;
    const PropSet::ModelPtr model = Pick(list);
    const float yaw = R(0.0f, 360.0f);
    const bool tall = Chance(0.25f);
    const float height = tall ? R(0.6f, 1.1f) : R(0.25f, 0.45f);
    // The placed copy may be null, and only a real one is changed. With so many small plants,
    // shadows are switched off for every renderer in the copy.
    if (SceneObject* copy = PropSet::Place(model, staticRoot, {px, 0.0f, pz}, yaw, height))
      NoShadowsBelow(copy);
  }
}

void KirnauliVillage::HighwayPoles() {
  const TavroMaterials& m = *mats;
  // Keeps the wire points in order along x, so neighbours in the list are neighbours on the road.
  // There are 13, from -240 to 240.
  std::vector<Vec3> tops;
  for (int x = -240; x <= 240; x += 40) {
    const float fx = static_cast<float>(x);
    MeshKit::Cyl(staticRoot, "Pole", 0.12f, 8.0f, {fx, 0.0f, 7.8f}, m.concrete, {.collide = true});
    MeshKit::Block(staticRoot, "CrossArm", {1.4f, 0.08f, 0.08f}, {fx, 7.6f, 7.8f}, m.metal);
    tops.push_back({fx, 7.6f, 7.8f});
  }
  for (size_t p = 0; p + 1 < tops.size(); ++p)
    for (int i = 0; i < 3; ++i) {
      // Three parallel wires, at -0.5, 0 and 0.5 along z from the pole's wire point.
      const Vec3 o(0.0f, 0.0f, 0.5f * i - 0.5f);
      Wire(tops[p] + o, tops[p + 1] + o, R(0.7f, 1.1f), 0.015f);
    }
  if (roads.empty()) return;
  // Index 6 of the 13 is the pole at x = 0, the closest to the village road's mouth, and the
  // branch line starts from it. Changing the range or spacing of the poles can move this start.
  Vec3 prev = tops[tops.size() / 2];
  const std::vector<Vec2> pts = roads[0].pts;
  // Begins at the second road point, since the first lies at the highway's edge. Poles stand 4.2
  // to the side, outside the road's half width of 3, and prev links each one to the last.
  for (size_t i = 1; i < pts.size(); ++i) {
    const Vec2 pt = pts[i];
    MeshKit::Cyl(staticRoot, "Pole", 0.11f, 7.5f, {pt.x + 4.2f, 0.0f, pt.y}, m.concrete, {.collide = true});
    const Vec3 top(pt.x + 4.2f, 7.1f, pt.y);
    Wire(prev, top, R(0.6f, 1.0f), 0.014f);
    prev = top;
  }
}

// Builds a tree whose parts are all sized from its height: a leaning trunk, four to six branches,
// and flat leaf cards round each branch tip and the trunk's top. A tree with five branches has 5 *
// 30 + 18 = 168 cards, so each extra tree is costly.
SceneObject* KirnauliVillage::Tree(Vec3 p, float height) {
  const float H = height;
  const MaterialPtr bark = Or(props ? props->treeBark : nullptr, mats->bark);
  SceneObject* root = Empty(staticRoot, "Tree", p, R(0.0f, 360.0f));

  const float length = R(0.35f, 0.45f) * H;
  const float r = 0.035f * H;
  SceneObject* trunk = MeshKit::Cyl(root, "Trunk", r, length, Vec3(0.0f), bark, {.collide = true});
  const float ax = R(-5.0f, 5.0f);
  const float az = R(-5.0f, 5.0f);
  const eng::Quat trunkRot = eng::Euler(ax, 0.0f, az);
  trunk->transform().SetLocalRotation(trunkRot);
  // The trunk's upper end, found by turning a vertical of the trunk's length by the same lean.
  // Branches and crown start here, so the lean must be settled first.
  const Vec3 top = (trunkRot * kUp) * length;

  // Chosen once, so all the cards of one tree share a leaf material.
  MaterialPtr leaf = props && !props->leafCards.empty() ? Pick(props->leafCards) : At(mats->leaves, 1);

  // Adds one square leaf card with sides of s times the height, turned about all three axes so
  // that the crown does not look flat from any one side.
  auto card = [&](Vec3 at, float s) {
    SceneObject* c = MeshKit::Part(root, "Leaves", Quad(), leaf, at, {s * H, s * H, 1.0f});
    const float rx = R(-60.0f, 60.0f);
    const float ry = R(0.0f, 360.0f);
    const float rz = R(0.0f, 360.0f);
    c->transform().SetLocalRotation(eng::Euler(rx, ry, rz));
  };

  const int n = eng::RoundToInt(R(4.0f, 6.0f));
  for (int k = 0; k < n; ++k) {
    // Spreads the branches evenly and then shifts each a little: with five of them the base angles
    // are 0, 72, 144, 216 and 288 degrees.
    const float yaw = static_cast<float>(k * 360 / n) + R(-20.0f, 20.0f);
    const float tilt = R(25.0f, 55.0f);
    const float tr = tilt * eng::kDeg2Rad;
    // The tilt is measured up from the horizontal. At 30 degrees the direction is 0.5 up and 0.87
    // outwards, then turned to the branch's yaw.
    const Vec3 dir = eng::Euler(0.0f, yaw, 0.0f) * Vec3(0.0f, eng::fm::Sin(tr), eng::fm::Cos(tr));
    const float len = R(0.3f, 0.42f) * H;
    // The unit cylinder is 2 high and 1 across, so the length is halved and the radius, 0.45 of
    // the trunk's, doubled. It is placed at the branch's middle and turned from upright to its
    // direction.
    SceneObject* branch = MeshKit::Part(root, "Branch", MeshKit::Cylinder(), bark, top + dir * len / 2.0f,
                                        {2.0f * (0.45f * r), len / 2.0f, 2.0f * (0.45f * r)});
    branch->transform().SetLocalRotation(eng::FromToRotation(kUp, dir));
    const Vec3 tip = top + dir * len;
    for (int c = 0; c < 30; ++c) {
      const float dx = R(-1.0f, 1.0f);
      const float dy = R(-0.35f, 0.5f);
      const float dz = R(-1.0f, 1.0f);
      const float s = R(0.09f, 0.14f);
      card(tip + Vec3(dx, dy, dz) * H * 0.16f, s);
    }
  }
  for (int c = 0; c < 18; ++c) {
    const float s = R(0.1f, 0.15f);
    const float dx = R(-1.0f, 1.0f);
    const float dy = R(0.2f, 0.8f);
    const float dz = R(-1.0f, 1.0f);
    card(top + Vec3(dx, dy, dz) * H * 0.15f, s);
  }

  // An upright capsule centred one unit up, from 0.25 below the root to 2.25 above it, and 0.15
  // wider than the trunk. It sits on the blocker layer and does not follow the trunk's lean.
  SceneObject* blocker = Empty(root, "TrunkBlocker", kUp);
  blocker->SetLayer(PropSet::BlockerLayer);
  auto* cap = blocker->AddComponent<eng::CapsuleCollider>();
  cap->SetRadius(r + 0.15f);
  cap->SetHeight(2.5f);
  return root;
}

// Builds a palm along one slightly leaning axis: trunk pieces, stubs and fronds are all placed as
// distances along dir, so they stay together whatever the lean.
SceneObject* KirnauliVillage::DatePalm(Vec3 p, float h) {
  const TavroMaterials& m = *mats;
  SceneObject* root = Empty(staticRoot, "DatePalm", p);
  const float lx = R(-0.06f, 0.06f);
  const float lz = R(-0.06f, 0.06f);
  const Vec3 dir = eng::Normalized(Vec3(lx, 1.0f, lz));
  const eng::Quat along = eng::FromToRotation(kUp, dir);

  // Eight pieces narrow from a radius of 0.24 to about 0.18. Each is 0.05 longer than its share,
  // so joints overlap, and only the lowest collides.
  for (int i = 0; i < 8; ++i) {
    const float radius = 0.24f - 0.07f * i / 8.0f;
    const float len = h / 8.0f + 0.05f;
    SceneObject* seg = MeshKit::Cyl(root, "Trunk", radius, len, Vec3(0.0f), m.bark, {.collide = i == 0});
    // Overwrites the position from the call above with the piece's middle: for a height of 8 the
    // centres are 0.5, 1.5 and so on along the axis.
    seg->transform().SetLocalPositionAndRotation(dir * (i + 0.5f) * h / 8.0f, along);
  }
  // Cut leaf stubs on the upper part of the trunk: three rings of five, 72 degrees apart, each
  // ring turned 20 degrees from the one below so the stubs do not line up.
  for (int i = 5; i <= 7; ++i)
    for (int j = 0; j < 5; ++j) {
      const float w = 20.0f * i + 72.0f * j;
      const float wr = w * eng::kDeg2Rad;
      const Vec3 v(eng::fm::Sin(wr), 0.0f, eng::fm::Cos(wr));
      SceneObject* base =
          MeshKit::Block(root, "LeafBase", {0.06f, 0.05f, 0.32f}, dir * static_cast<float>(i) * h / 8.0f + v * 0.15f,
                         m.bark);
      base->transform().SetLocalRotation(eng::Euler(-35.0f, w, 0.0f));
    }

  const MaterialPtr frondMat = Or(m.palmFrond, At(m.leaves, 1));
  const Vec3 top = dir * h;
  // Fronds 0 to 21 are green and go once round the crown. The last four are dead, nearly straight
  // and shorter, and carry on from 360 degrees by the same formula, so they start over the first
  // ones.
  for (int i = 0; i < 26; ++i) {
    const bool dead = i >= 22;
    const float pitch = dead ? R(55.0f, 80.0f) : R(-40.0f, 35.0f);
    const float len = dead ? R(1.8f, 2.4f) : R(2.4f, 3.3f);
    const float yaw = 360.0f / 22.0f * i + R(-8.0f, 8.0f);
    const float droop = dead ? 0.1f : R(0.35f, 0.7f);
    SceneObject* frond = MeshKit::Part(root, "Frond", FrondMesh(len, 0.85f, droop), frondMat, top, Vec3(1.0f));
    frond->transform().SetLocalRotation(eng::Euler(pitch, yaw, 0.0f));
    // The tint is set as an override on this renderer, because the green fronds use the same
    // material.
    if (dead)
      if (auto* r = frond->GetComponent<eng::Renderer>())
        r->SetColorOverride("_BaseColor", eng::Color(0.75f, 0.6f, 0.38f, 1.0f));
  }
  return root;
}

// Returns a shared mesh for a drooping, tapering strip that starts at the origin and runs along
// +z. Callers get the cached object itself, so they must not change it.
eng::MeshPtr KirnauliVillage::FrondMesh(float len, float width, float droop) {
  // Length is rounded to tenths and droop to hundredths, so near-equal fronds share the mesh made
  // for the first of them: 3.0 and 0.5 give 30050. Droop has to stay well below 10 or it would run
  // into the length's digits. Width is not in the key, so it must be the same in every call, as
  // DatePalm's 0.85 is.
  const int key = eng::RoundToInt(droop * 100.0f) + 1000 * eng::RoundToInt(len * 10.0f);
  if (auto it = frondCache.find(key); it != frondCache.end()) return it->second;
  auto mesh = std::make_shared<eng::Mesh>("frond");
  // Eleven rows of two vertices, left then right, from base to tip. The half width falls to 35
  // percent at the tip: for a width of 0.85, from 0.425 to about 0.15.
  for (int n = 0; n <= 10; ++n) {
    const float f = n / 10.0f;
    const float g = (width / 2.0f) * (1.0f - 0.65f * f);
    // The drop grows with the square of the distance, so the frond leaves the crown level and
    // bends more towards its end. With a length of 3 and a droop of 0.5 the tip is 1.5 lower.
    const float y = -droop * len * (f * f);
    const float z = f * len;
    mesh->vertices.push_back({-g, y, z});
    mesh->vertices.push_back({g, y, z});
    // The texture narrows by the same factor as the strip, so the picture is cropped at the tip
    // and not squeezed.
    const float u = 0.5f * (1.0f - 0.65f * f);
    mesh->uvs.push_back({0.5f - u, f});
    mesh->uvs.push_back({0.5f + u, f});
  }
  // Row n owns vertices 2n and 2n + 1, so each pass joins two rows with two triangles. Both list
  // their corners in the same turning direction; reversing one would flip its normal.
  for (uint32_t n = 0; n < 10; ++n) {
    const uint32_t c = 2 * n;
    for (uint32_t idx : {c, c + 2, c + 1, c + 1, c + 2, c + 3}) mesh->indices.push_back(idx);
  }
  // Needs the vertices and indices complete, so it comes after both loops and before the mesh is
  // cached.
  mesh->RecalculateNormals();
  mesh->RecalculateBounds();
  frondCache[key] = mesh;
  return mesh;
}

SceneObject* KirnauliVillage::Pond(Vec3 p) {
  const TavroMaterials& m = *mats;
  SceneObject* root = Empty(staticRoot, "Pond", p);
  SceneObject* bed = MeshKit::Cyl(root, "DryBed", 11.0f, 0.02f, {0.0f, 0.005f, 0.0f}, Or(m.mud, m.ground));
  // Stretches the disc into an oval of 22 by 15, the size the plan gives the pond's frame. The
  // puddle is stretched in the same way.
  bed->transform().SetLocalScale({22.0f, 0.01f, 15.0f});
  SceneObject* puddle = MeshKit::Cyl(root, "Puddle", 3.0f, 0.02f, {-1.5f, 0.02f, 1.0f}, m.glass);
  puddle->transform().SetLocalScale({6.0f, 0.01f, 3.8f});
  const float twoPi = eng::kPi * 2.0f;
  for (int i = 0; i < 60; ++i) {
    // The stones are placed by angle and distance, then stretched by 1.2 along x and 0.8 along z
    // to suit the oval bed. A distance of 8.5 reaches 10.2 and 6.8, inside the bed's half sizes of
    // 11 and 7.5.
    const float a = R(0.0f, twoPi);
    const float d = R(2.5f, 8.5f);
    const float sx = R(0.15f, 0.45f);
    const float sy = R(0.1f, 0.25f);
    const float sz = R(0.15f, 0.4f);
    MeshKit::Part(root, "Stone", MeshKit::Sphere(), m.concrete,
                  {eng::fm::Cos(a) * d * 1.2f, 0.05f, eng::fm::Sin(a) * d * 0.8f}, {sx, sy, sz}, {.shadows = false});
  }
  return root;
}

}  // namespace tavro
