// The street's overhead clutter and set pieces: electricity poles with sagging
// wire bundles and service drops to the houses, the chai stall with its vendor
// and seats, the litti cart, the hand pump with its water stream, the peepal
// tree on its platform, and the ambient sound sources; plus the use-point
// factory every builder makes its usable spots with. Only the wire sags, the
// service drops and the peepal's crown draw from `rng`.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/anim/model.h"
#include "engine/core/scene_object.h"
#include "engine/render/light.h"
#include "engine/render/line_renderer.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particles.h"
#include "game/play/HandPumpStation.h"
#include "game/play/Interactable.h"
#include "game/ambience/Lively.h"
#include "game/kit/MeshKit.h"
#include "game/play/Npc.h"
#include "game/kit/PropSet.h"
#include "game/street/TavroStreet.h"

namespace tavro {

namespace {

using eng::SceneObject;
using eng::Vec3;
using MaterialPtr = std::shared_ptr<eng::Material>;

// The peepal's round platform (radius, m) and its seat (local position, yaw).
constexpr float kPeepalPlatform = 2.8f;
constexpr Vec3 kPeepalSeat{-2.95f, 0.15f, 0.6f};
constexpr float kPeepalSeatYaw = -80.0f;
// A sitter backs onto a seat from a step (0.55 m) in front of it and needs
// room to stand there: how far in front of a seat must stay free, m.
constexpr float kSeatApproach = 0.55f + 0.5f;
// Roof clutter (tanks on stands, half-built walls, dishes) reaches this far above a house's top, m.
constexpr float kRoofClutter = 2.5f;
// The chai stall's bench reaches this far towards the stall (its centre 2.4 m
// out, half its 1.8 m length), and should stand this far inside the road, m.
constexpr float kChaiBenchNear = 2.4f - 0.9f;
constexpr float kInsideRoad = 0.1f;

// Position is relative to parent. Builders that hang something straight under liveRoot or
// staticRoot therefore add their own p, while parts under a stall's own object pass plain offsets.
SceneObject* Empty(SceneObject* parent, const std::string& name, Vec3 pos) {
  SceneObject* go = SceneObject::Create(name, parent);
  go->transform().SetLocalPosition(pos);
  return go;
}

// An empty object carrying a sound zone of `kind`.
SoundZone* Sound(SceneObject* parent, const std::string& name, Vec3 pos, SoundZone::Kind kind, float radius,
                 float volume) {
  // The zone is returned so that a caller can still adjust it. HandPump clears playOnStart on it
  // and passes its source to the pump station.
  auto* zone = Empty(parent, name, pos)->AddComponent<SoundZone>();
  zone->kind = kind;
  zone->radius = radius;
  zone->volume = volume;
  return zone;
}

// A point light without shadows.
eng::Light* PointLight(SceneObject* go, eng::Color color, float range, float intensity) {
  auto* l = go->AddComponent<eng::Light>();
  l->type = eng::LightType::Point;
  l->color = color;
  l->range = range;
  l->intensity = intensity;
  l->shadows = false;
  return l;
}

// A cylinder of radius r and height h centred at `center` (not standing on a base).
SceneObject* CylAt(SceneObject* parent, const std::string& name, float r, float h, Vec3 center,
                   const MaterialPtr& mat) {
  return MeshKit::Part(parent, name, MeshKit::Cylinder(), mat, center, Vec3(2.0f * r, h / 2.0f, 2.0f * r));
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 can give.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The search is case-sensitive, so callers here lower the text first and write their keys in lower
// case.
bool Has(const std::string& s, const char* key) { return s.find(key) != std::string::npos; }

// Re-textures and re-tints a stand-in vendor: each renderer gets its own copies
// of its materials, chosen by the words in their names.
void DressStandIn(SceneObject* copy, const PropSet& props) {
  for (eng::Renderer* r : copy->GetComponentsInChildren<eng::Renderer>(true)) {
    // Taken by reference, so that the assignment at the end of the loop body replaces the
    // renderer's own slot.
    for (eng::MaterialPtr& mat : r->materials) {
      if (!mat) continue;
      const std::string n = Lower(mat->name);
      // Texture and colour are set on the clone, so whatever else shares the original material
      // keeps its look. A name that matches none of the words still gets its own unchanged copy.
      eng::MaterialPtr own = mat->Clone(mat->name);
      std::shared_ptr<eng::Texture> tex;
      // The first match wins, so the order matters: a material named "Body_Top" is lowered to
      // "body_top" and takes the top texture, not the body one. The colour chain below keeps the
      // same order.
      if (Has(n, "top")) tex = props.standInTop;
      else if (Has(n, "bottom")) tex = props.standInBottom;
      else if (Has(n, "body")) tex = props.standInBody;
      // A texture absent from the prop set leaves the cloned one in place; the tint below is
      // applied either way. Hair has a tint but no texture of its own.
      if (tex) own->SetTexture("_BaseMap", tex);
      if (Has(n, "top")) own->SetColor("_BaseColor", eng::Color(0.92f, 0.9f, 0.82f, 1.0f));
      else if (Has(n, "bottom")) own->SetColor("_BaseColor", eng::Color(0.35f, 0.25f, 0.18f, 1.0f));
      else if (Has(n, "hair")) own->SetColor("_BaseColor", eng::Color(0.32f, 0.3f, 0.28f, 1.0f));
      else if (Has(n, "body")) own->SetColor("_BaseColor", eng::Color(0.62f, 0.45f, 0.34f, 1.0f));
      mat = own;
    }
  }
}

}  // namespace

// ---- Wires and poles ----

SceneObject* TavroStreet::Wire(Vec3 a, Vec3 b, float sag, float width) {
  // Hangs a line from a to b as a parabola. The object keeps its default transform under
  // staticRoot, so both ends must be given in staticRoot's space.
  SceneObject* go = SceneObject::Create("Wire", staticRoot);
  auto* line = go->AddComponent<eng::LineRenderer>();
  std::vector<Vec3> pts;
  pts.reserve(16);
  for (int i = 0; i < 16; ++i) {
    // Dividing by 15 for 16 points makes s run from 0 to 1 inclusive, so the line ends exactly on
    // a and b.
    const float s = static_cast<float>(i) / 15.0f;
    // The factor 4 makes sag the full depth at midspan, since s(1 - s) peaks at 0.25. The samples
    // nearest the middle, 7/15 and 8/15, reach 0.996 of it; the ends drop by 0.
    const float drop = -4.0f * sag * s * (1.0f - s);
    pts.push_back(a + (b - a) * s + Vec3(0.0f, drop, 0.0f));
  }
  line->SetPositions(std::move(pts));
  line->useWorldSpace = false;
  line->SetWidth(width);
  line->SetMaterial(mats->wire);
  line->shadowCasting = true;
  return go;
}

void TavroStreet::Poles() {
  const TavroMaterials& m = *mats;
  std::vector<Vec3> tops;
  const float z = front - 1.9f;
  for (float x = streetStart + 4.0f; x < streetEnd + 20.0f; x += 24.0f) {
    MeshKit::Cyl(staticRoot, "Pole", 0.12f, 8.5f, {x, 0.0f, z}, m.concrete, {.collide = true});
    MeshKit::Block(staticRoot, "CrossArm", {0.08f, 0.08f, 1.6f}, {x, 8.1f, z}, m.metal);
    MeshKit::Block(staticRoot, "JunctionBox", {0.4f, 0.6f, 0.3f}, {x, 6.1f, z - 0.2f}, m.metal);
    tops.emplace_back(x, 8.1f, z);
  }

  // Bundles between neighbouring poles: five line wires fanned across the
  // cross-arm, three slack cables lower down.
  for (size_t i = 0; i + 1 < tops.size(); ++i) {
    const Vec3 p = tops[i];
    const Vec3 q = tops[i + 1];
    for (int k = 0; k < 5; ++k) {
      const float fk = static_cast<float>(k);
      const Vec3 off(0.0f, -0.18f * fk, -0.7f + 0.35f * fk);
      Wire(p + off, q + off, R(0.5f, 1.1f), 0.015f);
    }
    for (int k = 0; k < 3; ++k) {
      const float fk = static_cast<float>(k);
      Wire(p + Vec3(0.0f, -2.2f, 0.0f), q + Vec3(0.0f, -(2.2f + 0.1f * fk), 0.0f), R(1.0f, 1.8f), 0.012f);
    }
  }

  // Service drops: four per pole to house fronts within 14 m along the street.
  for (const Vec3& p : tops) {
    for (int n = 0; n < 4; ++n) {
      std::vector<StreetHouse> candidates;
      for (const StreetHouse& h : houses)
        if (std::fabs(h.pos.x - p.x) < 14.0f) candidates.push_back(h);
      if (candidates.empty()) continue;
      const StreetHouse h = Pick(candidates);
      const float u1 = static_cast<float>(rng.NextUnit());
      const float u2 = static_cast<float>(rng.NextUnit());
      const Vec3 from(p.x, p.y - 0.3f, p.z);
      const Vec3 to(h.x0 + 0.5f + (h.width - 1.0f) * u1, std::min(h.top, 6.5f) - 0.2f,
                    h.pos.z - 0.05f * static_cast<float>(h.side));
      Wire(from, to, 0.4f + 0.6f * u2, 0.01f);
    }
  }
}

// ---- Street props ----

void TavroStreet::StreetProps() {
  // The stall stands between the road and the drain, and its customers'
  // bench and chairs in front of it: they move out onto the road as far as it
  // takes for the bench's near end to stand a little inside the road's edge
  // rather than across it (there is no room for them off the road).
  const Vec3 stall(-33.0f, 0.0f, -5.3f);
  const float roadFrom = -roadHalf - stall.z;  // where the road begins, m in front of the stall
  ChaiStall(stall, std::max(0.0f, roadFrom + kInsideRoad - kChaiBenchNear));
  HandPump(Vec3(30.0f, 0.0f, -5.4f));
  LittiCart(Vec3(-14.0f, 0.0f, 4.9f));
  SceneObject* tree = Peepal(Vec3(43.0f, 0.0f, -11.0f));
  ClearOfRow(tree);
  Sound(liveRoot, "BazaarMurmur", {-20.0f, 1.5f, 0.0f}, SoundZone::Kind::BazaarMurmur, 45.0f, 0.5f);
  Sound(liveRoot, "PressureCooker", {-6.0f, 5.0f, 9.0f}, SoundZone::Kind::PressureCooker, 22.0f, 0.35f);
  Sound(liveRoot, "TempleBell", tree->transform().localPosition() + Vec3(0.0f, 1.5f, 0.0f),
        SoundZone::Kind::TempleBell, 25.0f, 0.4f);
}

void TavroStreet::ClearOfRow(SceneObject* tree) {
  Vec3 at = tree->transform().localPosition();
  const int32_t side = at.z < 0.0f ? -1 : 1;
  // The seat's way in: the step in front of it where the sitter stands.
  const float seatYaw = kPeepalSeatYaw * eng::kDeg2Rad;
  const float seatWest = -(kPeepalSeat.x + eng::fm::Sin(seatYaw) * kSeatApproach);
  // Ground the tree takes west and east of its trunk beside a house `top` m
  // tall: its platform, the way onto its seat, and the crown where it comes
  // down to the house's roof and what stands on it.
  auto reach = [&](float top, float& west, float& east) {
    west = std::max(kPeepalPlatform, seatWest);
    east = kPeepalPlatform;
    for (const SceneObject* c : tree->children()) {
      if (c->name() != "Foliage") continue;
      const Vec3 p = c->transform().localPosition();
      const Vec3 s = c->transform().localScale();
      if (p.y - s.y / 2.0f >= top + kRoofClutter) continue;
      west = std::max(west, s.x / 2.0f - p.x);
      east = std::max(east, p.x + s.x / 2.0f);
    }
  };
  // Houses only ever push it east, so this ends past the row's last house.
  for (bool moved = true; moved;) {
    moved = false;
    for (const StreetHouse& h : houses) {
      if (h.side != side) continue;
      float west = 0.0f, east = 0.0f;
      reach(h.top, west, east);
      const float clear = h.x0 + h.width + west;  // the nearest place east of this house
      if (h.x0 < at.x + east && clear > at.x) {
        at.x = clear;
        moved = true;
      }
    }
  }
  tree->transform().SetLocalPosition(at);
}

SceneObject* TavroStreet::FlatBench(SceneObject* parent, Vec3 pos, float yaw, float length, const MaterialPtr& wood) {
  const TavroMaterials& m = *mats;
  SceneObject* bench = Empty(parent, "FlatBench", pos);
  bench->transform().SetLocalRotation(eng::Euler(0.0f, yaw, 0.0f));
  MeshKit::Block(bench, "Seat", {length, 0.06f, 0.36f}, {0.0f, 0.44f, 0.0f}, wood);
  for (const float z : {0.14f, -0.14f})
    MeshKit::Block(bench, "Rail", {length - 0.2f, 0.08f, 0.04f}, {0.0f, 0.33f, z}, m.wood);
  for (const float x : {0.12f - length / 2.0f, length / 2.0f - 0.12f})
    for (const float z : {-0.13f, 0.13f}) MeshKit::Block(bench, "Leg", {0.06f, 0.41f, 0.06f}, {x, 0.205f, z}, m.wood);
  PropSet::FurnitureBox(bench, {0.0f, 0.235f, 0.0f}, {length, 0.47f, 0.36f});
  return bench;
}

SceneObject* TavroStreet::Peepal(Vec3 p) {
  const TavroMaterials& m = *mats;
  SceneObject* tree = Empty(staticRoot, "Peepal", p);
  MeshKit::Cyl(tree, "Chabutra", kPeepalPlatform, 0.6f, {0.0f, 0.0f, 0.0f}, m.concrete, {.collide = true});
  Use(tree, "Chabutra", kPeepalSeat, kPeepalSeatYaw, {.verb = "Sit on the chabutra", .action = Action::Sit});
  MeshKit::Cyl(tree, "Trunk", 0.7f, 6.0f, {0.0f, 0.6f, 0.0f}, m.bark, {.collide = true});
  for (int i = 0; i < 22; ++i) {
    const float s = R(2.6f, 4.4f);
    MaterialPtr leaf = Pick(m.leaves);
    if (!leaf) leaf = m.white;  // a set without greens
    const float x = R(-4.0f, 4.0f);
    const float y = R(6.5f, 10.0f);
    const float z = R(-4.0f, 4.0f);
    MeshKit::Part(tree, "Foliage", MeshKit::Sphere(), leaf, {x, y, z}, {s, 0.75f * s, s});
  }
  return tree;
}

// ---- Use points and stalls ----

Interactable* TavroStreet::Use(SceneObject* parent, const std::string& name, Vec3 local, float yaw,
                               const UseSettings& use) {
  SceneObject* go = Empty(parent, name, local);
  go->transform().SetLocalRotation(eng::Euler(0.0f, yaw, 0.0f));
  auto* it = go->AddComponent<Interactable>();
  it->verb = use.verb;
  it->cost = use.cost;
  it->actionId = Id(use.action);
  it->duration = use.duration;
  it->doneMessage = use.message;
  it->radius = use.radius;
  it->anchor = go;
  it->showWhileUsing = use.show;
  return it;
}

void TavroStreet::ChaiStall(Vec3 p, float seatsOut) {
  const TavroMaterials& m = *mats;
  const PropSet* ps = props.get();
  SceneObject* stall = Empty(staticRoot, "ChaiStall", p);
  const MaterialPtr board = (ps && ps->planks) ? ps->planks : m.wood;

  MeshKit::Block(stall, "Counter", {1.8f, 0.06f, 0.8f}, {0.0f, 0.92f, 0.0f}, board);
  PropSet::FurnitureBox(stall, {0.0f, 0.475f, 0.0f}, {1.8f, 0.95f, 0.8f}, {.parentIsFurniture = false});
  MeshKit::Block(stall, "Front", {1.8f, 0.7f, 0.04f}, {0.0f, 0.55f, 0.38f}, board);
  MeshKit::Block(stall, "Shelf", {1.7f, 0.04f, 0.7f}, {0.0f, 0.3f, 0.0f}, board);
  for (const auto& [x, z] : {std::pair{0.85f, 0.36f}, {-0.85f, 0.36f}, {0.85f, -0.36f}, {-0.85f, -0.36f}})
    MeshKit::Block(stall, "Leg", {0.05f, 0.92f, 0.05f}, {x, 0.46f, z}, m.wood);
  for (const auto& [x, z] : {std::pair{1.0f, 0.6f}, {-1.0f, 0.6f}, {1.0f, -0.6f}, {-1.0f, -0.6f}})
    MeshKit::Cyl(stall, "Bamboo", 0.035f, 2.35f, {x, 0.0f, z}, m.bark);
  SceneObject* tarp = MeshKit::Block(stall, "Tarp", {2.3f, 0.02f, 1.6f}, {0.0f, 2.35f, 0.0f}, m.tarpOrange);
  tarp->transform().SetLocalRotation(eng::Euler(-6.0f, 0.0f, 0.0f));
  MeshKit::Block(stall, "Stove", {0.36f, 0.08f, 0.3f}, {-0.45f, 0.99f, -0.05f}, m.metal);

  // Ready-made props, left out without a prop set or model.
  auto place = [&](const PropSet::ModelPtr PropSet::*model, Vec3 pos, float yaw, float height,
                   PropSet::PlaceSettings settings = {}) -> SceneObject* {
    if (!ps || !(ps->*model)) return nullptr;
    return PropSet::Place(ps->*model, stall, pos, yaw, height, settings);
  };
  place(&PropSet::enamelPot, {-0.45f, 1.03f, -0.05f}, 20.0f, 0.2f);
  place(&PropSet::brassPot, {0.05f, 0.95f, -0.15f}, 0.0f, 0.22f);
  int cup = 0;
  for (int L = 0; L < 3; ++L) {
    const float fl = static_cast<float>(L);
    for (int c = 0; c < 4 - L; ++c) {
      const float x = (static_cast<float>(c) - (3.0f - fl) / 2.0f) * 0.085f + 0.45f;
      place(&PropSet::clayPot, {x, 0.95f + 0.075f * fl, 0.12f}, 37.0f * static_cast<float>(cup), 0.075f);
      ++cup;
    }
  }
  place(&PropSet::basket, {0.62f, 0.95f, -0.2f}, 15.0f, 0.16f);
  place(&PropSet::lpgTank, {-0.55f, 0.32f, -0.05f}, 0.0f, 0.5f);
  place(&PropSet::jerrycan, {1.25f, 0.0f, -0.35f}, 70.0f, 0.42f, {.collide = true});
  place(&PropSet::plasticCrate, {-1.3f, 0.0f, -0.3f}, 10.0f, 0.3f, {.collide = true});
  place(&PropSet::woodenCrate, {-1.3f, 0.3f, -0.3f}, -5.0f, 0.28f);

  // The bench with two seats, and two plastic chairs each with its seat.
  FlatBench(stall, {-1.4f, 0.0f, 2.4f + seatsOut}, 90.0f, 1.8f, board);
  for (const float z : {1.95f + seatsOut, 2.85f + seatsOut})
    Use(stall, "Bench", {-1.4f, 0.0f, z}, 90.0f, {.verb = "Sit on the bench", .action = Action::Sit, .radius = 1.2f});
  for (const auto& [z, yaw] : {std::pair{2.0f + seatsOut, -82.0f}, {2.85f + seatsOut, -98.0f}}) {
    SceneObject* chair = place(&PropSet::monoblocChair, {1.35f, 0.0f, z}, yaw, 0.82f, {.collide = true});
    if (!chair) continue;
    Interactable* spot =
        Use(stall, "Chair", {1.35f, 0.0f, z}, yaw, {.verb = "Sit", .action = Action::Sit, .radius = 1.1f});
    PropSet::FaceSeat(chair, spot->transform().position(), spot->transform().forward());
  }

  // The chaiwala, when the prop set has a character.
  Npc* vendor = nullptr;
  if (ps && ps->chaiwalaModel) {
    SceneObject* holder = Empty(liveRoot, "Chaiwala", {p.x + 0.1f, p.y, p.z - 0.75f});
    SceneObject* copy = ps->chaiwalaModel->Instantiate(holder);
    if (copy) {
      auto* animator = copy->GetComponent<eng::Animator>();
      if (!animator) animator = copy->AddComponent<eng::Animator>();
      animator->SetController(ps->npcController);
      animator->applyRootMotion = false;
      if (ps->chaiwalaIsStandIn) DressStandIn(copy, *ps);
      vendor = holder->AddComponent<Npc>();
      vendor->animator = animator;
      vendor->targetHeight = 1.63f;
      vendor->lines = {"Chaiwala: Ka ho, ek garam chai?", "Chaiwala: Le lijiye bhaiya, kadak chai!",
                       "Chaiwala: Adrak wala hai, pi ke dekhiye."};
    }
  }

  // The sale.
  Interactable* sale = Use(stall, "ChaiCart", {0.25f, 0.0f, 0.95f}, 180.0f,
                           {.verb = "Buy chai",
                            .cost = 10,
                            .action = Action::EatDrink,
                            .duration = 5.0f,
                            .message = "Garam chai! Mood fresh.",
                            .radius = 1.8f});
  if (ps) sale->handProp = HandProp(ps->clayPot);
  sale->handPropHeight = 0.09f;
  sale->vendor = vendor;
}

void TavroStreet::LittiCart(Vec3 p) {
  const TavroMaterials& m = *mats;
  SceneObject* cart = Empty(staticRoot, "LittiCartProp", p);
  MeshKit::Block(cart, "Cart", {1.9f, 0.75f, 0.9f}, {0.0f, 0.75f, 0.0f}, m.wood, {.collide = true});
  for (const float x : {-0.7f, 0.7f}) {
    SceneObject* wheel = MeshKit::Cyl(cart, "Wheel", 0.35f, 0.08f, {x, 0.35f, -0.5f}, m.metal);
    wheel->transform().SetLocalRotation(eng::Euler(90.0f, 0.0f, 0.0f));
  }
  MeshKit::Cyl(cart, "Angithi", 0.32f, 0.22f, {-0.45f, 1.12f, 0.0f}, m.metal);
  MeshKit::Cyl(cart, "Coals", 0.28f, 0.03f, {-0.45f, 1.33f, 0.0f}, m.coals);
  PointLight(Empty(liveRoot, "CoalGlow", p + Vec3(-0.45f, 1.6f, 0.0f)), eng::Color(1.0f, 0.5f, 0.2f, 1.0f), 3.5f, 3.0f);

  for (int i = 0; i < 5; ++i)
    MeshKit::Part(cart, "Litti", MeshKit::Sphere(), m.bark,
                  {static_cast<float>(i % 3) * 0.12f - 0.6f, 1.4f, static_cast<float>(i / 3) * 0.14f - 0.08f},
                  Vec3(0.09f));
  MeshKit::Cyl(cart, "Tray", 0.3f, 0.03f, {0.45f, 1.13f, 0.0f}, m.metal);
  for (int i = 0; i < 6; ++i)
    MeshKit::Part(cart, "Litti", MeshKit::Sphere(), m.bark,
                  {static_cast<float>(i % 3) * 0.1f + 0.35f, 1.19f, static_cast<float>(i / 3) * 0.14f - 0.08f},
                  Vec3(0.085f));
  // The bowl's material is the eighth goods entry; a shorter list falls back to steel.
  const MaterialPtr bowl = m.goods.size() > 7 ? m.goods[7] : (m.steel ? m.steel : m.metal);
  MeshKit::Cyl(cart, "ChokhaBowl", 0.11f, 0.07f, {0.75f, 1.13f, 0.2f}, bowl);
  for (const float x : {-0.85f, 0.85f}) MeshKit::Cyl(cart, "SignPole", 0.02f, 1.2f, {x, 1.12f, -0.4f}, m.metal);

  for (const MaterialPtr& sign : m.signs) {
    if (sign && sign->name.find("litti") != std::string::npos) {
      MeshKit::Part(cart, "LittiSign", Quad(), sign, {0.0f, 2.15f, -0.38f}, {1.8f, 0.34f, 1.0f}, {.shadows = false});
      break;
    }
  }

  Sound(liveRoot, "LittiSmoke", p + Vec3(0.0f, 1.0f, 0.0f), SoundZone::Kind::Fire, 8.0f, 0.3f);
  SceneObject* inHand =
      MeshKit::Part(liveRoot, "LittiInHand", MeshKit::Sphere(), m.bark, Vec3(0.0f), Vec3(0.07f), {.shadows = false});
  inHand->SetActive(false);

  Interactable* sale = Use(cart, "LittiCart", {0.0f, 0.0f, -1.05f}, 0.0f,
                           {.verb = "Buy litti chokha",
                            .cost = 20,
                            .action = Action::EatDrink,
                            .duration = 5.0f,
                            .message = "Wah! Litti chokha, ekdam garam.",
                            .radius = 1.9f});
  sale->handProp = HandProp(inHand);
  sale->handPropHeight = 0.07f;
}

void TavroStreet::HandPump(Vec3 p) {
  const TavroMaterials& m = *mats;
  // pumpMetal, else the fourth goods entry; a set with neither gets plain metal
  // rather than a read past the end of the list.
  const MaterialPtr pm = m.pumpMetal ? m.pumpMetal : (m.goods.size() > 3 ? m.goods[3] : m.metal);
  SceneObject* pump = Empty(liveRoot, "HandPump", p);
  SceneObject* body = Empty(staticRoot, "Body", p);

  MeshKit::Block(body, "Platform", {1.5f, 0.14f, 1.5f}, {0.0f, 0.07f, 0.0f}, m.darkConcrete, {.collide = true});
  for (const float z : {0.71f, -0.71f})
    MeshKit::Block(body, "PlatformRim", {1.5f, 0.06f, 0.08f}, {0.0f, 0.17f, z}, m.concrete);
  MeshKit::Block(body, "Flange", {0.3f, 0.04f, 0.3f}, {0.0f, 0.16f, 0.0f}, pm);
  MeshKit::Cyl(body, "StandPipe", 0.075f, 0.88f, {0.0f, 0.16f, 0.0f}, pm, {.collide = true});
  MeshKit::Block(body, "WaterChamber", {0.2f, 0.2f, 0.2f}, {0.0f, 1.1f, 0.0f}, pm);
  MeshKit::Block(body, "Head", {0.24f, 0.24f, 0.22f}, {-0.01f, 1.31f, 0.0f}, pm);
  MeshKit::Block(body, "Cap", {0.3f, 0.04f, 0.26f}, {-0.01f, 1.45f, 0.0f}, pm);
  SceneObject* spout = CylAt(body, "Spout", 0.035f, 0.26f, {0.23f, 1.04f, 0.0f}, pm);
  spout->transform().SetLocalRotation(eng::Euler(0.0f, 0.0f, -90.0f));
  MeshKit::Cyl(body, "SpoutLip", 0.04f, 0.07f, {0.36f, 0.98f, 0.0f}, pm);

  // The moving handle and the hand targets on it.
  SceneObject* pivot = Empty(pump, "HandlePivot", {-0.13f, 1.38f, 0.0f});
  MeshKit::Block(pivot, "Handle", {1.0f, 0.045f, 0.05f}, {-0.5f, 0.0f, 0.0f}, pm);
  SceneObject* sleeve = CylAt(pivot, "GripSleeve", 0.03f, 0.3f, {-0.83f, 0.0f, 0.0f}, m.tank);
  sleeve->transform().SetLocalRotation(eng::Euler(0.0f, 0.0f, 90.0f));
  SceneObject* gripRight = Empty(pivot, "GripRight", {-0.74f, 0.02f, 0.0f});
  SceneObject* gripLeft = Empty(pivot, "GripLeft", {-0.96f, 0.02f, 0.0f});

  // Water and its sound, both off until the pump is worked.
  SceneObject* stream = WaterStream(pump, {0.36f, 0.95f, 0.0f}, 0.8f);
  stream->SetActive(false);
  SoundZone* sound = Sound(pump, "WaterSound", {0.36f, 0.4f, 0.0f}, SoundZone::Kind::Water, 12.0f, 0.5f);
  sound->playOnStart = false;

  auto* station = pump->AddComponent<HandPumpStation>();
  station->handlePivot = pivot;
  station->grip = gripRight;
  station->gripLeft = gripLeft;
  station->water = stream;
  station->waterSound = sound->source();

  SceneObject* pumpAnchor = Empty(pump, "PumpAnchor", {-0.86f, 0.0f, -0.5f});
  SceneObject* drinkAnchor = Empty(pump, "DrinkAnchor", {0.74f, 0.0f, 0.0f});
  drinkAnchor->transform().SetLocalRotation(eng::Euler(0.0f, -90.0f, 0.0f));
  SceneObject* fillAnchor = Empty(pump, "FillAnchor", {0.62f, 0.0f, 0.32f});
  fillAnchor->transform().SetLocalRotation(eng::Euler(0.0f, -125.0f, 0.0f));
  SceneObject* glassSpot = Empty(pump, "GlassSpot", {0.36f, 0.82f, 0.02f});
  station->pumpAnchor = pumpAnchor;
  station->drinkAnchor = drinkAnchor;
  station->fillAnchor = fillAnchor;
  station->glassSpot = glassSpot;
  station->glass = SteelGlass();

  Use(pump, "HandPumpUse", {0.0f, 0.0f, 0.6f}, 180.0f,
      {.verb = "Use hand pump", .action = Action::DrinkAtSpout, .radius = 2.0f});
}

SceneObject* TavroStreet::WaterStream(SceneObject* parent, Vec3 tip, float height) {
  const TavroMaterials& m = *mats;
  SceneObject* root = Empty(parent, "WaterStream", tip);
  // Time to fall height from rest, about 0.40 s for 0.8 m; it becomes the lifetime of the jet's
  // drops. height must not be negative, or the root has no real value.
  const float fall = eng::fm::Sqrt(2.0f * height / 9.81f);

  auto emitter = [&](const std::string& name, Vec3 pos) {
    SceneObject* go = Empty(root, name, pos);
    auto* ps = go->AddComponent<eng::ParticleSystem>();
    // Stopped and emptied first, so that no particle is emitted with default settings; each
    // emitter is started by Play once its values are filled in.
    ps->Stop(true);
    ps->Clear();
    ps->playOnAwake = true;
    ps->worldSpace = true;
    // Well above need: the jet keeps about 260 x 0.40 = 105 drops alive, the splash at most 120 x
    // 0.35 = 42.
    ps->maxParticles = 600;
    ps->SetMaterial(m.waterParticle);
    ps->shadowCasting = false;
    return ps;
  };

  eng::ParticleSystem* jet = emitter("Stream", Vec3(0.0f));
  jet->startSpeed = {0.35f, 0.35f};
  jet->gravityModifier = 1.0f;
  jet->startLifetime = {fall, fall};
  jet->startSize = {0.025f, 0.045f};
  jet->emissionRate = 260.0f;
  jet->shape = eng::ParticleShape::Cone;
  jet->angle = 3.0f;
  jet->radius = 0.008f;
  jet->object().transform().SetLocalRotation(eng::Euler(90.0f, 0.0f, 0.0f));
  jet->renderMode = eng::ParticleRenderMode::StretchedBillboard;
  jet->velocityScale = 0.06f;
  jet->lengthScale = 1.5f;
  jet->Play();

  // Sits 2 cm above the end of the fall, and is turned the opposite way to the jet so that the
  // drops spray upwards.
  eng::ParticleSystem* splash = emitter("Splash", Vec3(0.0f, 0.02f - height, 0.0f));
  splash->startSpeed = {0.4f, 1.1f};
  splash->gravityModifier = 1.0f;
  splash->startLifetime = {0.15f, 0.35f};
  splash->startSize = {0.015f, 0.035f};
  splash->emissionRate = 120.0f;
  splash->shape = eng::ParticleShape::Hemisphere;
  splash->radius = 0.03f;
  splash->object().transform().SetLocalRotation(eng::Euler(-90.0f, 0.0f, 0.0f));
  splash->Play();
  return root;
}

SceneObject* TavroStreet::SteelGlass() {
  const TavroMaterials& m = *mats;
  const MaterialPtr steel = m.steel ? m.steel : m.metal;
  SceneObject* glass = Empty(liveRoot, "SteelGlass", Vec3(0.0f));
  MeshKit::Cyl(glass, "Body", 0.034f, 0.105f, Vec3(0.0f), steel);
  MeshKit::Cyl(glass, "Rim", 0.036f, 0.006f, {0.0f, 0.1f, 0.0f}, steel);
  MeshKit::Cyl(glass, "Water", 0.031f, 0.004f, {0.0f, 0.085f, 0.0f}, m.water);
  for (eng::Renderer* r : glass->GetComponentsInChildren<eng::Renderer>(true)) r->shadowCasting = false;
  glass->SetActive(false);
  return glass;
}

}  // namespace tavro
