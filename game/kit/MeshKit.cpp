/*
 * Builds scene parts from a small stock of shared meshes. Block, Strut and Cyl work out a mesh, a
 * position and a scale, and Part turns these into an object with a filter and a renderer. Boxes
 * are made at real size and kept in a map by rounded size, while the round shapes are one unit
 * mesh each, stretched by the object's scale. As the same mesh is handed out again and again,
 * changing one in place would show on all parts that use it.
 */
#include "game/kit/MeshKit.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

#include "engine/core/scene_object.h"
#include "engine/physics/collider.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/shapes.h"

namespace tavro {

namespace {

// Exact-equality key of a rounded box size.
struct SizeKey {
  float x, y, z;
  bool operator<(const SizeKey& o) const { return std::tie(x, y, z) < std::tie(o.x, o.y, o.z); }
};

std::map<SizeKey, eng::MeshPtr>& BoxCache() {
  static std::map<SizeKey, eng::MeshPtr> cache;
  return cache;
}

eng::MeshPtr& CylinderCache() {
  static eng::MeshPtr mesh;
  return mesh;
}

eng::MeshPtr& SphereCache() {
  static eng::MeshPtr mesh;
  return mesh;
}

// One centimetre step: size × 100 in float, nearest integer with halves to
// even (the default rounding mode), back to metres.
float RoundCm(float v) {
  // 1.234 becomes 123.4, then 123, then 1.23; the half in 0.125 goes to the even 12, giving 0.12.
  float scaled = v * 100.0f;
  float whole = std::nearbyint(scaled);
  return whole / 100.0f;
}

eng::MeshPtr MakeBox(eng::Vec3 size) {
  using eng::Vec2;
  using eng::Vec3;
  struct Face {
    // n is the outward normal, u and w the directions in which the two texture coordinates grow,
    // su and sw the face's size along them. Each row keeps w × u = n, which the index order below
    // relies on.
    Vec3 n, u, w;
    float su, sw;
  };
  const Face faces[6] = {
      {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}, size.x, size.y},
      {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}, size.x, size.y},
      {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}, size.z, size.y},
      {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}, size.z, size.y},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, size.x, size.z},
      {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}, size.x, size.z},
  };
  const Vec3 h = size / 2.0f;

  char name[96];
  std::snprintf(name, sizeof name, "box (%.2f, %.2f, %.2f)", size.x, size.y, size.z);
  auto mesh = std::make_shared<eng::Mesh>(name);
  mesh->vertices.reserve(24);
  mesh->normals.reserve(24);
  mesh->uvs.reserve(24);
  mesh->indices.reserve(36);
  for (const Face& f : faces) {
    const auto s = static_cast<uint32_t>(mesh->vertices.size());
    // Signs times the half size: for size (2, 1, 4) the first face starts at (1, -1, 1) * (1, 0.5,
    // 2) = (1, -0.5, 2).
    mesh->vertices.push_back((f.n - f.u - f.w) * h);
    mesh->vertices.push_back((f.n + f.u - f.w) * h);
    mesh->vertices.push_back((f.n + f.u + f.w) * h);
    mesh->vertices.push_back((f.n - f.u + f.w) * h);
    for (int i = 0; i < 4; ++i) mesh->normals.push_back(f.n);
    mesh->uvs.push_back(Vec2(0.0f, 0.0f));
    mesh->uvs.push_back(Vec2(f.su, 0.0f));
    mesh->uvs.push_back(Vec2(f.su, f.sw));
    mesh->uvs.push_back(Vec2(0.0f, f.sw));
    // Both triangles run counter-clockwise seen from outside in right-handed axes; swapping two
    // indices would turn a triangle inside out.
    for (uint32_t i : {s, s + 2, s + 1, s, s + 3, s + 2}) mesh->indices.push_back(i);
  }
  mesh->subMeshes.push_back({0, static_cast<uint32_t>(mesh->indices.size())});
  mesh->RecalculateBounds();
  return mesh;
}

}  // namespace

