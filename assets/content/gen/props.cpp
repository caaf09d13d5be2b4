/*
 * Models small props from boxes, lathed profiles, rods, blobs and blades, and writes a finished
 * mesh as a binary glTF file. A prop function makes a Builder, registers materials, adds parts
 * under the indices it got back, and returns Finish, which centres the result. Parts append to one
 * shared vertex list while triangles are kept per material, so each material in use becomes one
 * primitive. Winding follows the engine's left-handed rule until WriteGlb mirrors x.
 */
#include "props.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

// The library's own code is compiled in gltf_library.cpp, with these settings.
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

#include "image.h"

namespace content {
namespace {

using glm::vec2;
using glm::vec3;
using glm::vec4;
constexpr float kPi = 3.14159265358979f;

// Builds a PropMesh part by part. Triangles are given clockwise seen from
// outside (the engine's convention).
class Builder {
public:
  explicit Builder(std::string name) { m_.name = std::move(name); }

  int Material(const std::string& name, const std::string& hex, float alpha = 1.0f, float metallic = 0.0f,
               float roughness = 0.8f, bool doubleSided = false) {
    // The two lists grow together, so the returned index is valid in both. The colour stays in
    // sRGB until WriteGlb converts it.
    m_.materials.push_back({name, vec4(Hex(hex), alpha), metallic, roughness, doubleSided});
    m_.triangles.emplace_back();
    return int(m_.materials.size()) - 1;
  }

  uint32_t Vertex(vec3 p, vec3 n) {
    // Positions are stored already transformed, so the methods that read them back for winding
    // tests must bring their directions into the same space.
    m_.positions.push_back(xf_ * vec4(p, 1));
    m_.normals.push_back(glm::normalize(glm::mat3(xf_) * n));
    return uint32_t(m_.positions.size() - 1);
  }
  void Tri(int mat, uint32_t a, uint32_t b, uint32_t c) {
    auto& t = m_.triangles[mat];
    t.push_back(a); t.push_back(b); t.push_back(c);
  }

