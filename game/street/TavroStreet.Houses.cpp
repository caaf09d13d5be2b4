// The street's shop-houses: plastered bodies of one to four floors, a shop at
// street level on most of them (open with goods, fan and tube light, or closed
// behind a shutter) under a signboard, windows with grills and sunshades above,
// balconies with drying clothes, and roof clutter. Every draw from `rng` is
// taken in the order the street's layout depends on; arithmetic is single
// precision in the order written.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/mesh.h"
#include "engine/core/scene_object.h"
#include "engine/render/light.h"
#include "engine/render/line_renderer.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "game/ambience/Lively.h"
#include "game/kit/MeshKit.h"
#include "game/street/TavroStreet.h"

namespace tavro {

namespace {

using eng::SceneObject;
using eng::Vec3;

// An empty object `name` under `parent` at local `pos`.
SceneObject* Empty(SceneObject* parent, const std::string& name, Vec3 pos) {
  SceneObject* go = SceneObject::Create(name, parent);
  go->transform().SetLocalPosition(pos);
  return go;
}

// Case-sensitive substring test on a material's name (false for none).
bool NameHas(const std::shared_ptr<eng::Material>& m, const char* key) {
  return m && m->name.find(key) != std::string::npos;
}

// One mesh made of several boxes, each given by its min and max corner in
// the space of `origin` (the mesh is centred on `origin`'s position).
eng::MeshPtr BoxUnion(const std::string& name, Vec3 origin, const std::vector<std::pair<Vec3, Vec3>>& boxes) {
  auto mesh = std::make_shared<eng::Mesh>(name);
  for (const auto& [lo, hi] : boxes) {
    const Vec3 size = hi - lo;
    if (size.x <= 0.0f || size.y <= 0.0f || size.z <= 0.0f) continue;
    const eng::MeshPtr box = MeshKit::Box(size);
    const Vec3 shift = (lo + hi) * 0.5f - origin;
    const auto base = static_cast<uint32_t>(mesh->vertices.size());
    for (const Vec3& v : box->vertices) mesh->vertices.push_back(v + shift);
    mesh->normals.insert(mesh->normals.end(), box->normals.begin(), box->normals.end());
    // Texture coordinates in metres, continued across the parts.
    mesh->uvs.insert(mesh->uvs.end(), box->uvs.begin(), box->uvs.end());
    for (uint32_t i : box->indices) mesh->indices.push_back(base + i);
  }
  mesh->RecalculateBounds();
  return mesh;
}

// A copy of a box turned inside out: seen from outside its near faces are
// culled, so one looks into it as into a room.
eng::MeshPtr InsideOut(const eng::MeshPtr& box) {
  auto mesh = std::make_shared<eng::Mesh>(box->name + " inside");
  mesh->vertices = box->vertices;
  mesh->uvs = box->uvs;
  for (const Vec3& n : box->normals) mesh->normals.push_back(-n);
  mesh->indices = box->indices;
  for (size_t i = 0; i + 2 < mesh->indices.size(); i += 3) std::swap(mesh->indices[i + 1], mesh->indices[i + 2]);
  mesh->bounds = box->bounds;
  return mesh;
}

}  // namespace

void TavroStreet::House(float x0, float width, int32_t side) {
  const TavroMaterials& m = *mats;
  SceneObject* house = SceneObject::Create("House " + std::to_string(houses.size()), staticRoot);

  HouseFrame h;
  h.x0 = x0;
  h.width = width;
  h.side = side;
  h.fside = static_cast<float>(side);
  h.depth = R(9.0f, 13.0f);
  h.floors = Pick({1, 2, 2, 3, 3, 3, 4});
  if (Chance(0.18f)) h.wall = m.plasterRaw;
  else h.wall = Pick(m.plaster);
  if (!h.wall) h.wall = m.plasterRaw ? m.plasterRaw : m.white;  // a set without plaster colours

  h.height = static_cast<float>(h.floors) * 3.1f;
  h.cx = x0 + width / 2.0f;
  h.zf = front * h.fside;
  h.toward = -h.fside;
  h.F = [zf = h.zf, toward = h.toward](float o) { return zf + toward * o; };
  h.shopWidth = width - 1.0f;

  h.bodyCenter = Vec3(h.cx, h.height / 2.0f, (h.depth / 2.0f + front) * h.fside);
  SceneObject* body =
      MeshKit::Block(house, "Body", {width, h.height, h.depth}, h.bodyCenter, h.wall, {.collide = true});

  StreetLevel(house, body, h);
  UpperFloors(house, h);
  Roof(house, h);

  StreetHouse rec;
  rec.pos = Vec3(h.cx, 0.0f, h.zf);
  rec.top = h.height;
  rec.side = side;
  rec.x0 = x0;
  rec.width = width;
  houses.push_back(rec);
}

void TavroStreet::StreetLevel(SceneObject* house, SceneObject* body, const HouseFrame& h) {
  const TavroMaterials& m = *mats;
  const float x0 = h.x0, width = h.width, depth = h.depth, H = h.height, cx = h.cx, zf = h.zf, sw = h.shopWidth;
  const float fside = h.fside;
  const int32_t side = h.side;
  const FrontZ& F = h.F;
  const Vec3 bodyCenter = h.bodyCenter;
  if (Chance(0.78f)) {
    if (Chance(0.45f)) {
      OpenShop(house, cx, sw, F);
      // The open shop stands in a recess of the body (its room fills it), so
      // the body's ground floor is cut back there; its collider keeps the
      // full box.
      auto zs = [&](float a, float b) { return std::pair<float, float>(std::min(a, b), std::max(a, b)); };
      const auto [zb0, zb1] = zs(zf, zf + depth * fside);
      const auto [zr0, zr1] = zs(zf, F(-2.45f));
      const float xl = x0, xr = x0 + width, sl = cx - sw / 2.0f, sr = cx + sw / 2.0f;
      const float y0 = 0.3f, y1 = 2.9f;
      const float zBack0 = fside > 0.0f ? zr1 : zb0;
      const float zBack1 = fside > 0.0f ? zb1 : zr0;
      body->GetComponent<eng::MeshFilter>()->mesh =
          BoxUnion("shopfront body", bodyCenter,
                   {{{xl, 0.0f, zb0}, {xr, y0, zb1}},
                    {{xl, y1, zb0}, {xr, H, zb1}},
                    {{xl, y0, zb0}, {sl, y1, zb1}},
                    {{sr, y0, zb0}, {xr, y1, zb1}},
                    {{sl, y0, zBack0}, {sr, y1, zBack1}}});
    } else {
      MeshKit::Block(house, "Shutter", {sw, 2.6f, 0.06f}, {cx, 1.6f, F(0.03f)}, m.shutter);
    }

    const int32_t i = signIndex;
    signIndex = signIndex + 1;
    // Signs are taken in turn; an empty list leaves the board plain wood.
    const std::shared_ptr<eng::Material> sign =
        m.signs.empty() ? m.wood : m.signs[static_cast<size_t>(i) % m.signs.size()];
    MeshKit::Block(house, "SignFrame", {sw + 0.2f, 0.95f, 0.08f}, {cx, 3.45f, F(0.06f)}, m.metal);
    SceneObject* board = MeshKit::Part(house, "Signboard", Quad(), sign, {cx, 3.45f, F(0.11f)},
                                       {sw + 0.1f, 0.88f, 1.0f}, {.shadows = false});
    if (side < 0) board->transform().SetLocalRotation(eng::Euler(0.0f, 180.0f, 0.0f));
    if (NameHas(sign, "durga") || NameHas(sign, "mishra"))
      LedBorder(liveRoot, cx, 3.45f, F(0.14f), sw + 0.3f, 1.05f);
    if (Chance(0.55f)) Awning(house, cx, sw, side, F);
  } else {
    MeshKit::Block(house, "Door", {1.2f, 2.3f, 0.1f}, {x0 + 0.3f * width, 1.45f, F(0.03f)}, m.wood);
    MeshKit::Block(house, "Window", {1.4f, 1.1f, 0.05f}, {x0 + 0.7f * width, 1.7f, F(0.02f)}, m.glass,
                   {.shadows = false});
    Grill(house, x0 + 0.7f * width, 1.7f, F(0.07f), 1.5f, 1.2f);
  }
}

void TavroStreet::UpperFloors(SceneObject* house, const HouseFrame& h) {
  const TavroMaterials& m = *mats;
  const float x0 = h.x0, width = h.width, cx = h.cx;
  const int floors = h.floors;
  const FrontZ& F = h.F;
  const std::shared_ptr<eng::Material>& wall = h.wall;
  for (int k = 1; k <= floors - 1; ++k) {
    const float fy = static_cast<float>(k) * 3.1f;
    float xs[2];
    int windows = 0;
    if (width <= 6.5f) {
      xs[windows++] = x0 + 0.5f * width;
    } else {
      xs[windows++] = x0 + 0.28f * width;
      xs[windows++] = x0 + 0.72f * width;
    }
    for (int w = 0; w < windows; ++w) {
      const float x = xs[w];
      MeshKit::Block(house, "Glass", {1.3f, 1.3f, 0.06f}, {x, fy + 1.5f, F(-0.01f)}, m.glass, {.shadows = false});
      Grill(house, x, fy + 1.5f, F(0.06f), 1.3f, 1.3f);
      MeshKit::Block(house, "Chajja", {1.8f, 0.08f, 0.6f}, {x, fy + 2.35f, F(0.3f)}, m.concrete, {.collide = true});
    }
    if (Chance(0.45f)) Balcony(house, cx, fy, width, F, wall);
    MeshKit::Block(house, "FloorBand", {width + 0.05f, 0.18f, 0.12f}, {cx, fy, F(0.04f)}, m.concrete);
  }
}

void TavroStreet::Roof(SceneObject* house, const HouseFrame& h) {
  const TavroMaterials& m = *mats;
  const float x0 = h.x0, width = h.width, depth = h.depth, H = h.height, cx = h.cx, zf = h.zf;
  const float fside = h.fside, toward = h.toward;
  const FrontZ& F = h.F;
  const std::shared_ptr<eng::Material>& wall = h.wall;
  // Parapets along the front and back edges of the roof.
  MeshKit::Block(house, "Parapet", {width, 0.9f, 0.15f}, {cx, H + 0.45f, F(-0.08f)}, wall);
  MeshKit::Block(house, "Parapet", {width, 0.9f, 0.15f}, {cx, H + 0.45f, zf + (depth - 0.08f) * fside}, wall);

  // Roof water tank on its stand.
  if (Chance(0.75f)) {
    const float tx = x0 + R(1.2f, width - 1.2f);
    const float tz = zf + R(2.0f, depth - 2.0f) * fside;
    MeshKit::Block(house, "TankStand", {1.6f, 0.6f, 1.6f}, {tx, H + 0.3f, tz}, m.concrete);
    MeshKit::Cyl(house, "WaterTank", 0.6f, 1.3f, {tx, H + 0.6f, tz}, m.tank);
  }

  // Column stubs with reinforcing bars at the four roof corners (48 draws).
  if (Chance(0.55f)) {
    for (const float x : {x0 + 0.25f, x0 + width - 0.25f}) {
      for (const float z : {zf + 0.3f * fside, zf + (depth - 0.3f) * fside}) {
        MeshKit::Block(house, "ColumnStub", {0.35f, 0.5f, 0.35f}, {x, H + 0.25f, z}, m.concrete);
        for (int j = 0; j < 4; ++j) {
          const float L = static_cast<float>(rng.NextUnit());
          const float dx = (j % 2 == 0) ? -0.1f : 0.1f;
          const float dz = (j < 2) ? -0.1f : 0.1f;
          SceneObject* bar = MeshKit::Cyl(house, "Rebar", 0.012f, 0.9f + 0.5f * L, {x + dx, H + 0.5f, z + dz}, m.rebar);
          const float p = R(-6.0f, 6.0f);
          const float q = R(-6.0f, 6.0f);
          bar->transform().SetLocalRotation(eng::Euler(p, 0.0f, q));
        }
      }
    }
  }

  // A half-built wall on the roof.
  if (Chance(0.3f)) {
    const float length = R(0.4f, 0.7f) * width;
    const float h = R(1.2f, 2.4f);
    MeshKit::Block(house, "UnfinishedWall", {length, h, 0.25f},
                   {x0 + length / 2.0f + 0.2f, H + h / 2.0f, zf + depth * fside * 0.6f}, m.brick);
  }

  // A satellite dish tilted towards the street, held above the parapet by a
  // mast from the roof up into its middle.
  if (Chance(0.35f)) {
    const Vec3 at{x0 + width - 1.0f, H + 1.3f, zf + fside};
    SceneObject* dish = MeshKit::Part(house, "Dish", MeshKit::Sphere(), m.white, at, {0.8f, 0.25f, 0.8f});
    dish->transform().SetLocalRotation(eng::Euler(60.0f * toward, 0.0f, 0.0f));
    MeshKit::Cyl(house, "DishMast", 0.03f, at.y - H, {at.x, H, at.z}, m.metal);
  }
}

void TavroStreet::OpenShop(SceneObject* root, float cx, float sw, const FrontZ& F) {
  const TavroMaterials& m = *mats;
  // The shop's room, seen from inside through its open front.
  SceneObject* room =
      MeshKit::Block(root, "ShopInterior", {sw, 2.6f, 2.4f}, {cx, 1.6f, F(-1.25f)}, m.interior, {.shadows = false});
  auto* roomMesh = room->GetComponent<eng::MeshFilter>();
  roomMesh->mesh = InsideOut(roomMesh->mesh);

  // Goods on three shelves of seven (21 draws).
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 7; ++c) {
      std::shared_ptr<eng::Material> ware = Pick(m.goods);
      if (!ware) ware = m.white;  // a set without goods
      const float x = cx - sw / 2.0f + (static_cast<float>(c) + 0.7f) * sw / 7.4f;
      MeshKit::Block(root, "Goods", {sw / 8.5f, 0.32f, 0.3f}, {x, 0.9f + 0.7f * static_cast<float>(r), F(-2.2f)},
                     ware);
    }
  }
  MeshKit::Block(root, "Counter", {0.8f * sw, 0.9f, 0.5f}, {cx, 0.75f, F(-0.3f)}, m.wood, {.collide = true});

  // The ceiling fan: three blades on pivots 120 degrees apart, spinning.
  SceneObject* fan = Empty(liveRoot, "CeilingFan", {cx, 2.65f, F(-1.2f)});
  MeshKit::Cyl(fan, "Rod", 0.02f, 0.25f, {0.0f, 0.0f, 0.0f}, m.metal);
  for (int i = 0; i < 3; ++i) {
    SceneObject* blade = MeshKit::Block(fan, "Blade", {0.62f, 0.012f, 0.1f}, {0.36f, 0.0f, 0.0f}, m.white);
    SceneObject* pivot = SceneObject::Create("BladePivot", fan);
    pivot->transform().SetLocalRotation(eng::Euler(0.0f, static_cast<float>(i) * 120.0f, 0.0f));
    blade->SetParent(pivot, false);
  }
  fan->AddComponent<Spinner>()->degreesPerSecond = R(420.0f, 640.0f);
  auto* hum = Empty(fan, "FanHum", {0.0f, 0.0f, 0.0f})->AddComponent<SoundZone>();
  hum->kind = SoundZone::Kind::FanHum;
  hum->radius = 6.0f;
  hum->volume = 0.25f;

  // The tube light and the lamp it casts.
  SceneObject* tube = MeshKit::Block(liveRoot, "TubeLight", {1.2f, 0.05f, 0.05f}, {cx, 2.8f, F(-0.15f)}, m.tubeLight,
                                     {.shadows = false});
  SceneObject* lampObject = Empty(liveRoot, "TubeLamp", {cx, 2.6f, F(-0.6f)});
  auto* lamp = lampObject->AddComponent<eng::Light>();
  lamp->type = eng::LightType::Point;
  lamp->range = 6.0f;
  lamp->color = eng::Color(1.0f, 0.95f, 0.85f, 1.0f);
  lamp->intensity = 2.5f;
  lamp->shadows = false;
  auto* flicker = tube->AddComponent<TubeFlicker>();
  flicker->tube = tube->GetComponent<eng::MeshRenderer>();
  flicker->lamp = lamp;
  flicker->faulty = Chance(0.3f);

  if (Chance(0.4f)) {
    auto* radio = Empty(liveRoot, "ShopRadio", {cx, 1.4f, F(-0.5f)})->AddComponent<SoundZone>();
    radio->kind = SoundZone::Kind::Radio;
    radio->radius = 12.0f;
    radio->volume = 0.35f;
  }
}

