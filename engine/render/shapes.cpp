/*
 * Builds the basic meshes in code and hands out one shared instance of each. The makers append
 * vertices first and then triangles through AddTri, which settles the winding from a direction
 * vector, so the order in which they pass corners does not decide the facing. The public getters
 * keep their mesh in a function-local static built on the first call, and Coarse compares pointers
 * with those same statics.
 */
#include "engine/render/shapes.h"

#include <utility>

namespace eng {
namespace {

// Appends triangle (a, b, c), ordered so that it is front facing (clockwise
// seen from the side `n` points to, i.e. cross(b - a, c - a) along n).
void AddTri(Mesh& m, uint32_t a, uint32_t b, uint32_t c, Vec3 n) {
  // The three vertices must already be in the mesh. Only the sign of the dot product counts, so n
  // need not be unit length: edges along +x and +y give +z, and an n of -z swaps b and c.
  Vec3 g = glm::cross(m.vertices[b] - m.vertices[a], m.vertices[c] - m.vertices[a]);
  if (glm::dot(g, n) < 0.0f) std::swap(b, c);
  m.indices.insert(m.indices.end(), {a, b, c});
}

uint32_t AddVertex(Mesh& m, Vec3 p, Vec3 n, Vec2 uv) {
  m.vertices.push_back(p);
  m.normals.push_back(n);
  m.uvs.push_back(uv);
  return static_cast<uint32_t>(m.vertices.size() - 1);
}

// Side and caps share no vertices, because their normals differ at the rim. With 24 segments that
// is 50 side vertices and 26 for each cap, 102 in all.
MeshPtr MakeCylinder(int seg) {
  auto m = std::make_shared<Mesh>("Cylinder");
  // Side: a seam column is duplicated so u runs 0..1 around.
  for (int i = 0; i <= seg; ++i) {
    float a = 2.0f * kPi * static_cast<float>(i) / seg;
    Vec3 n(fm::Sin(a), 0.0f, fm::Cos(a));
    float u = static_cast<float>(i) / seg;
    AddVertex(*m, Vec3(n.x * 0.5f, -1.0f, n.z * 0.5f), n, Vec2(u, 0.0f));
    AddVertex(*m, Vec3(n.x * 0.5f, 1.0f, n.z * 0.5f), n, Vec2(u, 1.0f));
  }
  for (int i = 0; i < seg; ++i) {
    // Each column holds its bottom vertex, then its top one: i = 3 gives b0 = 6, t0 = 7, b1 = 8,
    // t1 = 9. The extra seam column lets the last segment go without wrapping.
    uint32_t b0 = 2 * i, t0 = b0 + 1, b1 = b0 + 2, t1 = b0 + 3;
    Vec3 n = m->normals[b0] + m->normals[b1];
    AddTri(*m, b0, t0, t1, n);
    AddTri(*m, b0, t1, b1, n);
  }
  // Caps.
  for (int cap = 0; cap < 2; ++cap) {
    float y = cap == 0 ? 1.0f : -1.0f;
    Vec3 n(0.0f, y, 0.0f);
    uint32_t centre = AddVertex(*m, Vec3(0.0f, y, 0.0f), n, Vec2(0.5f, 0.5f));
    uint32_t first = static_cast<uint32_t>(m->vertices.size());
    for (int i = 0; i <= seg; ++i) {
      float a = 2.0f * kPi * static_cast<float>(i) / seg;
      float s = fm::Sin(a), c = fm::Cos(a);
      // Maps the disc onto the circle inscribed in the texture: angle 0 lands on uv (0.5, 1).
      AddVertex(*m, Vec3(s * 0.5f, y, c * 0.5f), n, Vec2(0.5f + s * 0.5f, 0.5f + c * 0.5f));
    }
    for (int i = 0; i < seg; ++i) AddTri(*m, centre, first + i, first + i + 1, n);
  }
  m->RecalculateBounds();
  return m;
}

MeshPtr MakeSphere(int seg, int rings) {
  auto m = std::make_shared<Mesh>("Sphere");
  for (int r = 0; r <= rings; ++r) {
    float v = static_cast<float>(r) / rings;
    float phi = kPi * v;  // 0 at the bottom pole
    float y = -fm::Cos(phi), ring = fm::Sin(phi);
    for (int i = 0; i <= seg; ++i) {
      float u = static_cast<float>(i) / seg;
      float a = 2.0f * kPi * u;
      // On a unit sphere the position is also the normal, so halving it gives the vertex at radius
      // 0.5.
      Vec3 n(fm::Sin(a) * ring, y, fm::Cos(a) * ring);
      AddVertex(*m, n * 0.5f, n, Vec2(u, v));
    }
  }
  for (int r = 0; r < rings; ++r)
    for (int i = 0; i < seg; ++i) {
      // Rows are seg + 1 vertices long, seam included: with 32 segments, r = 1 and i = 0 give a =
      // 33, b = 34, c = 66, d = 67.
      uint32_t a = r * (seg + 1) + i, b = a + 1, c = a + seg + 1, d = c + 1;
      // The sphere is centred on the origin, so the sum of the corners points outwards.
      Vec3 n = m->vertices[a] + m->vertices[b] + m->vertices[c] + m->vertices[d];
      if (r != 0) AddTri(*m, a, c, d, n);
      if (r != rings - 1) AddTri(*m, a, d, b, n);
    }
  m->RecalculateBounds();
  return m;
}

MeshPtr MakeQuad() {
  auto m = std::make_shared<Mesh>("Quad");
  Vec3 n(0.0f, 0.0f, -1.0f);
  AddVertex(*m, Vec3(-0.5f, -0.5f, 0.0f), n, Vec2(0.0f, 0.0f));
  AddVertex(*m, Vec3(0.5f, -0.5f, 0.0f), n, Vec2(1.0f, 0.0f));
  AddVertex(*m, Vec3(-0.5f, 0.5f, 0.0f), n, Vec2(0.0f, 1.0f));
  AddVertex(*m, Vec3(0.5f, 0.5f, 0.0f), n, Vec2(1.0f, 1.0f));
  AddTri(*m, 0, 3, 1, n);
  AddTri(*m, 0, 2, 3, n);
  m->RecalculateBounds();
  return m;
}

MeshPtr MakeCube() {
  auto m = std::make_shared<Mesh>("Cube");
  const Vec3 axes[6][3] = {
      {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
      {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
  };
  // Each face is {normal, u direction, v direction} with four vertices of its own, 24 in all, so
  // normals stay flat and uvs run 0..1 on each face.
  for (const auto& f : axes) {
    Vec3 n = f[0], u = f[1], w = f[2];
    uint32_t s = static_cast<uint32_t>(m->vertices.size());
    AddVertex(*m, (n - u - w) * 0.5f, n, Vec2(0, 0));
    AddVertex(*m, (n + u - w) * 0.5f, n, Vec2(1, 0));
    AddVertex(*m, (n + u + w) * 0.5f, n, Vec2(1, 1));
    AddVertex(*m, (n - u + w) * 0.5f, n, Vec2(0, 1));
    AddTri(*m, s, s + 2, s + 1, n);
    AddTri(*m, s, s + 3, s + 2, n);
  }
  m->RecalculateBounds();
  return m;
}

}  // namespace

MeshPtr Shapes::Cylinder() { static MeshPtr m = MakeCylinder(24); return m; }
MeshPtr Shapes::Sphere() { static MeshPtr m = MakeSphere(32, 16); return m; }

// Matches by identity, so a copy of the sphere gets null, as does a null argument.
MeshPtr Shapes::Coarse(const Mesh* mesh) {
  static MeshPtr sphere = MakeSphere(12, 6), cylinder = MakeCylinder(12);
  if (mesh == Sphere().get()) return sphere;
  if (mesh == Cylinder().get()) return cylinder;
  return nullptr;
}
MeshPtr Shapes::Quad() { static MeshPtr m = MakeQuad(); return m; }
MeshPtr Shapes::Cube() { static MeshPtr m = MakeCube(); return m; }

}  // namespace eng
