#include "game/street/TavroStreet.h"

#include "engine/core/args.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/render/shapes.h"
#include "engine/render/static_batching.h"
#include "game/ambience/Lively.h"
#include "game/kit/MeshKit.h"
#include "game/map/MapSystem.h"
#include "game/travel/SceneLink.h"
#include "game/kit/SolidByDefault.h"

namespace tavro {

void TavroStreet::OnCreate() {
  // Leaves before the roots exist, so both root pointers stay null.
  if (!mats) {
    eng::Log::Error(TypeName() + ": no material set assigned");
    return;
  }
  if (SeedOverride) seed = *SeedOverride;
  rng = SeededRandom(seed);
  staticRoot = eng::SceneObject::Create("Static", &object());
  liveRoot = eng::SceneObject::Create("Live", &object());

  Build();
  AfterBuild();

  const int added = SolidByDefault::Apply(staticRoot);
  if (eng::Args::Has("-audit")) SolidByDefault::Audit(staticRoot, added);
  eng::StaticBatching::Combine(staticRoot);
}

float TavroStreet::R(float a, float b) {
  const float f = static_cast<float>(rng.NextUnit());
  const float d = b - a;
  const float m = d * f;
  return m + a;
}

bool TavroStreet::Chance(float p) { return rng.NextUnit() < static_cast<double>(p); }

eng::MeshPtr TavroStreet::Quad() {
  if (!quad) quad = eng::Shapes::Quad();
  return quad;
}

void TavroStreet::Build() {
  BuildGround();
  for (int32_t side : {-1, 1}) {
    float x = streetStart;
    // The widest house is 9.5 m, so one starting below streetEnd - 10 still ends inside the
    // street.
    while (x < streetEnd - 10.0f) {
      const double u = rng.NextUnit();  // always drawn first
      if (Chance(0.07f)) {
        x = x + R(3.0f, 5.0f);  // a gap; u is not used
      } else {
        // The same value R(4.8, 9.5) would give for u.
        const float d = 9.5f - 4.8f;
        // For u = 0.5 the width is 4.7 × 0.5 + 4.8 = 7.15 m.
        const float m = d * static_cast<float>(u);
        const float width = m + 4.8f;
        House(x, width, side);
        const float s = R(0.0f, 0.2f);
        x = x + (width + s);
      }
    }
  }
  Poles();
  StreetProps();
}

void TavroStreet::BuildGround() {
  const TavroMaterials& m = *mats;
  const float L = streetEnd - streetStart + 40.0f;
  const float cx = (streetStart + streetEnd) / 2.0f;
  MeshKit::Block(staticRoot, "Ground", {600.0f, 0.2f, 400.0f}, {0.0f, -0.1f, 0.0f}, m.ground,
                 {.collide = true, .shadows = false});
  MeshKit::Block(staticRoot, "Road", {L, 0.04f, 2.0f * roadHalf}, {cx, 0.0f, 0.0f}, m.road, {.shadows = false});
  for (int i : {-1, 1}) {
    const float fi = static_cast<float>(i);
    const float drainZ = (front - 1.0f) * fi;
    MeshKit::Block(staticRoot, "Drain", {L - 40.0f, 0.05f, 0.6f}, {cx, -0.02f, drainZ}, m.darkConcrete,
                   {.shadows = false});
    MeshKit::Block(staticRoot, "DrainLip", {L - 40.0f, 0.22f, 0.16f}, {cx, 0.11f, drainZ - 0.38f}, m.concrete);
    MeshKit::Block(staticRoot, "DrainLip", {L - 40.0f, 0.22f, 0.16f}, {cx, 0.11f, drainZ + 0.38f}, m.concrete);
    MeshKit::Block(staticRoot, "Plinth", {L - 40.0f, 0.3f, 0.8f}, {cx, 0.15f, (front - 0.4f) * fi}, m.concrete,
                   {.collide = true});
  }
}

void TavroStreet::AfterBuild() {
  SceneLink::Create(liveRoot, {streetStart - 14.0f, 1.0f, 0.0f}, {3.0f, 4.0f, 12.0f}, "Kirnauli",
                    "Arrival_fromBazaar", "Kirnauli ki taraf...");
  SceneLink::Arrival(liveRoot, "Arrival_fromKirnauli", {streetStart - 8.0f, 0.1f, 0.0f}, 90.0f);
  MapEdge::Area area;
  area.x = streetStart - 20.0f;
  area.z = -22.0f;
  area.width = (streetEnd + 18.0f) - (streetStart - 20.0f);
  area.depth = 44.0f;
  MapEdge::Build(liveRoot, area, 40.0f);

  // The bed under the whole street, quieter than every zone of the street's
  // own: traffic (and its horns) on the roads beyond both ends, heard from the
  // arrival on, and an announcement from a loudspeaker behind the north row.
  eng::SceneObject* bed = eng::SceneObject::Create("AmbientBed", liveRoot);
  SoundZone::Place(bed, "DistantTraffic", {streetStart - 35.0f, 2.0f, 0.0f}, SoundZone::Kind::DistantTraffic,
                   160.0f, 0.16f);
  SoundZone::Place(bed, "DistantTraffic", {streetEnd + 33.0f, 2.0f, 0.0f}, SoundZone::Kind::DistantTraffic, 160.0f,
                   0.16f);
  SoundZone::Place(bed, "Loudspeaker", {10.0f, 9.0f, 40.0f}, SoundZone::Kind::Loudspeaker, 150.0f, 0.1f);

  // What a player looks for on the town map, most wanted first (the map
  // gives the first ones their labels when space is short).
  struct Spot {
    eng::Vec3 at;
    const char* label;
    eng::Color color;
  };
  // Each where its street prop was built (the peepal stands where its row
  // left room for it, StreetProps), the way back at the link.
  auto at = [](const eng::SceneObject* root, const char* name, eng::Vec3 otherwise) {
    const eng::SceneObject* o = root ? root->Find(name) : nullptr;
    return o ? o->transform().localPosition() : otherwise;
  };
  const Spot spots[] = {
      {at(staticRoot, "ChaiStall", {-33.0f, 0.0f, -5.3f}), "Chai stall", {0.95f, 0.55f, 0.2f, 1.0f}},
      {at(staticRoot, "LittiCartProp", {-14.0f, 0.0f, 4.9f}), "Litti chokha", {1.0f, 0.4f, 0.25f, 1.0f}},
      {at(liveRoot, "HandPump", {30.0f, 0.0f, -5.4f}), "Hand pump", {0.7f, 0.85f, 1.0f, 1.0f}},
      {at(staticRoot, "Peepal", {43.0f, 0.0f, -11.0f}), "Peepal", {0.4f, 0.85f, 0.4f, 1.0f}},
      {{streetStart - 12.0f, 0.0f, 0.0f}, "Kirnauli ki taraf", {0.2f, 0.55f, 1.0f, 1.0f}},
  };
  for (const Spot& s : spots) {
    eng::SceneObject* o = eng::SceneObject::Create(std::string("Marker ") + s.label, liveRoot);
    o->transform().SetLocalPosition(s.at);
    auto* marker = o->AddComponent<MapMarker>();
    marker->label = s.label;
    marker->color = s.color;
  }
}

}  // namespace tavro