void TavroStreet::Awning(SceneObject* root, float cx, float sw, int32_t side, const FrontZ& F) {
  const TavroMaterials& m = *mats;
  const float fside = static_cast<float>(side);
  SceneObject* pivot = Empty(liveRoot, "AwningPivot", {cx, 3.0f, F(0.05f)});
  pivot->transform().SetLocalRotation(eng::Euler(side >= 0 ? -22.0f : 22.0f, 0.0f, 0.0f));
  const std::shared_ptr<eng::Material> tarp = Chance(0.7f) ? m.tarpBlue : m.tarpOrange;
  MeshKit::Block(pivot, "Tarp", {sw, 0.02f, 1.8f}, {0.0f, 0.0f, -0.9f * fside}, tarp);
  auto* sway = pivot->AddComponent<Sway>();
  sway->amplitude = 1.5f;
  sway->speed = 0.9f;
  for (const float offset : {0.1f - sw / 2.0f, sw / 2.0f - 0.1f})
    MeshKit::Cyl(root, "AwningPole", 0.03f, 2.4f, {cx + offset, 0.0f, F(1.7f)}, m.bark);
}

void TavroStreet::Balcony(SceneObject* root, float cx, float floorY, float width, const FrontZ& F,
                          const std::shared_ptr<eng::Material>& wall) {
  const TavroMaterials& m = *mats;
  MeshKit::Block(root, "BalconySlab", {0.7f * width, 0.15f, 1.1f}, {cx, floorY, F(0.55f)}, m.concrete);
  const std::shared_ptr<eng::Material> rail = Chance(0.5f) ? m.metal : wall;
  MeshKit::Block(root, "BalconyRail", {0.7f * width, 0.9f, 0.06f}, {cx, floorY + 0.5f, F(1.08f)}, rail);

  if (Chance(0.6f)) {
    const Vec3 a(cx - 0.32f * width, floorY + 2.2f, F(0.9f));
    const Vec3 b(cx + 0.32f * width, floorY + 2.2f, F(0.9f));
    Wire(a, b, 0.12f, 0.01f);
    for (int i = 0; i < 4; ++i) {
      const float t = 0.15f + 0.23f * static_cast<float>(i);
      SceneObject* pivot = Empty(liveRoot, "ClothPivot", a + (b - a) * t - Vec3(0.0f, 0.08f, 0.0f));
      const float h = R(0.5f, 0.9f);
      std::shared_ptr<eng::Material> cloth = Pick(m.goods);
      if (!cloth) cloth = m.white;
      MeshKit::Block(pivot, "Cloth", {0.5f, h, 0.01f}, {0.0f, -h / 2.0f, 0.0f}, cloth);
      pivot->AddComponent<Sway>()->amplitude = R(6.0f, 12.0f);
    }
  }
}

