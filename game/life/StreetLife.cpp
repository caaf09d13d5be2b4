#include "game/life/StreetLife.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_access.hpp>

#include "engine/anim/animator.h"
#include "engine/anim/model.h"
#include "engine/audio/audio.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/physics/collider.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "game/kit/Action.h"
#include "game/kit/Layers.h"
#include "game/kit/SeededRandom.h"
#include "game/life/LifeSounds.h"
#include "game/hud/Hud.h"
#include "game/play/Interactable.h"
#include "game/player/PlayerController.h"
#include "game/street/TavroStreet.h"
#include "game/village/KirnauliVillage.h"

namespace tavro {

using eng::Vec2;
using eng::Vec3;

namespace {

constexpr float kPersonRadius = 0.3f;     // people keep this clear round them, m
constexpr float kPlayerRadius = 0.3f;     // and this round the player, m
constexpr float kBodyRadius = 0.22f;      // a person's body, m
constexpr float kPlayerBody = 0.28f;      // the player's capsule, m
constexpr float kSidestep = 2.2f;         // the speed of stepping out of the player's way, m/s
constexpr float kSqueeze = 0.4f;
constexpr float kGetUpReach = 1.8f;       // someone seated gets up when the player comes this near, m          // people squeezing past each other come no closer, m
constexpr float kModelHeight = 1.71f;     // the people model's crown, m
constexpr float kGreetSeconds = 3.0f;     // a greeted person stops and answers this long
constexpr float kYieldReach = 2.6f;       // people ahead of a moving player within this step aside, m
constexpr float kNear = 22.0f;            // figures nearer the camera animate every frame, m
constexpr float kMid = 55.0f;             // then every third frame, then every sixth
constexpr float kTurnRate = 6.0f;         // how fast figures turn to their heading, 1/s

const int kSpeedHash = eng::Animator::StringToHash("Speed");
const int kModeHash = eng::Animator::StringToHash("Mode");

float Cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
float Len(Vec2 v) { return eng::fm::Sqrt(v.x * v.x + v.y * v.y); }
Vec2 Unit(Vec2 v) {
  const float l = Len(v);
  return l > 1e-5f ? v / l : Vec2(0.0f);
}
float YawOf(Vec2 d) { return eng::fm::Atan2(d.x, d.y) * eng::kRad2Deg; }
float Draw(SeededRandom& rng, float a, float b) { return a + (b - a) * static_cast<float>(rng.NextUnit()); }

// The point on the line's segment `seg` at `lane` m to its left, at its end
// (dir 1) or its start (dir -1).
Vec2 LanePoint(const WalkLine& l, int seg, int dir, float lane) {
  const Vec2 a = l.pts[static_cast<size_t>(seg)], b = l.pts[static_cast<size_t>(seg + 1)];
  const Vec2 d = Unit(b - a);
  const Vec2 left(-d.y, d.x);
  return (dir > 0 ? b : a) + left * lane;
}

}  // namespace

const std::vector<std::string>& StreetLife::Replies() {
  static const std::vector<std::string> kReplies = {
      "Namaste ji! Sab badhiya?", "Ram Ram bhaiya!", "Arre namaste! Chai pi ke jaana.",
      "Namaste! Aaj dhoop tez hai.", "Haan ji, namaste! Kahan chale?", "Namaste beta, khush raho."};
  return kReplies;
}

int StreetLife::vehicles() const {
  int n = 0;
  for (const Agent& a : agents_) n += a.vehicle ? 1 : 0;
  return n;
}

int StreetLife::people() const {
  int n = 0;
  for (const Agent& a : agents_) n += a.animal ? 0 : 1;
  return n;
}

// ---- Plans ----

LifePlan StreetLife::BazaarPlan(const TavroStreet& s) {
  LifePlan p;
  const float lane = s.roadHalf - 0.5f;
  // The street from just inside its west end (where the player comes in) to its east end.
  p.lines.push_back({{{s.streetStart - 3.0f, 0.0f}, {s.streetEnd + 2.0f, 0.0f}}, lane});
  // Along each row's fronts, just off the road.
  for (float side : {-1.0f, 1.0f})
    p.lines.push_back({{{s.streetStart, side * (s.roadHalf + 0.9f)}, {s.streetEnd - 4.0f, side * (s.roadHalf + 0.9f)}}, 0.3f});
  for (const StreetHouse& h : s.houses)
    p.shopfronts.push_back(Vec3(h.pos.x, static_cast<float>(h.side) * (s.front - 1.0f), h.side > 0 ? 0.0f : 180.0f));
  p.gatherings = {
      {.at = {-33.0f, -3.6f}, .inner = 1.2f, .outer = 2.6f, .people = 3, .talk = false},  // the chai stall's customers
      {.at = {-14.0f, 3.4f}, .inner = 1.2f, .outer = 2.4f, .people = 2, .talk = false},  // the litti cart
      {.at = {30.0f, -4.0f}, .inner = 1.3f, .outer = 2.4f, .people = 2, .women = true},  // the hand pump
      {.at = {-52.0f, 4.6f}, .inner = 0.6f, .outer = 1.0f, .people = 3},  // talking at the fronts
      {.at = {8.0f, -4.8f}, .inner = 0.6f, .outer = 1.0f, .people = 2, .women = true},
      {.at = {38.0f, -6.5f}, .inner = 0.6f, .outer = 1.0f, .people = 2},  // by the peepal
      {.at = {-24.0f, 4.8f}, .inner = 0.6f, .outer = 1.0f, .people = 2},
      {.at = {-2.0f, -4.9f}, .inner = 0.6f, .outer = 1.1f, .people = 3},
      {.at = {-40.0f, -4.9f}, .inner = 0.6f, .outer = 1.0f, .people = 2, .women = true},
  };
  p.walkers = 28;
  p.browsers = 8;
  p.sitters = 3;
  // Bicycles lean on the house fronts, a rickshaw waits by the chai stall and another is pedalled along.
  for (size_t k = 3; k < s.houses.size(); k += 7) {
    const StreetHouse& h = s.houses[k];
    const float side = static_cast<float>(h.side);
    p.bicycles.push_back(eng::Vec4(h.pos.x + h.width * 0.3f, side * (s.front - 0.5f), 90.0f, side * 11.0f));
  }
  p.parkedRickshaws.push_back(Vec3(-25.5f, -3.4f, 90.0f));
  p.rickshawLine = 0;
  using M = AnimalPlace::Mode;
  p.animals = {{Species::Cow, M::Lying, {-4.0f, -1.2f}},
               {Species::Cow, M::Amble, {20.0f, 1.5f}, 0},
               {Species::Dog, M::Lying, {-60.0f, -(s.front - 0.7f)}},
               {Species::Dog, M::Amble, {-40.0f, 2.5f}, 0}};
  return p;
}

LifePlan StreetLife::VillagePlan(const KirnauliVillage& v) {
  LifePlan p;
  // The highway's shoulders near the village road, then the roads and lanes.
  p.lines.push_back({{{-25.0f, 4.9f}, {70.0f, 4.9f}}, 0.5f});
  p.lines.push_back({{{-25.0f, -4.9f}, {70.0f, -4.9f}}, 0.5f});
  for (const Road& r : v.roads) {
    if (r.name != "Village road" && r.name != "Main lane" && r.name != "Panchayat path" && r.name != "East lane" &&
        r.name != "Pond path")
      continue;
    p.lines.push_back({r.pts, std::max(0.3f, r.half - 0.8f)});
  }
  p.gatherings = {
      {.at = {12.0f, 166.5f}, .inner = 2.2f, .outer = 3.8f, .people = 4, .talk = false},  // the chai stall
      {.at = {-28.0f, 128.5f}, .inner = 1.0f, .outer = 2.2f, .people = 3},  // outside the panchayat
      {.at = {-18.5f, 131.0f}, .inner = 1.4f, .outer = 2.3f, .people = 2, .women = true},  // the hand pump
      {.at = {6.0f, 212.0f}, .inner = 1.6f, .outer = 2.6f, .people = 2, .talk = false},  // the gumti
      // Waiting at the bus stop, clear of the arrival.
      {.at = {32.0f, 5.6f}, .inner = 0.6f, .outer = 1.4f, .people = 2},
  };
  p.walkers = 8;
  p.browsers = 0;
  p.sitters = 3;
  p.bicycles = {{15.5f, 170.5f, 20.0f, 0.0f}, {-26.0f, 125.5f, 90.0f, 0.0f}, {-24.5f, 125.0f, 95.0f, 0.0f},
                {4.0f, 216.5f, 0.0f, 0.0f}, {30.5f, 9.0f, 90.0f, 0.0f}};
  p.parkedRickshaws.push_back(Vec3(7.5f, 168.5f, 15.0f));
  using M = AnimalPlace::Mode;
  p.animals = {{Species::Cow, M::Lying, {6.5f, 140.0f}},
               {Species::Cow, M::Amble, {1.0f, 100.0f}, 2},
               {Species::Buffalo, M::Lying, {-12.0f, 176.0f}},
               {Species::Dog, M::Lying, {16.5f, 163.0f}},
               {Species::Dog, M::Amble, {0.0f, 180.0f}, 3},
               {Species::Goat, M::Wander, {-24.0f, 160.0f}, -1, 4.0f},
               {Species::Goat, M::Wander, {-24.0f, 160.0f}, -1, 4.0f},
               {Species::Goat, M::Wander, {-10.0f, 60.0f}, -1, 4.0f},
               {Species::Hen, M::Wander, {-12.0f, 138.0f}, -1, 3.0f},
               {Species::Hen, M::Wander, {-12.0f, 138.0f}, -1, 3.0f},
               {Species::Hen, M::Wander, {-12.0f, 138.0f}, -1, 3.0f},
               {Species::Hen, M::Wander, {8.0f, 196.0f}, -1, 3.0f}};
  return p;
}

// ---- Building ----

void StreetLife::OnCreate() { Populate(); }

bool StreetLife::Crowded(Vec2 p, float clearance, const Agent* self) const {
  for (const Agent& o : agents_) {
    if (&o == self) continue;
    const float need = clearance + o.radius + (o.animal ? o.rig.length * 0.35f : 0.0f);
    if (Len(o.pos - p) < need) return true;
  }
  return false;
}

bool StreetLife::FindSpot(SeededRandom& rng, Vec2 c, float inner, float outer, float clearance, Vec2& out) {
  for (int tries = 0; tries < 24; ++tries) {
    const float ang = Draw(rng, 0.0f, 2.0f * eng::kPi), r = Draw(rng, inner, outer);
    const Vec2 q = c + Vec2(eng::fm::Sin(ang), eng::fm::Cos(ang)) * r;
    if (!walkable_.Free(q.x, q.y) || Crowded(q, clearance, nullptr)) continue;
    bool nearSpot = false;
    for (const Vec2& s : spots_) nearSpot = nearSpot || Len(s - q) < 1.3f;
    if (nearSpot) continue;
    out = q;
    return true;
  }
  return false;
}

bool StreetLife::AddPerson(SeededRandom& rng, Kind kind, Vec2 at, float yaw, Agent::Task task, int line) {
  const std::shared_ptr<eng::Model>& model = PeopleModel();
  const Look look = DrawLook(rng, kind);
  if (!model) return false;
  Agent a;
  a.name = "Person " + std::to_string(people());
  a.kind = kind;
  a.pos = at;
  a.yaw = a.faceYaw = yaw;
  a.home = at;
  a.task = task;
  a.line = line;
  a.pace = look.pace;
  a.radius = kPersonRadius * (kind == Kind::Child ? 0.8f : 1.0f);
  a.dice = static_cast<uint32_t>(rng.NextRaw()) | 1u;
  a.clock = Draw(rng, 0.0f, 6.4f);
  a.object = eng::SceneObject::Create(a.name, &object());
  a.object->SetLayer(Layer::Blocker);
  a.y = walkable_.Floor(at.x, at.y);
  a.object->transform().SetLocalPositionAndRotation(Vec3(at.x, a.y, at.y), eng::Euler(0.0f, yaw, 0.0f));
  // The body, scaled to the person's height and build.
  eng::SceneObject* body = eng::SceneObject::Create("Body", a.object);
  const float s = look.height / kModelHeight;
  body->transform().SetLocalScale(Vec3(s * look.build, s, s * (0.5f + 0.5f * look.build)));
  std::vector<eng::SceneObject*> bones;
  PersonSkeleton(*model, body, bones);
  if (!mesh_.AddPerson(*model, look, bones)) {
    eng::Log::Warning("[Life] the people model has no body '" + look.body + "'");
    a.object->Destroy();
    return false;
  }
  a.animator = body->GetComponent<eng::Animator>();
  if (a.animator) a.animator->SetEnabled(false);  // stepped here, every frame near the camera and less often far
  // No collider: people keep out of the player's way themselves, and a
  // solid passer-by would close the player's paths to the stalls' spots.
  auto* hello = a.object->AddComponent<Interactable>();
  hello->verb = "Namaste";
  hello->cost = 0;
  hello->actionId = Id(Action::OneShot);  // a greeting, not a seat
  hello->radius = 1.5f;
  hello->anchor = a.object;
  const size_t index = agents_.size();
  hello->onUse = [this, index](eng::SceneObject& player) {
    if (index < agents_.size()) Greet(agents_[index], player);
  };
  if (task == Agent::Task::Walk) {
    a.lane = Draw(rng, -plan.lines[static_cast<size_t>(line)].half, plan.lines[static_cast<size_t>(line)].half);
    a.dir = rng.NextBelow(2) == 0 ? 1 : -1;
  }
  agents_.push_back(std::move(a));
  return true;
}

void StreetLife::AddAnimalAgent(SeededRandom& rng, const AnimalPlace& p) {
  static const char* kNames[] = {"Cow", "Buffalo", "Dog", "Goat", "Hen"};
  Agent a;
  a.animal = true;
  int same = 0;
  for (const Agent& o : agents_) same += o.animal && o.rig.species == p.species ? 1 : 0;
  a.name = std::string(kNames[static_cast<int>(p.species)]) + " " + std::to_string(same);
  a.animalMode = p.mode;
  a.range = p.range;
  a.line = p.line;
  a.dice = static_cast<uint32_t>(rng.NextRaw()) | 1u;
  a.clock = Draw(rng, 0.0f, 10.0f);
  a.yaw = Draw(rng, 0.0f, 360.0f);
  // Its place: the planned point or the nearest free one around it.
  Vec2 at = p.at;
  const float probe = p.species == Species::Hen ? 0.2f : p.species == Species::Dog ? 0.35f : 0.6f;
  if (!walkable_.Free(at.x, at.y) || Crowded(at, probe, nullptr)) {
    Vec2 q;
    if (!FindSpot(rng, p.at, 0.3f, 3.5f, probe, q)) return;
    at = q;
  }
  a.pos = a.home = a.target = at;
  a.object = eng::SceneObject::Create(a.name, &object());
  a.object->SetLayer(Layer::Blocker);
  a.y = walkable_.Floor(at.x, at.y);
  a.object->transform().SetLocalPositionAndRotation(Vec3(at.x, a.y, at.y), eng::Euler(0.0f, a.yaw, 0.0f));
  a.rig = mesh_.AddAnimal(p.species, a.object, rng);
  a.radius = a.rig.radius;
  switch (p.species) {
    case Species::Cow:
    case Species::Buffalo: a.pace = 0.45f; break;
    case Species::Dog: a.pace = 1.5f; break;
    case Species::Goat: a.pace = 0.7f; break;
    case Species::Hen: a.pace = 0.5f; break;
  }
  if (p.mode == AnimalPlace::Mode::Lying) {
    a.task = Agent::Task::Lie;
    a.lying = 1.0f;
  } else if (p.mode == AnimalPlace::Mode::Amble && p.line >= 0 && p.line < static_cast<int>(plan.lines.size())) {
    a.task = Agent::Task::Walk;
    a.lane = 0.0f;
    a.dir = 1;
    // Start on the line segment nearest the planned point.
    const WalkLine& l = plan.lines[static_cast<size_t>(p.line)];
    float best = 1e9f;
    for (size_t k = 0; k + 1 < l.pts.size(); ++k) {
      const float d = Len((l.pts[k] + l.pts[k + 1]) * 0.5f - at);
      if (d < best) { best = d; a.seg = static_cast<int>(k); }
    }
  } else {
    a.task = Agent::Task::Stand;
    a.until = Draw(rng, 1.0f, 6.0f);
  }
  // Big animals block the player; the small ones get out of the way.
  if (p.species == Species::Cow || p.species == Species::Buffalo) {
    auto* cap = a.object->AddComponent<eng::CapsuleCollider>();
    cap->SetDirection(2);
    cap->SetRadius(0.42f);
    cap->SetHeight(2.0f);
    cap->SetCenter(Vec3(0.0f, a.lying > 0.5f ? 0.45f : 0.9f, 0.1f));
    walkable_.Ignore(cap);
  }
  PoseAnimal(a.rig, a.clock, 0.0f, a.lying, 0.0f);
  a.voice = LifeSounds::Source(a.object, nullptr);  // its call made when first heard (Call)
  agents_.push_back(std::move(a));
}

void StreetLife::AddVehicles(SeededRandom& rng) {
  const std::shared_ptr<eng::Model>& model = PeopleModel();
  int n = 0;
  for (const eng::Vec4& b : plan.bicycles) {
    Vec2 at(b.x, b.y);
    if (!walkable_.Free(at.x, at.y) && !FindSpot(rng, Vec2(b.x, b.y), 0.2f, 1.5f, 0.5f, at)) continue;
    eng::SceneObject* o = eng::SceneObject::Create("Bicycle " + std::to_string(n++), &object());
    o->transform().SetLocalPositionAndRotation(Vec3(at.x, walkable_.Floor(at.x, at.y), at.y), eng::Euler(0.0f, b.z, b.w));
    mesh_.AddBicycle(o, rng);
  }
  n = 0;
  auto rickshaw = [&](Vec2 at, float yaw) {
    eng::SceneObject* o = eng::SceneObject::Create("Rickshaw " + std::to_string(n++), &object());
    o->transform().SetLocalPositionAndRotation(Vec3(at.x, walkable_.Floor(at.x, at.y), at.y), eng::Euler(0.0f, yaw, 0.0f));
    return mesh_.AddRickshaw(o, rng);
  };
  for (const Vec3& r : plan.parkedRickshaws) {
    Vec2 at;
    if (FindSpot(rng, Vec2(r.x, r.y), 0.0f, 2.0f, 1.2f, at)) rickshaw(at, r.z);
  }
  if (plan.rickshawLine < 0 || plan.rickshawLine >= static_cast<int>(plan.lines.size())) return;
  const WalkLine& l = plan.lines[static_cast<size_t>(plan.rickshawLine)];
  Vec2 at;
  if (!FindSpot(rng, (l.pts.front() + l.pts.back()) * 0.5f + Vec2(0.0f, -1.6f), 0.0f, 3.0f, 1.4f, at)) return;
  Agent a;
  a.animal = a.vehicle = true;
  a.name = "Rickshaw " + std::to_string(n);
  a.cart = rickshaw(at, 90.0f);
  a.object = a.cart.root;
  a.pos = a.home = at;
  a.y = walkable_.Floor(at.x, at.y);
  a.yaw = a.faceYaw = 90.0f;
  a.line = plan.rickshawLine;
  a.lane = -1.6f;  // keeps to the left
  a.dir = 1;
  a.pace = 1.5f;
  a.radius = 0.6f;
  a.rig.length = 2.4f;
  a.rig.radius = 0.6f;
  a.rig.hipHeight = 1.0f;
  a.dice = static_cast<uint32_t>(rng.NextRaw()) | 1u;
  // The rickshaw-wallah on the saddle.
  if (model) {
    const Look look = DrawLook(rng, Kind::Man);
    eng::SceneObject* body = eng::SceneObject::Create("Rider", a.cart.saddle);
    const float s = look.height / kModelHeight;
    body->transform().SetLocalScale(Vec3(s * look.build, s, s));
    std::vector<eng::SceneObject*> bones;
    PersonSkeleton(*model, body, bones);
    FitRider(a.cart, body);
    if (mesh_.AddPerson(*model, look, bones)) {
      a.animator = body->GetComponent<eng::Animator>();
      if (a.animator) {
        a.animator->SetEnabled(false);
        a.animator->SetInteger(kModeHash, 2);
      }
    }
  }
  NextTarget(a);
  a.voice = LifeSounds::Source(a.object, nullptr);  // the bell made when first rung (Call)
  agents_.push_back(std::move(a));
}

void StreetLife::Populate() {
  eng::Scene& scene = object().scene();
  // The place's interactables, looked up once (before the greetings added to
  // the people below, which are never seats); the order does not matter.
  std::vector<Interactable*> placed;
  Interactable::InScene(scene, placed);
  for (Interactable* it : placed) {
    const Vec3 p = it->AnchorOrSelf()->transform().position();
    spots_.push_back(Vec2(p.x, p.z));
  }
  SeededRandom rng(seed ^ SeedWord);
  // Walkers spread along the lines, the first line taking most of them.
  for (int i = 0; i < plan.walkers && !plan.lines.empty(); ++i) {
    const int line = i % 3 == 2 && plan.lines.size() > 1 ? 1 + rng.NextBelow(static_cast<int32_t>(plan.lines.size()) - 1)
                                                       : (plan.lines.size() > 2 && i % 3 == 1 ? 2 : 0);
    const WalkLine& l = plan.lines[static_cast<size_t>(line)];
    const int seg = rng.NextBelow(static_cast<int32_t>(l.pts.size()) - 1);
    const float f = static_cast<float>(rng.NextUnit());
    const Vec2 a = l.pts[static_cast<size_t>(seg)], b = l.pts[static_cast<size_t>(seg + 1)];
    const Kind kind = rng.NextBelow(10) < 2 ? Kind::Child : rng.NextBelow(3) == 0 ? Kind::Woman : Kind::Man;
    Vec2 at;
    if (!FindSpot(rng, a + (b - a) * f, 0.0f, l.half + 0.2f, kPersonRadius, at)) continue;
    if (AddPerson(rng, kind, at, YawOf(b - a), Agent::Task::Walk, line)) {
      Agent& w = agents_.back();
      w.seg = seg;
      NextTarget(w);
      w.yaw = YawOf(w.target - w.pos);
    }
  }
  // Browsers at shopfronts.
  for (int i = 0; i < plan.browsers && !plan.shopfronts.empty(); ++i) {
    const Vec3 f = plan.shopfronts[static_cast<size_t>(rng.NextBelow(static_cast<int32_t>(plan.shopfronts.size())))];
    const Kind kind = rng.NextBelow(2) == 0 ? Kind::Woman : Kind::Man;
    Vec2 at;
    if (!FindSpot(rng, Vec2(f.x, f.y), 0.0f, 1.2f, kPersonRadius, at)) continue;
    if (AddPerson(rng, kind, at, f.z, Agent::Task::Stand, -1)) agents_.back().until = Draw(rng, 4.0f, 14.0f);
  }
  // The groups.
  for (size_t g = 0; g < plan.gatherings.size(); ++g) {
    const Gathering& gt = plan.gatherings[g];
    for (int i = 0; i < gt.people; ++i) {
      const Kind kind = gt.women ? Kind::Woman : rng.NextBelow(5) == 0 ? Kind::Woman : Kind::Man;
      Vec2 at;
      if (!FindSpot(rng, gt.at, gt.inner, gt.outer, kPersonRadius, at)) continue;
      if (!AddPerson(rng, kind, at, YawOf(gt.at - at), Agent::Task::Stand, -1)) continue;
      Agent& p = agents_.back();
      p.group = gt.talk ? static_cast<int>(g) : -1;
      p.until = 1e9f;  // they stay
    }
  }
  // People of one group face its middle.
  for (Agent& p : agents_) {
    if (p.group < 0) continue;
    Vec2 mid(0.0f);
    int n = 0;
    for (const Agent& o : agents_)
      if (o.group == p.group) { mid += o.pos; ++n; }
    if (n > 1) p.yaw = p.faceYaw = YawOf(mid / static_cast<float>(n) - p.pos);
  }
  // Some of the seats taken, each by someone who gets up when the player comes to it.
  std::vector<Interactable*> seats;
  for (Interactable* it : placed)
    if (it->actionId == Id(Action::Sit) && !it->onUse) seats.push_back(it);
  std::vector<Vec2> taken;
  for (int i = 0; i < plan.sitters && !seats.empty(); ++i) {
    const eng::Transform& anchor = seats[static_cast<size_t>(rng.NextBelow(static_cast<int32_t>(seats.size())))]->AnchorOrSelf()->transform();
    const Vec2 at(anchor.position().x, anchor.position().z);
    bool near = false;
    for (const Vec2& t : taken) near = near || Len(t - at) < 2.0f;
    if (near || Crowded(at, kPersonRadius, nullptr)) continue;
    const Vec3 f = anchor.forward();
    const Kind kind = rng.NextBelow(3) == 0 ? Kind::Woman : Kind::Man;
    if (!AddPerson(rng, kind, at, YawOf(Vec2(f.x, f.z)), Agent::Task::Sit, -1)) continue;
    Agent& p = agents_.back();
    p.seat = i;
    p.seatAt = at;
    p.y = anchor.position().y;
    p.object->transform().SetLocalPosition(Vec3(at.x, p.y, at.y));
    taken.push_back(at);
  }
  for (const AnimalPlace& ap : plan.animals) AddAnimalAgent(rng, ap);
  AddVehicles(rng);
  // Everyone in a pose from the first frame (far figures step only every few frames).
  for (Agent& a : agents_)
    if (a.animator) {
      a.animator->SetFloat(kSpeedHash, a.task == Agent::Task::Walk ? a.pace : 0.0f);
      a.animator->Evaluate(0.0f);
    }

  mesh_.Finish();
  if (mesh_.mesh->vertices.empty()) return;
  mesh_.mesh->RecalculateBounds();
  eng::SceneObject* go = eng::SceneObject::Create("Crowd", &object());
  go->SetLayer(Layer::Life);
  crowd_ = go->AddComponent<eng::SkinnedMeshRenderer>();
  crowd_->sharedMesh = mesh_.mesh;
  crowd_->bones = mesh_.bones;
  static eng::MaterialPtr material;
  if (!material) {
    material = eng::Material::Create("Life");
    material->smoothness = 0.15f;
  }
  crowd_->SetMaterial(material);
}

std::string StreetLife::Check() {
  for (const Agent& a : agents_) {
    const bool onSeat = a.seat >= 0 && Len(a.pos - a.seatAt) < 0.9f;  // sitting, or just up from the seat
    if (!onSeat && !walkable_.Clear(a.pos.x, a.pos.y, a.animal ? std::min(a.radius, 0.18f) : 0.18f))
      return a.name + " stands inside something solid at " + std::to_string(a.pos.x) + "," + std::to_string(a.pos.y);
    for (const Agent& o : agents_) {
      if (&o == &a || o.animal || a.animal) continue;
      if (Len(o.pos - a.pos) < 0.3f) return a.name + " stands in " + o.name;
    }
  }
  if (hold_ > 2.0f) return "the player has been held up by " + holder_ + " for " + std::to_string(hold_) + " s";
  return "";
}

// ---- Each frame ----

float StreetLife::NextUnit(Agent& a) {
  a.dice ^= a.dice << 13;
  a.dice ^= a.dice >> 17;
  a.dice ^= a.dice << 5;
  return static_cast<float>(a.dice >> 8) / 16777216.0f;
}

void StreetLife::NextTarget(Agent& a) {
  if (a.line < 0 || a.line >= static_cast<int>(plan.lines.size())) return;
  const WalkLine& l = plan.lines[static_cast<size_t>(a.line)];
  const int segs = static_cast<int>(l.pts.size()) - 1;
  a.seg = std::clamp(a.seg, 0, segs - 1);
  a.target = LanePoint(l, a.seg, a.dir, a.dir > 0 ? a.lane : -a.lane);
}

void StreetLife::Greet(Agent& a, eng::SceneObject& player) {
  if (a.task == Agent::Task::Greet) return;  // already answering
  a.resume = a.task;
  a.task = Agent::Task::Greet;
  a.until = now_ + kGreetSeconds;
  const Vec3 pp = player.transform().position();
  a.faceYaw = YawOf(Vec2(pp.x, pp.z) - a.pos);
  const auto& r = Replies();
  const int pick = eng::Random::Range(0, static_cast<int>(r.size()));
  if (Hud* hud = Hud::Get()) hud->Toast(r[static_cast<size_t>(pick)], 2.8f);
}

bool StreetLife::TryMove(Agent& a, Vec2 step, Vec2 playerPos, bool yielding) {
  const Vec2 next = a.pos + step;
  const float probe = a.animal ? a.rig.length * 0.4f : 0.0f;
  const Vec2 fwd = Unit(step);
  // Someone getting up from a seat starts among its cells: out they go.
  const bool leavingSeat = a.seat >= 0 && !walkable_.Free(a.pos.x, a.pos.y);
  if (!leavingSeat && !walkable_.Free(next.x, next.y)) return false;
  if (probe > 0.0f && !walkable_.Free(next.x + fwd.x * probe, next.y + fwd.y * probe)) return false;
  // Never closer to the player or to anyone else than before when already close.
  const float toPlayer = Len(next - playerPos);
  if (havePlayer_ && toPlayer < a.radius + kPlayerRadius + probe && toPlayer < Len(a.pos - playerPos)) return false;
  for (const Agent& o : agents_) {
    if (&o == &a) continue;
    // Making way for the player, people may squeeze past each other, never
    // closer than shoulder to shoulder.
    const float need = yielding && !a.animal && !o.animal
                           ? kSqueeze
                           : a.radius + o.radius + (a.animal ? probe * 0.5f : 0.0f) + (o.animal ? o.rig.length * 0.3f : 0.0f);
    const float d = Len(next - o.pos);
    if (d < need && d < Len(a.pos - o.pos)) return false;
  }
  a.pos = next;
  return true;
}

void StreetLife::Steer(Agent& a, float dt, Vec2 playerPos, Vec2 playerVel) {
  const float now = now_;
  const Vec2 toPlayer = playerPos - a.pos;
  const float playerDist = Len(toPlayer);
  const float playerSpeed = Len(playerVel);
  // Someone the moving player is heading for steps aside, whatever they are doing.
  Vec2 yield(0.0f);
  if (havePlayer_ && !(a.task == Agent::Task::Lie && a.animal && a.rig.species != Species::Dog) && playerSpeed > 0.3f &&
      playerDist < kYieldReach) {
    const Vec2 pv = playerVel / playerSpeed;
    const Vec2 rel = a.pos - playerPos;
    const float ahead = glm::dot(rel, pv);
    const float across = Cross(pv, rel);
    if (ahead > -0.2f && std::fabs(across) < 1.1f) {
      const Vec2 side = across >= 0.0f ? Vec2(-pv.y, pv.x) : Vec2(pv.y, -pv.x);
      yield = side * 1.4f + pv * 0.4f;
    }
  }
  // Touching the front of a player who stands still (maybe held up): move
  // off before anything else.
  bool clearOff = false;
  if (havePlayer_ && Len(yield) == 0.0f && !(a.task == Agent::Task::Lie && a.rig.species != Species::Dog) &&
      playerDist < a.radius + kPlayerRadius + 0.35f) {
    const Vec2 rel = a.pos - playerPos;
    if (glm::dot(rel, playerFacing_) > 0.0f) {
      const float across = Cross(playerFacing_, rel);
      const Vec2 side = across >= 0.0f ? Vec2(-playerFacing_.y, playerFacing_.x) : Vec2(playerFacing_.y, -playerFacing_.x);
      yield = side * 1.2f + playerFacing_ * 0.5f;
      clearOff = true;
    }
  }
  if (a.task == Agent::Task::Sit) {
    // Sitting until the player comes to the seat, then off it to a free place near by.
    a.speed = 0.0f;
    if (!havePlayer_ || playerDist > kGetUpReach) return;
    for (int k = 0; k < 16; ++k) {
      const float ang = (static_cast<float>(k) * 67.5f + a.yaw) * eng::kDeg2Rad, r = 1.1f + 0.1f * static_cast<float>(k % 4);
      const Vec2 t = a.pos + Vec2(eng::fm::Sin(ang), eng::fm::Cos(ang)) * r;
      if (!walkable_.Free(t.x, t.y) || Crowded(t, kPersonRadius, &a) || Len(t - playerPos) < 1.0f) continue;
      a.task = Agent::Task::Walk;
      a.line = -1;
      a.target = t;
      return;
    }
    return;
  }
  if (a.task == Agent::Task::Greet) {
    // Answering, until the time is up or the player walks on at them.
    if (now < a.until && Len(yield) == 0.0f) {
      a.speed = 0.0f;
      return;
    }
    a.task = a.resume;
  }
  Vec2 want(0.0f);
  float pace = a.pace;
  if (a.task == Agent::Task::Walk) {
    Vec2 to = a.target - a.pos;
    if (Len(to) < 0.5f) {
      if (a.line >= 0) {
        const WalkLine& l = plan.lines[static_cast<size_t>(a.line)];
        const int segs = static_cast<int>(l.pts.size()) - 1;
        a.seg += a.dir;
        if (a.seg < 0 || a.seg >= segs) {
          // The line's end: turn back, sometimes after a stop.
          a.dir = -a.dir;
          a.seg = std::clamp(a.seg, 0, segs - 1);
          if (NextUnit(a) < 0.5f) {
            a.task = Agent::Task::Stand;
            a.until = now + 3.0f + 8.0f * NextUnit(a);
            a.faceYaw = a.yaw;
          }
        }
        // Now and then a walker in the bazaar stops at a shopfront on the way.
        if (!a.animal && !plan.shopfronts.empty() && NextUnit(a) < 0.1f) {
          a.task = Agent::Task::Stand;
          a.until = now + 4.0f + 6.0f * NextUnit(a);
          a.faceYaw = a.pos.y > 0.0f ? 0.0f : 180.0f;
        }
        NextTarget(a);
      }
      to = a.target - a.pos;
    }
    want = Unit(to) * pace;
  } else if (a.task == Agent::Task::Stand && now >= a.until && a.animal) {
    // Wandering animals pick another spot round their home.
    const float ang = NextUnit(a) * 2.0f * eng::kPi, r = NextUnit(a) * a.range;
    const Vec2 t = a.home + Vec2(eng::fm::Sin(ang), eng::fm::Cos(ang)) * r;
    if (walkable_.Free(t.x, t.y)) {
      a.target = t;
      a.task = Agent::Task::Walk;
      a.line = -1;
    } else {
      a.until = now + 1.0f;
    }
  } else if (a.task == Agent::Task::Stand && now >= a.until && a.line >= 0) {
    a.task = Agent::Task::Walk;
    NextTarget(a);
  } else if (a.task == Agent::Task::Stand && now >= a.until && a.group < 0) {
    // A browser done at this shop walks on along the busiest line.
    if (!plan.lines.empty()) {
      a.line = 0;
      a.lane = (NextUnit(a) * 2.0f - 1.0f) * plan.lines[0].half;
      a.dir = NextUnit(a) < 0.5f ? 1 : -1;
      const WalkLine& l = plan.lines[0];
      float best = 1e9f;
      for (size_t k = 0; k + 1 < l.pts.size(); ++k) {
        const float d = Len((l.pts[k] + l.pts[k + 1]) * 0.5f - a.pos);
        if (d < best) { best = d; a.seg = static_cast<int>(k); }
      }
      a.task = Agent::Task::Walk;
      NextTarget(a);
    }
  }
  if (a.line < 0 && a.task == Agent::Task::Walk && Len(a.target - a.pos) < 0.3f) {
    a.task = Agent::Task::Stand;
    a.until = now + 2.0f + 8.0f * NextUnit(a);
  }
  if (clearOff) want = Vec2(0.0f);
  // Keep off the others ahead, the player among them: ease off and drift to
  // the left of them.
  if (Len(want) > 0.0f) {
    const Vec2 f = Unit(want);
    if (havePlayer_) {
      const Vec2 rel = playerPos - a.pos;
      const float ahead = glm::dot(rel, f), across = Cross(f, rel);
      if (ahead > 0.0f && ahead < a.radius + kPlayerRadius + 1.2f && std::fabs(across) < a.radius + kPlayerRadius + 0.3f) {
        const Vec2 left(-f.y, f.x);
        want += (across >= 0.0f ? -left : left) * (pace * 1.2f);
      }
    }
    for (const Agent& o : agents_) {
      if (&o == &a) continue;
      const Vec2 rel = o.pos - a.pos;
      const float ahead = glm::dot(rel, f);
      const float reach = a.radius + o.radius + (o.animal ? o.rig.length * 0.5f : 0.0f) + 0.9f;
      if (ahead <= 0.0f || ahead > reach) continue;
      const float across = Cross(f, rel);
      if (std::fabs(across) > a.radius + o.radius + 0.3f) continue;
      const Vec2 left(-f.y, f.x);
      want += (across >= 0.0f ? -left : left) * (pace * 0.8f);
      if (o.task != Agent::Task::Walk) continue;
      want *= 0.85f;
    }
  }
  // Making way is a quick step, faster than the player walks.
  want += yield * std::max(pace, kSidestep);
  const float len = Len(want);
  const float maxSpeed = std::max(pace, Len(yield) > 0.0f ? kSidestep : 0.0f);
  if (len > maxSpeed) want *= maxSpeed / len;
  if (len < 1e-4f) {
    a.speed = eng::MoveTowards(a.speed, 0.0f, 3.0f * dt);
    return;
  }
  const Vec2 step = want * dt;
  const bool yielding = Len(yield) > 0.0f;
  bool moved = TryMove(a, step, playerPos, yielding);
  if (!moved) {
    // Slide: try the step turned a little either way, then a sidestep.
    for (float turn : {35.0f, -35.0f, 75.0f, -75.0f}) {
      const float c = eng::fm::Cos(turn * eng::kDeg2Rad), s = eng::fm::Sin(turn * eng::kDeg2Rad);
      const Vec2 r(step.x * c - step.y * s, step.x * s + step.y * c);
      if (TryMove(a, r * 0.7f, playerPos, yielding)) { moved = true; break; }
    }
  }
  if (!moved && Len(yield) > 0.0f) {
    // Making way and hemmed in: any way off the player will do, the most
    // directly away first.
    const Vec2 off = Unit(a.pos - playerPos);
    for (float turn : {0.0f, 45.0f, -45.0f, 90.0f, -90.0f, 135.0f, -135.0f}) {
      const float c = eng::fm::Cos(turn * eng::kDeg2Rad), s = eng::fm::Sin(turn * eng::kDeg2Rad);
      const Vec2 r(off.x * c - off.y * s, off.x * s + off.y * c);
      if (TryMove(a, r * (1.2f * dt), playerPos, true)) { moved = true; break; }
    }
  }
  if (moved) {
    a.speed = eng::MoveTowards(a.speed, Len(step) / dt, 4.0f * dt);
    a.stuck = 0.0f;
    if (a.task == Agent::Task::Walk) a.faceYaw = YawOf(step);
  } else {
    a.speed = eng::MoveTowards(a.speed, 0.0f, 4.0f * dt);
    a.stuck += dt;
    if (a.stuck > 2.5f && a.task == Agent::Task::Walk) {
      // Blocked for good: turn back.
      a.stuck = 0.0f;
      a.dir = -a.dir;
      if (a.line < 0) a.target = a.home;
      else NextTarget(a);
    }
  }
  // Standing people who were moved aside stay where they are now.
  if (a.task == Agent::Task::Stand && moved) a.home = a.pos;
}

void StreetLife::Animate(Agent& a, float dt, Vec3 cam, size_t index) {
  // Turn to the heading.
  const float k = 1.0f - eng::fm::Exp(-kTurnRate * dt);
  a.yaw += eng::DeltaAngle(a.yaw, a.faceYaw) * k;
  if (a.task != Agent::Task::Sit) {
    // Off a seat the feet go down to the floor, across its cells as well.
    const float floor = a.seat >= 0 && !walkable_.Free(a.pos.x, a.pos.y) ? a.y : walkable_.Floor(a.pos.x, a.pos.y);
    a.y += (floor - a.y) * std::min(1.0f, 10.0f * dt);
  }
  a.object->transform().SetLocalPositionAndRotation(Vec3(a.pos.x, a.y, a.pos.y), eng::Euler(0.0f, a.yaw, 0.0f));

  a.pending += dt;
  const float d = Len(Vec2(a.pos.x - cam.x, a.pos.y - cam.z));
  const long frame = eng::Time::frameCount();
  const long every = d < kNear ? 1 : d < kMid ? 3 : 6;
  if ((frame + static_cast<long>(index)) % every != 0) return;
  const float step = a.pending;
  a.pending = 0.0f;
  a.clock += step;
  if (a.vehicle) {
    // The wheels turn with the ground covered, and the cranks with them (the
    // chain's two wheels are the same size); the rider sits and pedals.
    a.gait += a.speed * step / a.cart.wheelRadius * eng::kRad2Deg;
    a.gait = eng::fm::Fmod(a.gait, 360.0f);
    for (eng::SceneObject* w : a.cart.wheels)
      if (w) w->transform().SetLocalRotation(eng::Euler(a.gait, 0.0f, 0.0f));
    if (a.cart.cranks) a.cart.cranks->transform().SetLocalRotation(eng::Euler(a.gait, 0.0f, 0.0f));
    if (a.animator) {
      a.animator->SetInteger(kModeHash, 2);
      a.animator->Evaluate(step);
      PoseRider(a.cart, &a.animator->object());
    }
    return;
  }
  if (a.animal) {
    const float moving = eng::Clamp01(a.speed / std::max(a.pace, 0.1f));
    a.gait += (moving - a.gait) * std::min(1.0f, 5.0f * step);
    const bool grazing = a.task == Agent::Task::Stand && (a.rig.species == Species::Goat || a.rig.species == Species::Hen ||
                                                          a.rig.species == Species::Cow);
    const float g = grazing ? (eng::fm::Sin(a.clock * 0.7f) > -0.2f ? 1.0f : 0.0f) : 0.0f;
    a.graze += (g - a.graze) * std::min(1.0f, 3.0f * step);
    PoseAnimal(a.rig, a.clock, a.gait, a.lying, a.graze);
    return;
  }
  if (!a.animator) return;
  int mode = 0;
  if (a.task == Agent::Task::Greet) mode = 1;
  else if (a.task == Agent::Task::Sit) mode = 2;
  else if (a.group >= 0 && a.task == Agent::Task::Stand) {
    // One of the group talks at a time, in turns of four seconds.
    int members = 0, me = 0;
    for (const Agent& o : agents_)
      if (o.group == a.group) {
        if (&o == &a) me = members;
        ++members;
      }
    const int turn = static_cast<int>(std::floor(now_ / 4.0f + static_cast<float>(a.group)));
    mode = members > 1 && turn % members == me ? 1 : 0;
  }
  a.animator->SetInteger(kModeHash, mode);
  a.animator->SetFloat(kSpeedHash, a.speed);
  a.animator->Evaluate(step);
}

void StreetLife::Sound(Agent& a, float dt, Vec3 listener) {
  if (a.vehicle) {
    // The bell: for someone in the way ahead, and now and then anyway.
    const Vec3 at(a.pos.x, a.y + 1.0f, a.pos.y);
    if (glm::length(at - listener) > 60.0f || now_ - a.bellAt < 4.0f) return;
    const Vec2 ahead = a.pos + Vec2(eng::fm::Sin(a.yaw * eng::kDeg2Rad), eng::fm::Cos(a.yaw * eng::kDeg2Rad)) * 3.0f;
    bool inTheWay = havePlayer_ && Len(lastPlayer_ - ahead) < 2.5f;
    for (const Agent& o : agents_) inTheWay = inTheWay || (!o.animal && Len(o.pos - ahead) < 1.2f);
    if (!inTheWay && eng::Random::Value() >= dt / 20.0f) return;
    a.bellAt = now_;
    Call(a);
    return;
  }
  if (!a.animal) return;
  // Each animal calls now and then: a chance per second, more for hens.
  float perSecond = 0.0f;
  switch (a.rig.species) {
    case Species::Cow:
    case Species::Buffalo: perSecond = 1.0f / 45.0f; break;
    case Species::Dog: perSecond = 1.0f / 35.0f; break;
    case Species::Goat: perSecond = 1.0f / 30.0f; break;
    case Species::Hen: perSecond = 1.0f / 12.0f; break;
  }
  const Vec3 at(a.pos.x, a.y + a.rig.hipHeight, a.pos.y);
  if (glm::length(at - listener) > 60.0f) return;
  if (eng::Random::Value() >= perSecond * dt) return;
  Call(a);
}

// The voices are synthesised the first time one of their kind is heard, not
// while the place loads: a cow's call is tens of thousands of samples of
// harmonics, and most visits hear few of the kinds.
void StreetLife::Call(Agent& a) {
  if (!a.voice || a.voice->isPlaying()) return;
  if (!a.voice->clip) a.voice->clip = a.vehicle ? LifeSounds::BellClip() : LifeSounds::Clip(a.rig.species);
  a.voice->Play();
}

void StreetLife::OnUpdate() {
  const float dt = eng::Time::deltaTime();
  if (dt <= 0.0f) return;
  ++steps_;
  now_ += dt;
  Vec2 playerPos(1e6f), playerVel(0.0f);
  havePlayer_ = false;
  // The player, found once (a search of the scene costs more than the whole crowd's frame).
  if (!player_) player_ = object().scene().FindObjectOfType<PlayerController>();
  if (PlayerController* pc = player_.get()) {
    const Vec3 p = pc->transform().position();
    playerPos = Vec2(p.x, p.z);
    playerVel = steps_ > 1 ? (playerPos - lastPlayer_) / dt : Vec2(0.0f);
    const Vec3 f = pc->transform().forward();
    if (f.x * f.x + f.z * f.z > 1e-4f) playerFacing_ = Unit(Vec2(f.x, f.z));
    if (Len(playerVel) > 12.0f) playerVel = Vec2(0.0f);  // a jump to a spawn point or arrival
    lastPlayer_ = playerPos;
    havePlayer_ = true;
  }
  Vec3 cam(playerPos.x, 1.6f, playerPos.y);
  if (eng::Camera* c = eng::Camera::main()) cam = c->transform().position();
  Vec3 lo(1e9f), hi(-1e9f);
  for (size_t i = 0; i < agents_.size(); ++i) {
    Agent& a = agents_[i];
    if (a.task != Agent::Task::Lie || a.rig.species == Species::Dog) Steer(a, dt, playerPos, playerVel);
    Animate(a, dt, cam, i);
    Sound(a, dt, cam);
    lo = glm::min(lo, Vec3(a.pos.x, a.y, a.pos.y));
    hi = glm::max(hi, Vec3(a.pos.x, a.y, a.pos.y));
  }
  // Is anyone (but a cow lying in the road, which the player walks round)
  // standing against the player's front?
  bool touching = false;
  for (const Agent& a : agents_) {
    // (Someone greeted stands to answer because the player asked.)
    if (!havePlayer_ || a.task == Agent::Task::Greet ||
        (a.animal && a.task == Agent::Task::Lie && a.rig.species != Species::Dog))
      continue;
    const Vec2 rel = a.pos - playerPos;
    const float body = a.animal ? a.radius : kBodyRadius;
    if (Len(rel) < body + kPlayerBody + 0.06f && glm::dot(rel, playerFacing_) > 0.0f) {
      touching = true;
      holder_ = a.name + " (at " + std::to_string(a.pos.x) + "," + std::to_string(a.pos.y) + ", task " +
                std::to_string(static_cast<int>(a.task)) + ", player at " + std::to_string(playerPos.x) + "," +
                std::to_string(playerPos.y) + ")";
    }
  }
  hold_ = touching ? hold_ + dt : 0.0f;
  longestHold_ = std::max(longestHold_, hold_);
  if (crowd_ && !agents_.empty()) {
    // The crowd's bounds round everyone, for culling and the shadow fit.
    const Vec3 margin(1.5f, 0.0f, 1.5f);
    crowd_->localBounds = eng::Bounds::FromMinMax(lo - margin, hi + Vec3(1.5f, 2.2f, 1.5f));
    ShowSeen();
  }
}

void StreetLife::ShowSeen() {
  // A figure is kept while a ball round it, grown by the length of a
  // late-afternoon shadow and a step of the camera's, reaches into the view;
  // beyond kFar a figure is a few pixels high and is left out as well.
  constexpr float kShadow = 4.0f, kFar = 90.0f;
  if (!crowd_) return;
  eng::Camera* cam = eng::Camera::main();
  std::vector<bool>& keep = keep_;  // kept between frames: no allocation while the crowd is steady
  keep.assign(mesh_.pieces.size(), true);
  if (cam) {
    const eng::Mat4 vp = cam->viewProjection();
    std::array<eng::Vec4, 6> planes;
    for (int i = 0; i < 3; ++i) {
      const eng::Vec4 r = glm::row(vp, i), w = glm::row(vp, 3);
      planes[static_cast<size_t>(2 * i)] = w + r;
      planes[static_cast<size_t>(2 * i + 1)] = w - r;
    }
    for (eng::Vec4& p : planes) p /= std::max(1e-6f, glm::length(Vec3(p)));
    const Vec3 eye = cam->transform().position();
    for (size_t i = 0; i < mesh_.pieces.size(); ++i) {
      const CrowdMesh::Piece& piece = mesh_.pieces[i];
      if (!piece.at) continue;
      const Vec3 at = piece.at->transform().position();
      const float r = piece.reach + kShadow;
      bool in = glm::length(at - eye) < kFar + piece.reach;
      for (const eng::Vec4& p : planes) in = in && glm::dot(Vec3(p), at) + p.w > -r;
      keep[i] = in;
    }
  }
  if (keep == shown_) return;
  shown_ = keep;
  mesh_.Show(keep);
}

}  // namespace tavro