  // A box centred at c with size s; faces clockwise seen from outside.
  void Box(int mat, vec3 c, vec3 s) {
    vec3 h = s * 0.5f;
    const vec3 n[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // Each face gets four vertices of its own, 24 per box, so neighbouring faces keep separate
    // normals and the edges stay sharp.
    for (const vec3& nn : n) {
      // Two in-face axes u, w with u x w = -n in the plain cross product, which
      // makes (0, u, u+w, w) clockwise seen from outside in a left-handed frame.
      vec3 u = std::fabs(nn.y) > 0.5f ? vec3(1, 0, 0) : vec3(0, 1, 0);
      vec3 w = glm::cross(nn, u);
      vec3 o = c + nn * h;
      vec3 hu = u * glm::dot(glm::abs(u), h), hw = w * glm::dot(glm::abs(w), h);
      uint32_t a = Vertex(o - hu - hw, nn), b = Vertex(o + hu - hw, nn), d = Vertex(o + hu + hw, nn),
               e = Vertex(o - hu + hw, nn);
      Quad(mat, a, b, d, e, nn);
    }
  }

  // A quad (a b c d in order around it); flips it if needed so its front faces `n`.
  void Quad(int mat, uint32_t a, uint32_t b, uint32_t c, uint32_t d, vec3 n) {
    vec3 pa = m_.positions[a], pb = m_.positions[b], pc = m_.positions[c];
    // Clockwise seen from the side n points to, in a left-handed frame, means the
    // plain cross product of (b - a) and (c - a) points along n.
    vec3 nn = glm::mat3(xf_) * n;
    // Only the first triangle is tested, so the corners should lie in or near one plane. If a and
    // b coincide, as where a lathe profile starts at radius 0, the product is zero and the given
    // order stands.
    if (glm::dot(glm::cross(pb - pa, pc - pa), nn) >= 0) {
      Tri(mat, a, b, c); Tri(mat, a, c, d);
    } else {
      Tri(mat, a, c, b); Tri(mat, a, d, c);
    }
  }

  // A surface of revolution about +y through `profile` (radius, height) points,
  // bottom to top, with smooth normals; `outward` false makes the inside face.
  void Lathe(int mat, const std::vector<vec2>& profile, int segs, bool outward = true, vec3 at = vec3(0)) {
    size_t rows = profile.size();
    uint32_t first = uint32_t(m_.positions.size());
    for (size_t i = 0; i < rows; ++i) {
      vec2 p = profile[i];
      vec2 prev = profile[i ? i - 1 : i], next = profile[i + 1 < rows ? i + 1 : i];
      // The tangent runs from the previous to the next profile point, one-sided at the ends, which
      // smooths the normals across corners. The tiny x keeps normalize from dividing by zero when
      // those points coincide. A wall going straight up has tangent (0, 1) and so gets the normal
      // (1, 0).
      vec2 t = glm::normalize(next - prev + vec2(1e-6f, 0));
      vec2 n2(t.y, -t.x);  // outward in the (r, y) plane for a bottom-to-top profile
      if (!outward) n2 = -n2;
      // The seam is stored twice, at s = 0 and s = segs, so a row holds segs + 1 vertices; the
      // index arithmetic below relies on that.
      for (int s = 0; s <= segs; ++s) {
        float a = 2 * kPi * s / segs;
        vec3 dir(std::sin(a), 0, std::cos(a));
        Vertex(at + dir * p.x + vec3(0, p.y, 0), dir * n2.x + vec3(0, n2.y, 0));
      }
    }
    for (size_t i = 0; i + 1 < rows; ++i)
      for (int s = 0; s < segs; ++s) {
        uint32_t a = first + uint32_t(i * (segs + 1) + s), b = a + 1, c = a + segs + 1, d = c + 1;
        vec3 mid = (m_.positions[a] + m_.positions[d]) * 0.5f;
        vec3 n = m_.normals[a] + m_.normals[d];
        (void)mid;
        // The stored normals are already transformed and Quad transforms its argument again, so
        // the inverse cancels one of the two. The matrix must therefore be invertible.
        Quad(mat, a, b, d, c, glm::inverse(glm::mat3(xf_)) * n);
      }
  }

  // A flat disc at height y facing up (or down).
  void Disc(int mat, float r, float y, int segs, bool up, vec3 at = vec3(0)) {
    vec3 n(0, up ? 1 : -1, 0);
    uint32_t c = Vertex(at + vec3(0, y, 0), n);
    uint32_t first = uint32_t(m_.positions.size());
    for (int s = 0; s <= segs; ++s) {
      float a = 2 * kPi * s / segs;
      Vertex(at + vec3(std::sin(a) * r, y, std::cos(a) * r), n);
    }
    for (int s = 0; s < segs; ++s) {
      uint32_t a = first + s, b = a + 1;
      vec3 pc = m_.positions[c], pa = m_.positions[a], pb = m_.positions[b];
      // The same test as in Quad, so one loop serves both the upward and the downward disc.
      if (glm::dot(glm::cross(pa - pc, pb - pc), glm::mat3(xf_) * n) >= 0) Tri(mat, c, a, b);
      else Tri(mat, c, b, a);
    }
  }

  // A closed cylinder of radius r from point a to point b.
  void Rod(int mat, vec3 a, vec3 b, float r, int segs = 8) {
    glm::mat4 saved = xf_;
    vec3 d = b - a;
    float len = glm::length(d);
    vec3 y = d / len;
    // The cross product with up fades to zero as a rod nears vertical, so rods within about 26
    // degrees of it take the x axis instead. a and b must differ, because the length has already
    // been divided by.
    vec3 x = std::fabs(y.y) < 0.9f ? glm::normalize(glm::cross(vec3(0, 1, 0), y)) : vec3(1, 0, 0);
    vec3 z = glm::cross(x, y);
    glm::mat4 basis(vec4(x, 0), vec4(y, 0), vec4(z, 0), vec4(a, 1));
    // Local y now runs along the rod with its origin at a, so Lathe and Disc can build it as if it
    // stood upright from 0 to len. Multiplying by saved keeps an outer transform in force.
    xf_ = saved * basis;
    Lathe(mat, {{r, 0}, {r, len}}, segs);
    Disc(mat, r, len, segs, true);
    Disc(mat, r, 0, segs, false);
    xf_ = saved;
  }

  // A lumpy ball: a subdivided octahedron pushed in and out by noise.
  void Blob(int mat, vec3 c, vec3 radii, uint32_t seed, int subdiv = 3) {
    std::vector<vec3> v = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    std::vector<glm::uvec3> f = {{2, 4, 0}, {2, 0, 5}, {2, 5, 1}, {2, 1, 4}, {3, 0, 4}, {3, 5, 0}, {3, 1, 5}, {3, 4, 1}};
    for (int s = 0; s < subdiv; ++s) {
      std::vector<glm::uvec3> nf;
      // Edges are keyed with the smaller index first, so the two triangles sharing an edge get the
      // same midpoint vertex and displacing it opens no crack.
      std::map<std::pair<uint32_t, uint32_t>, uint32_t> mids;
      auto mid = [&](uint32_t a, uint32_t b) {
        auto key = std::minmax(a, b);
        auto it = mids.find(key);
        if (it != mids.end()) return it->second;
        v.push_back(glm::normalize(v[a] + v[b]));
        return mids[key] = uint32_t(v.size() - 1);
      };
      // Each round splits a triangle into four: 8 faces become 32, then 128, then 512 at the
      // default subdiv.
      for (auto t : f) {
        uint32_t ab = mid(t.x, t.y), bc = mid(t.y, t.z), ca = mid(t.z, t.x);
        nf.push_back({t.x, ab, ca}); nf.push_back({ab, t.y, bc}); nf.push_back({ca, bc, t.z}); nf.push_back({ab, bc, ca});
      }
      f = nf;
    }
    uint32_t first = uint32_t(m_.positions.size());
    for (vec3 p : v) {
      // Adding y to the lookup keeps points directly above each other from getting the same bump.
      // The noise lies between 0 and 1, so k scales the radius by 0.8 to 1.2.
      float n = ValueNoise(p.x * 0.5f + 0.5f, p.z * 0.5f + 0.5f + p.y * 0.3f, 4, 4, seed);
      float k = 0.8f + 0.4f * n;
      Vertex(c + p * radii * k, glm::normalize(p / radii));
    }
    for (auto t : f) {
      uint32_t a = first + t.x, b = first + t.y, cc = first + t.z;
      vec3 pa = m_.positions[a], pb = m_.positions[b], pc = m_.positions[cc];
      // Points are moved only along rays from the centre, so the direction from the centre to a
      // face's middle serves as its outward side.
      vec3 out = (pa + pb + pc) / 3.0f - vec3(xf_ * vec4(c, 1));
      if (glm::dot(glm::cross(pb - pa, pc - pa), out) >= 0) Tri(mat, a, b, cc);
      else Tri(mat, a, cc, b);
    }
  }

  // A thin double-sided blade from `base` leaning along `lean`, tapering to a point.
  void Blade(int mat, vec3 base, vec3 lean, float height, float width) {
    // The small x keeps the cross product from vanishing for a blade with no lean.
    vec3 side = glm::normalize(glm::cross(vec3(0, 1, 0), lean + vec3(1e-4f, 0, 0))) * (width * 0.5f);
    vec3 n = glm::normalize(glm::cross(side, vec3(0, 1, 0)));
    // The sideways offset grows faster than the height, which bends the blade. With height 0.4 and
    // a lean of length 0.5, the middle is 0.22 up and 0.05 out, the tip 0.4 up and 0.16 out.
    vec3 mid = base + vec3(0, height * 0.55f, 0) + lean * (height * 0.25f);
    vec3 tip = base + vec3(0, height, 0) + lean * height * 0.8f;
    uint32_t a = Vertex(base - side, n), b = Vertex(base + side, n), c = Vertex(mid + side * 0.6f, n),
             d = Vertex(mid - side * 0.6f, n), e = Vertex(tip, n);
    Quad(mat, a, b, c, d, glm::inverse(glm::mat3(xf_)) * n);
    Tri(mat, d, c, e);
    Tri(mat, d, e, c);  // the blade is seen from both sides
    // Quad has wound the lower part to face n, so these two are its back; they reuse its vertices
    // and normals.
    Tri(mat, a, d, c); Tri(mat, a, c, b);
  }

  void SetTransform(const glm::mat4& m) { xf_ = m; }
  void ResetTransform() { xf_ = glm::mat4(1); }

  // Moves the mesh so its base rests on y = 0 and it is centred in x and z.
  PropMesh Finish() {
    vec3 lo(1e9f), hi(-1e9f);
    for (vec3 p : m_.positions) { lo = glm::min(lo, p); hi = glm::max(hi, p); }
    vec3 shift(-(lo.x + hi.x) * 0.5f, -lo.y, -(lo.z + hi.z) * 0.5f);
    // Shifts only what is stored so far, so this has to be the last step of a prop.
    for (vec3& p : m_.positions) p += shift;
    return m_;
  }

private:
  PropMesh m_;
  // Applied to vertices as they are added; changing it leaves earlier parts where they are.
  glm::mat4 xf_{1.0f};
};

PropMesh MonoblocChair() {
  Builder b("monobloc_chair");
  int white = b.Material("plastic_chair_white", "#e9e7df", 1, 0, 0.45f);
  // Seat: a slab slightly dished, 0.45 m up; the sitter faces +z, the back is at -z.
  b.Box(white, {0, 0.435f, 0.0f}, {0.46f, 0.04f, 0.44f});
  b.Box(white, {0, 0.405f, 0.2f}, {0.46f, 0.05f, 0.04f});  // rolled front lip
  // Splayed legs.
  for (float sx : {-1.0f, 1.0f})
    for (float sz : {-1.0f, 1.0f}) b.Rod(white, {sx * 0.25f, 0.0f, sz * 0.25f}, {sx * 0.2f, 0.42f, sz * 0.19f}, 0.022f, 8);
  // Armrests along each side, front leg to back.
  for (float sx : {-1.0f, 1.0f}) {
    b.Box(white, {sx * 0.245f, 0.625f, 0.0f}, {0.05f, 0.025f, 0.44f});
    b.Rod(white, {sx * 0.24f, 0.44f, 0.19f}, {sx * 0.245f, 0.62f, 0.2f}, 0.018f, 6);
  }
  // Backrest: uprights and a curved panel with the slots of a monobloc.
  for (float sx : {-1.0f, 1.0f}) b.Rod(white, {sx * 0.21f, 0.44f, -0.2f}, {sx * 0.2f, 0.885f, -0.265f}, 0.02f, 8);
  // Seven slats 0.045 wide at a pitch of 0.06 leave slots of 0.015. The cosine sets the middle
  // slat 0.02 back but the outer ones, at x = -0.18 and 0.18, only about 0.003, which curves the
  // panel.
  for (int i = 0; i < 7; ++i) {
    float x = -0.18f + 0.06f * i;
    float bend = -0.02f * std::cos((x / 0.2f) * kPi * 0.5f);
    b.Box(white, {x, 0.78f, -0.245f + bend}, {0.045f, 0.26f, 0.025f});
  }
  b.Box(white, {0, 0.89f, -0.265f}, {0.44f, 0.04f, 0.03f});  // top rail
  return b.Finish();
}

PropMesh Bench() {
  Builder b("bench");
  int wood = b.Material("bench_wood", "#8a6a4a");
  int iron = b.Material("bench_iron", "#3b3f3a", 1, 0.6f, 0.5f);
  // The planks leave a 2 cm gap between z = -0.04 and -0.02, and their undersides at 0.42 meet the
  // tops of the legs.
  b.Box(wood, {0, 0.44f, 0.06f}, {1.5f, 0.04f, 0.16f});
  b.Box(wood, {0, 0.44f, -0.12f}, {1.5f, 0.04f, 0.16f});
  for (float x : {-0.62f, 0.62f}) {
    b.Box(iron, {x, 0.21f, 0.12f}, {0.05f, 0.42f, 0.05f});
    b.Box(iron, {x, 0.21f, -0.18f}, {0.05f, 0.42f, 0.05f});
    b.Box(iron, {x, 0.12f, -0.03f}, {0.04f, 0.04f, 0.3f});
  }
  return b.Finish();
}

PropMesh LpgTank() {
  Builder b("lpg_cylinder");
  int red = b.Material("lpg_red_paint", "#b3261e", 1, 0.2f, 0.5f);
  int steel = b.Material("lpg_valve_brass", "#a88a48", 1, 0.8f, 0.35f);
  b.Lathe(red, {{0.13f, 0}, {0.14f, 0.02f}, {0.14f, 0.06f}, {0.155f, 0.08f}, {0.16f, 0.45f}, {0.15f, 0.52f},
                {0.1f, 0.57f}, {0.05f, 0.59f}, {0.0f, 0.595f}}, 20);
  // The profile starts at radius 0.13 instead of 0, so the foot needs a cap; the top closes itself
  // on the axis.
  b.Disc(red, 0.13f, 0.0f, 20, false);
  b.Lathe(red, {{0.09f, 0.59f}, {0.09f, 0.66f}, {0.08f, 0.67f}}, 16);  // the collar guard
  b.Lathe(red, {{0.075f, 0.67f}, {0.075f, 0.595f}}, 16, false);
  b.Rod(steel, {0, 0.59f, 0}, {0, 0.65f, 0}, 0.025f, 10);
  return b.Finish();
}

PropMesh EnamelPot() {
  Builder b("enamel_pot");
  int enamel = b.Material("enamel_pot_white", "#e4e0d2", 1, 0.1f, 0.3f);
  int rim = b.Material("enamel_pot_blue_rim", "#2d4f8a", 1, 0.1f, 0.3f);
  int inside = b.Material("enamel_pot_chai", "#a0703f", 1, 0, 0.2f);
  b.Lathe(enamel, {{0.0f, 0.0f}, {0.09f, 0.005f}, {0.11f, 0.02f}, {0.12f, 0.05f}, {0.12f, 0.13f}}, 20);
  b.Lathe(rim, {{0.12f, 0.13f}, {0.128f, 0.14f}, {0.12f, 0.145f}}, 20);
  b.Lathe(enamel, {{0.11f, 0.145f}, {0.11f, 0.03f}}, 20, false);
  b.Disc(inside, 0.11f, 0.1f, 20, true);  // chai inside
  // The handle counts in Finish's bounds: x runs from -0.128 to about 0.3, so the pot's own axis
  // ends up some 0.09 to the -x side of the origin.
  b.Rod(rim, {0.12f, 0.12f, 0}, {0.3f, 0.15f, 0}, 0.012f, 6);  // handle
  return b.Finish();
}

PropMesh BrassPot() {
  Builder b("brass_pot");
  int brass = b.Material("brass_lota", "#c39a45", 1, 0.9f, 0.3f);
  // Starting on the axis lets the profile form the floor, so no Disc is needed.
  b.Lathe(brass, {{0.0f, 0.0f}, {0.05f, 0.0f}, {0.07f, 0.01f}, {0.1f, 0.05f}, {0.11f, 0.09f}, {0.095f, 0.14f},
                  {0.055f, 0.175f}, {0.045f, 0.19f}, {0.05f, 0.21f}, {0.07f, 0.225f}}, 20);
  b.Lathe(brass, {{0.065f, 0.225f}, {0.04f, 0.19f}, {0.0f, 0.16f}}, 20, false);
  return b.Finish();
}

PropMesh Kulhad() {
  Builder b("kulhad");
  int clay = b.Material("clay_kulhad", "#b0603a", 1, 0, 0.95f);
  b.Lathe(clay, {{0.0f, 0.0f}, {0.022f, 0.0f}, {0.025f, 0.004f}, {0.03f, 0.05f}, {0.036f, 0.09f}}, 14);
  b.Lathe(clay, {{0.032f, 0.09f}, {0.027f, 0.05f}, {0.0f, 0.008f}}, 14, false);
  return b.Finish();
}

PropMesh PlasticCrate() {
  Builder b("plastic_crate");
  int red = b.Material("crate_plastic_red", "#b52a25", 1, 0, 0.6f);
  const float W = 0.45f, D = 0.33f, H = 0.3f, t = 0.02f;
  b.Box(red, {0, t / 2, 0}, {W, t, D});
  for (float sx : {-1.0f, 1.0f})
    for (float sz : {-1.0f, 1.0f}) b.Box(red, {sx * (W / 2 - t), H / 2, sz * (D / 2 - t)}, {t * 2, H, t * 2});
  for (float y : {0.06f, 0.14f, 0.22f, H - t / 2}) {
    // y is a copy of the same expression, so the exact comparison picks out the top band. That
    // band is 0.03 high around 0.29 and reaches 0.305, 5 mm above the corner posts.
    float hh = y == H - t / 2 ? t * 1.5f : 0.035f;
    b.Box(red, {0, y, D / 2 - t / 2}, {W, hh, t});
    b.Box(red, {0, y, -D / 2 + t / 2}, {W, hh, t});
    b.Box(red, {W / 2 - t / 2, y, 0}, {t, hh, D});
    b.Box(red, {-W / 2 + t / 2, y, 0}, {t, hh, D});
  }
  return b.Finish();
}

PropMesh WoodenCrate() {
  Builder b("wooden_crate");
  int wood = b.Material("crate_wood_slats", "#a07a4e");
  int dark = b.Material("crate_wood_posts", "#6e5236");
  const float W = 0.5f, D = 0.36f, H = 0.32f;
  for (float sx : {-1.0f, 1.0f})
    for (float sz : {-1.0f, 1.0f}) b.Box(dark, {sx * (W / 2 - 0.02f), H / 2, sz * (D / 2 - 0.02f)}, {0.04f, H, 0.04f});
  b.Box(wood, {0, 0.01f, 0}, {W, 0.02f, D});
  // The slats are 0.012 thick and centred 0.005 inside the outline, so they stand 1 mm proud of
  // the posts and the two surfaces do not coincide.
  for (float y : {0.05f, 0.15f, 0.25f}) {
    b.Box(wood, {0, y, D / 2 - 0.005f}, {W, 0.07f, 0.012f});
    b.Box(wood, {0, y, -D / 2 + 0.005f}, {W, 0.07f, 0.012f});
    b.Box(wood, {W / 2 - 0.005f, y, 0}, {0.012f, 0.07f, D});
    b.Box(wood, {-W / 2 + 0.005f, y, 0}, {0.012f, 0.07f, D});
  }
  return b.Finish();
}

PropMesh Jerrycan() {
  Builder b("jerrycan");
  int body = b.Material("jerrycan_yellow_plastic", "#d9a928", 1, 0, 0.55f);
  int cap = b.Material("jerrycan_cap_red", "#a8261e", 1, 0, 0.5f);
  b.Box(body, {0, 0.17f, 0}, {0.16f, 0.34f, 0.28f});
  b.Box(body, {0, 0.345f, -0.05f}, {0.13f, 0.03f, 0.16f});
  // The grip's underside at 0.375 clears the raised slab's top at 0.36 by 1.5 cm; the two posts
  // below close that opening at its ends.
  b.Box(body, {0, 0.39f, -0.05f}, {0.04f, 0.03f, 0.16f});  // handle grip
  b.Box(body, {0, 0.365f, -0.125f}, {0.04f, 0.05f, 0.03f});
  b.Box(body, {0, 0.365f, 0.025f}, {0.04f, 0.05f, 0.03f});
  b.Rod(cap, {0, 0.33f, 0.09f}, {0, 0.38f, 0.1f}, 0.022f, 10);
  return b.Finish();
}

PropMesh Basket() {
  Builder b("basket");
  int cane = b.Material("basket_cane_weave", "#b08a55", 1, 0, 0.9f);
  int rim = b.Material("basket_rim", "#7a5a36", 1, 0, 0.9f);
  b.Lathe(cane, {{0.0f, 0.0f}, {0.12f, 0.0f}, {0.16f, 0.03f}, {0.2f, 0.1f}, {0.22f, 0.16f}}, 20);
  b.Lathe(cane, {{0.205f, 0.16f}, {0.185f, 0.1f}, {0.14f, 0.035f}, {0.0f, 0.015f}}, 20, false);
  b.Lathe(rim, {{0.205f, 0.16f}, {0.225f, 0.155f}, {0.23f, 0.17f}, {0.205f, 0.175f}}, 20);
  return b.Finish();
}

PropMesh Stool() {
  Builder b("stool");
  int wood = b.Material("stool_wood", "#7e5c3c");
  b.Box(wood, {0, 0.33f, 0}, {0.32f, 0.04f, 0.32f});
  for (float sx : {-1.0f, 1.0f})
    for (float sz : {-1.0f, 1.0f}) b.Rod(wood, {sx * 0.14f, 0.0f, sz * 0.14f}, {sx * 0.12f, 0.32f, sz * 0.12f}, 0.02f, 6);
  // At this height the leaning legs have moved in to about 0.1325, so a rail reaching 0.13 to
  // either side ends inside them.
  b.Box(wood, {0, 0.12f, 0.12f}, {0.26f, 0.03f, 0.025f});
  b.Box(wood, {0, 0.12f, -0.12f}, {0.26f, 0.03f, 0.025f});
  return b.Finish();
}

PropMesh Shrub(int variant) {
  Builder b("shrub_" + std::to_string(variant));
  const char* greens[3][2] = {{"#4f7a34", "#6f9440"}, {"#5d7a2e", "#8a9a48"}, {"#3f6a3a", "#6a8a4a"}};
  // The variants share these material names but not the colours, so a name does not identify one
  // colour across the shrub files.
  int a = b.Material("shrub_foliage_dark", greens[variant % 3][0], 1, 0, 0.9f);
  int c = b.Material("shrub_foliage_light", greens[variant % 3][1], 1, 0, 0.9f);
  uint32_t h = 1234u + variant * 77u;
  // Each call feeds the last hash back in, so adding, dropping or moving a call changes the values
  // after it and reshapes the shrub.
  auto rnd = [&]() { h = Hash(int(h), variant, 99); return float(h >> 8) / 16777216.0f; };
  int lumps = 5 + variant * 2;
  for (int i = 0; i < lumps; ++i) {
    float ang = rnd() * 2 * kPi, d = 0.1f + 0.25f * rnd();
    vec3 cpos(std::sin(ang) * d, 0.16f + 0.3f * rnd(), std::cos(ang) * d);
    float r = 0.2f + 0.12f * rnd();
    // The current h doubles as the noise seed, which gives the lumps different bumps.
    b.Blob(i % 2 ? c : a, cpos, vec3(r, r * 0.8f, r), h, 2);
  }
  return b.Finish();
}

PropMesh GrassClump(int variant) {
  Builder b("grass_clump_" + std::to_string(variant));
  const char* tones[3][2] = {{"#7a8a40", "#a8a458"}, {"#6a8a3a", "#8fa04a"}, {"#9a9450", "#c0b070"}};
  int a = b.Material("grass_blades", tones[variant % 3][0], 1, 0, 0.9f, true);
  int c = b.Material("grass_blades_dry", tones[variant % 3][1], 1, 0, 0.9f, true);
  uint32_t h = 4321u + variant * 31u;
  auto rnd = [&]() { h = Hash(int(h), variant, 7); return float(h >> 8) / 16777216.0f; };
  int blades = 26 + variant * 8;
  for (int i = 0; i < blades; ++i) {
    // The square root spreads the blades evenly over the disc; a plain random radius would crowd
    // them in the middle.
    float ang = rnd() * 2 * kPi, d = 0.12f * std::sqrt(rnd());
    vec3 base(std::sin(ang) * d, 0, std::cos(ang) * d);
    // The lean strays up to half a radian to either side of straight outward, so the clump opens
    // from its centre.
    float la = ang + (rnd() - 0.5f);
    vec3 lean = vec3(std::sin(la), 0, std::cos(la)) * (0.25f + 0.35f * rnd());
    b.Blade(i % 3 == 0 ? c : a, base, lean, 0.25f + 0.25f * rnd(), 0.025f + 0.015f * rnd());
  }
  return b.Finish();
}

}  // namespace

// The generator's main turns each name into a file name, so two props must not share one; the
// variant number keeps the shrubs and the clumps apart.
std::vector<PropMesh> BuildProps() {
  std::vector<PropMesh> out = {MonoblocChair(), Bench(),  LpgTank(),  EnamelPot(),   BrassPot(), Kulhad(),
                               PlasticCrate(),  WoodenCrate(), Jerrycan(), Basket(), Stool()};
  for (int i = 0; i < 3; ++i) out.push_back(Shrub(i));
  for (int i = 0; i < 3; ++i) out.push_back(GrassClump(i));
  return out;
}

bool WriteGlb(const PropMesh& mesh, const std::string& path) {
  tinygltf::Model model;
  model.asset.version = "2.0";
  model.asset.generator = "tavro content generator";
  tinygltf::Buffer buffer;
  // Returns the byte offset of the copied block, padded to a multiple of 4 as glTF demands for
  // floats and 32-bit indices.
  auto append = [&](const void* data, size_t bytes) {
    while (buffer.data.size() % 4) buffer.data.push_back(0);
    size_t off = buffer.data.size();
    buffer.data.resize(off + bytes);
    std::memcpy(buffer.data.data() + off, data, bytes);
    return off;
  };
  auto view = [&](size_t off, size_t bytes, int target) {
    tinygltf::BufferView v;
    v.buffer = 0;
    v.byteOffset = off;
    v.byteLength = bytes;
    v.target = target;
    model.bufferViews.push_back(v);
    return int(model.bufferViews.size() - 1);
  };
  // glTF is right-handed: mirror x, which also turns clockwise faces counter-clockwise.
  std::vector<float> pos, nrm;
  vec3 lo(1e9f), hi(-1e9f);
  for (size_t i = 0; i < mesh.positions.size(); ++i) {
    vec3 p = mesh.positions[i] * vec3(-1, 1, 1), n = mesh.normals[i] * vec3(-1, 1, 1);
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
    pos.insert(pos.end(), {p.x, p.y, p.z});
    nrm.insert(nrm.end(), {n.x, n.y, n.z});
  }
  int posView = view(append(pos.data(), pos.size() * 4), pos.size() * 4, TINYGLTF_TARGET_ARRAY_BUFFER);
  int nrmView = view(append(nrm.data(), nrm.size() * 4), nrm.size() * 4, TINYGLTF_TARGET_ARRAY_BUFFER);
  // The position and normal accessors must be the first two pushed, since the primitives refer to
  // them as 0 and 1.
  tinygltf::Accessor pa;
  pa.bufferView = posView;
  pa.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
  pa.count = mesh.positions.size();
  pa.type = TINYGLTF_TYPE_VEC3;
  // glTF requires bounds on positions, and they must match the stored values, which is why lo and
  // hi are gathered after mirroring.
  pa.minValues = {lo.x, lo.y, lo.z};
  pa.maxValues = {hi.x, hi.y, hi.z};
  model.accessors.push_back(pa);
  tinygltf::Accessor na = pa;
  na.bufferView = nrmView;
  na.minValues.clear();
  na.maxValues.clear();
  model.accessors.push_back(na);

  tinygltf::Mesh gm;
  gm.name = mesh.name;
  for (size_t m = 0; m < mesh.materials.size(); ++m) {
    const auto& tris = mesh.triangles[m];
    // Materials without triangles are left out, so glTF indices can differ from the Builder's; the
    // primitive therefore takes the last index pushed.
    if (tris.empty()) continue;
    std::vector<uint32_t> idx(tris);
    // For corners (0,0,0), (1,0,0), (0,1,0) the cross product points to +z. Mirroring x turns it
    // to -z while a +z normal stays, and swapping the last two corners brings them back into
    // agreement.
    for (size_t t = 0; t + 2 < idx.size(); t += 3) std::swap(idx[t + 1], idx[t + 2]);  // mirrored: re-wind
    int iv = view(append(idx.data(), idx.size() * 4), idx.size() * 4, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    tinygltf::Accessor ia;
    ia.bufferView = iv;
    ia.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    ia.count = idx.size();
    ia.type = TINYGLTF_TYPE_SCALAR;
    model.accessors.push_back(ia);

    const PropMaterial& pm = mesh.materials[m];
    tinygltf::Material gmat;
    gmat.name = pm.name;
    // glTF colour factors are linear while prop colours are sRGB: a channel of 0.5 becomes about
    // 0.214. Alpha is passed on unchanged.
    vec3 lin = SrgbToLinear(vec3(pm.color));
    gmat.pbrMetallicRoughness.baseColorFactor = {lin.r, lin.g, lin.b, pm.color.a};
    gmat.pbrMetallicRoughness.metallicFactor = pm.metallic;
    gmat.pbrMetallicRoughness.roughnessFactor = pm.roughness;
    gmat.doubleSided = pm.doubleSided;
    model.materials.push_back(gmat);

    tinygltf::Primitive prim;
    prim.attributes["POSITION"] = 0;
    prim.attributes["NORMAL"] = 1;
    prim.indices = int(model.accessors.size() - 1);
    prim.material = int(model.materials.size() - 1);
    prim.mode = TINYGLTF_MODE_TRIANGLES;
    gm.primitives.push_back(prim);
  }
  // This copies the buffer, so it has to wait until the last index block has been appended.
  model.buffers.push_back(buffer);
  model.meshes.push_back(gm);
  tinygltf::Node node;
  node.name = mesh.name;
  node.mesh = 0;
  model.nodes.push_back(node);
  tinygltf::Scene scene;
  scene.name = mesh.name;
  scene.nodes = {0};
  model.scenes.push_back(scene);
  model.defaultScene = 0;
  tinygltf::TinyGLTF writer;
  // The flags in order: images not embedded, buffers embedded, no pretty printing, binary output.
  return writer.WriteGltfSceneToFile(&model, path, false, true, false, true);
}

}  // namespace content