eng::Vec3 MeshKit::RoundSize(eng::Vec3 size) { return {RoundCm(size.x), RoundCm(size.y), RoundCm(size.z)}; }

eng::MeshPtr MeshKit::Box(eng::Vec3 size) {
  const eng::Vec3 r = RoundSize(size);
  auto& cache = BoxCache();
  // Keyed by the rounded size, so 1.231 and 1.234 share the 1.23 mesh.
  const SizeKey key{r.x, r.y, r.z};
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  eng::MeshPtr mesh = MakeBox(r);
  cache.emplace(key, mesh);
  return mesh;
}

eng::MeshPtr MeshKit::Cylinder() {
  eng::MeshPtr& m = CylinderCache();
  if (!m) m = eng::Shapes::Cylinder();
  return m;
}

eng::MeshPtr MeshKit::Sphere() {
  eng::MeshPtr& m = SphereCache();
  if (!m) m = eng::Shapes::Sphere();
  return m;
}

size_t MeshKit::BoxCount() { return BoxCache().size(); }

eng::SceneObject* MeshKit::Part(eng::SceneObject* parent, const std::string& name, const eng::MeshPtr& mesh,
                                const MaterialPtr& mat, eng::Vec3 pos, eng::Vec3 scale, Settings settings) {
  eng::SceneObject* go = eng::SceneObject::Create(name, parent);
  go->transform().SetLocalPosition(pos);
  go->transform().SetLocalScale(scale);
  go->AddComponent<eng::MeshFilter>(mesh);
  auto* renderer = go->AddComponent<eng::MeshRenderer>(mat);
  renderer->shadowCasting = settings.shadows;
  if (settings.collide) go->AddComponent<eng::BoxCollider>();
  return go;
}

eng::SceneObject* MeshKit::Block(eng::SceneObject* parent, const std::string& name, eng::Vec3 size, eng::Vec3 center,
                                 const MaterialPtr& mat, Settings settings) {
  return Part(parent, name, Box(size), mat, center, eng::Vec3(1.0f), settings);
}

eng::SceneObject* MeshKit::Strut(eng::SceneObject* parent, const std::string& name, eng::Vec3 a, eng::Vec3 b,
                                 float r, const MaterialPtr& mat) {
  const eng::Vec3 d = b - a;
  const float len = eng::Length(d);
  // The unit cylinder is 2 tall and 1 wide, hence half the length and twice the radius: from (0,
  // 0, 0) to (0, 3, 4) the length is 5, the y scale 2.5 and the middle (0, 1.5, 2).
  eng::SceneObject* go = Part(parent, name, Cylinder(), mat, (a + b) / 2.0f, eng::Vec3(2.0f * r, len / 2.0f, 2.0f * r));
  go->transform().SetLocalRotation(eng::FromToRotation(eng::Vec3(0.0f, 1.0f, 0.0f), d));
  return go;
}

eng::SceneObject* MeshKit::Cyl(eng::SceneObject* parent, const std::string& name, float r, float h, eng::Vec3 basePos,
                               const MaterialPtr& mat, Settings settings) {
  // Passes on the shadow setting alone, or Part would add a box collider beside the capsule.
  eng::SceneObject* go = Part(parent, name, Cylinder(), mat, basePos + eng::Vec3(0.0f, h / 2.0f, 0.0f),
                              eng::Vec3(2.0f * r, h / 2.0f, 2.0f * r), {.shadows = settings.shadows});
  if (settings.collide) {
    // Fitted to the unit cylinder; the object's scale makes it r wide and h tall.
    auto* capsule = go->AddComponent<eng::CapsuleCollider>();
    capsule->SetCenter(eng::Vec3(0.0f));
    // With r = 0.2 and h = 1 the scale is (0.4, 0.5, 0.4), so radius 0.5 becomes 0.2 and height 2
    // becomes 1.
    capsule->SetRadius(0.5f);
    capsule->SetHeight(2.0f);
    capsule->SetDirection(1);
  }
  return go;
}

}  // namespace tavro