void TavroStreet::Grill(SceneObject* root, float x, float y, float z, float w, float h) {
  const TavroMaterials& m = *mats;
  for (int i = -2; i <= 2; ++i)
    MeshKit::Block(root, "GrillBar", {0.03f, h, 0.03f}, {x + static_cast<float>(i) * w / 5.0f, y, z}, m.metal,
                   {.shadows = false});
  MeshKit::Block(root, "GrillBar", {w, 0.03f, 0.03f}, {x, y, z}, m.metal, {.shadows = false});
}

void TavroStreet::LedBorder(SceneObject* parent, float cx, float cy, float z, float w, float h) {
  const TavroMaterials& m = *mats;
  std::vector<eng::Ref<eng::Renderer>> segments;
  segments.reserve(44);
  auto led = [&](float x, float y) {
    SceneObject* go = MeshKit::Block(parent, "Led", {0.05f, 0.05f, 0.05f}, {x, y, z}, m.led, {.shadows = false});
    segments.emplace_back(go->GetComponent<eng::MeshRenderer>());
  };
  // Bottom and top rows of 19, then three on each side.
  for (int i = 0; i <= 18; ++i)
    for (const float s : {-1.0f, 1.0f}) led(cx - w / 2.0f + static_cast<float>(i) * w / 18.0f, cy + s * h / 2.0f);
  for (int i = 1; i <= 3; ++i)
    for (const float s : {-1.0f, 1.0f}) led(cx + s * w / 2.0f, cy - h / 2.0f + static_cast<float>(i) * h / 4.0f);
  auto* chase = SceneObject::Create("LedChase", parent)->AddComponent<LedChase>();
  chase->segments = std::move(segments);
}

}  // namespace tavro
