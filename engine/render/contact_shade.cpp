#include "engine/render/contact_shade.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cmath>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "engine/render/internal.h"
#include "engine/render/mesh_renderer.h"

namespace eng::render_internal {
namespace {

constexpr float kTwoPi = 6.28318530718f;

// acos to within 1e-4 rad (a polynomial: the bake runs it millions of times).
float FastAcos(float x) {
  float ax = std::min(std::fabs(x), 1.0f);
  float r = std::sqrt(1.0f - ax) * (1.5707288f + ax * (-0.2121144f + ax * (0.0742610f - 0.0187293f * ax)));
  return x >= 0.0f ? r : 3.14159265f - r;
}

// The cosine-weighted share of the hemisphere over `n` at `p` that a convex
// polygon covers: its part above the tangent plane, by the edge sum of the
// form factor (each edge's angle times its plane's tilt towards n).
float PolygonCover(Vec3 p, Vec3 n, const Vec3* poly, int count) {
  Vec3 clipped[8];
  int k = 0;
  for (int i = 0; i < count; ++i) {
    Vec3 a = poly[i], b = poly[(i + 1) % count];
    float da = glm::dot(a - p, n), db = glm::dot(b - p, n);
    if (da >= 0.0f) clipped[k++] = a;
    if ((da >= 0.0f) != (db >= 0.0f)) clipped[k++] = a + (b - a) * (da / (da - db));
  }
  if (k < 3) return 0.0f;
  Vec3 dir[8];
  for (int i = 0; i < k; ++i) {
    Vec3 a = clipped[i] - p;
    float la2 = glm::dot(a, a);
    dir[i] = la2 > 1e-12f ? a / std::sqrt(la2) : Vec3(0.0f);
  }
  float sum = 0.0f;
  for (int i = 0; i < k; ++i) {
    const Vec3 a = dir[i], b = dir[(i + 1) % k];
    Vec3 c = glm::cross(a, b);
    float lc2 = glm::dot(c, c);
    if (lc2 < 1e-14f) continue;
    sum += FastAcos(glm::dot(a, b)) * glm::dot(n, c) / std::sqrt(lc2);
  }
  return std::fabs(sum) / kTwoPi;
}

float ToSrgb(float c) {
  float v = std::clamp(c, 0.0f, 1.0f);
  return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

bool SameBits(Vec3 a, Vec3 b) { return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z); }

// Each channel encoded on its own; a grey (three equal channels) once.
Vec3 ToSrgb(Vec3 c) {
  if (SameBits(c.x, c.y) && SameBits(c.x, c.z)) return Vec3(ToSrgb(c.x));
  return Vec3(ToSrgb(c.x), ToSrgb(c.y), ToSrgb(c.z));
}

// Distance from p to the box (0 inside).
float BoxDistance(Vec3 p, const ShadeBox& b) {
  Vec3 d = p - b.centre;
  float s = 0.0f;
  for (int i = 0; i < 3; ++i) {
    float out = std::fabs(glm::dot(d, b.axis[i])) - b.half[i];
    if (out > 0.0f) s += out * out;
  }
  return std::sqrt(s);
}

}  // namespace

namespace {

// A box's six faces as BoxCover sees them: outward normal, centre and corners.
struct BoxFaces {
  Vec3 normal[6], centre[6], quad[6][4];
};

constexpr float kFront = 0.002f;

BoxFaces FacesOf(const ShadeBox& box) {
  BoxFaces f;
  int i = 0;
  for (int k = 0; k < 3; ++k)
    for (float s : {-1.0f, 1.0f}) {
      Vec3 fn = box.axis[k] * s;
      Vec3 fc = box.centre + fn * box.half[k];
      Vec3 u = box.axis[(k + 1) % 3] * box.half[(k + 1) % 3], v = box.axis[(k + 2) % 3] * box.half[(k + 2) % 3];
      f.normal[i] = fn;
      f.centre[i] = fc;
      f.quad[i][0] = fc - u - v;
      f.quad[i][1] = fc + u - v;
      f.quad[i][2] = fc + u + v;
      f.quad[i][3] = fc - u + v;
      ++i;
    }
  return f;
}

// Each face the point is in front of (or in the plane of, as a wall's foot
// is in the plane of the ground's top), seen from a hair in front of it.
float FacesCover(Vec3 p, Vec3 n, const BoxFaces& f) {
  float cover = 0.0f;
  for (int i = 0; i < 6; ++i) {
    if (glm::dot(p - f.centre[i], f.normal[i]) < -kFront) continue;
    cover += PolygonCover(p + f.normal[i] * kFront, n, f.quad[i], 4);
  }
  return std::min(cover, 1.0f);
}

}  // namespace

float BoxCover(Vec3 p, Vec3 n, const ShadeBox& box) { return FacesCover(p, n, FacesOf(box)); }

size_t ShadeContacts(Batch& batch, const ContactShadeSettings& cs) {
  auto shades = [](const BatchChunk& c) {
    return !c.shadowOnly && c.material && !c.material->transparent() && !c.material->alphaClip && c.mesh &&
           c.mesh->normals.size() == c.mesh->vertices.size();
  };
  // One box per merged renderer of a solid chunk; each vertex knows its own.
  std::vector<ShadeBox> boxes;
  std::vector<bool> shader, receiver;  // per box
  std::unordered_map<const Renderer*, int> boxOf;
  std::vector<std::vector<int>> owner(batch.chunks.size());
  Bounds all;
  bool any = false;
  for (size_t ci = 0; ci < batch.chunks.size(); ++ci) {
    BatchChunk& c = batch.chunks[ci];
    if (!shades(c)) continue;
    owner[ci].assign(c.mesh->vertices.size(), -1);
    for (const BatchChunk::Member& m : c.members) {
      auto* mr = dynamic_cast<MeshRenderer*>(m.renderer.get());
      if (!mr || !mr->mesh()) continue;
      auto [it, fresh] = boxOf.try_emplace(mr, static_cast<int>(boxes.size()));
      if (fresh) {
        const Bounds& lb = mr->mesh()->bounds;
        const Mat4 w = mr->transform().localToWorld();
        ShadeBox b;
        b.centre = Vec3(w * Vec4(lb.center, 1.0f));
        for (int k = 0; k < 3; ++k) {
          Vec3 a = Vec3(w[k]);
          float len = glm::length(a);
          b.axis[k] = len > 1e-8f ? a / len : Vec3(k == 0, k == 1, k == 2);
          b.half[k] = lb.extents[k] * len;
        }
        boxes.push_back(b);
        float sides[3] = {b.half[0] * 2.0f, b.half[1] * 2.0f, b.half[2] * 2.0f};
        std::sort(sides, sides + 3);
        shader.push_back(sides[1] >= cs.leastShader);
        receiver.push_back(sides[2] >= cs.leastReceiver);
        Bounds wb = mr->worldBounds();
        if (!any) all = wb;
        else all.Encapsulate(wb);
        any = true;
      }
      const std::vector<uint32_t>& indices = c.mesh->indices;  // all of them until uploaded
      const uint32_t end = std::min<uint32_t>(m.indexStart + m.indexCount, static_cast<uint32_t>(indices.size()));
      for (uint32_t i = m.indexStart; i < end; ++i)
        if (indices[i] < owner[ci].size()) owner[ci][indices[i]] = it->second;
    }
  }
  if (boxes.empty()) return 0;
  // Each shader's faces, worked out once rather than at every vertex near it.
  std::vector<BoxFaces> faces(boxes.size());
  for (size_t bi = 0; bi < boxes.size(); ++bi)
    if (shader[bi]) faces[bi] = FacesOf(boxes[bi]);

  // The boxes by ground cell, each in every cell its reach touches.
  const float cell = 2.0f;
  const Vec3 lo = all.min() - Vec3(cs.reach), hi = all.max() + Vec3(cs.reach);
  const int nx = std::max(1, static_cast<int>(std::ceil((hi.x - lo.x) / cell)));
  const int nz = std::max(1, static_cast<int>(std::ceil((hi.z - lo.z) / cell)));
  auto cellOf = [&](float v, float origin, int n) { return std::clamp(static_cast<int>((v - origin) / cell), 0, n - 1); };
  // One list for all cells (cell c's boxes are cellBoxes[cellStart[c]] up to
  // cellStart[c + 1], in box order), counted first and then filled.
  struct Span {
    int x0, x1, z0, z1;
  };
  std::vector<Span> spans(boxes.size(), Span{0, -1, 0, -1});
  std::vector<uint32_t> cellStart(static_cast<size_t>(nx) * nz + 1, 0);
  for (size_t bi = 0; bi < boxes.size(); ++bi) {
    if (!shader[bi]) continue;
    const ShadeBox& b = boxes[bi];
    Vec3 ext(0.0f);
    for (int k = 0; k < 3; ++k) ext += glm::abs(b.axis[k]) * b.half[k];
    Span& sp = spans[bi];
    sp.x0 = cellOf(b.centre.x - ext.x - cs.reach, lo.x, nx), sp.x1 = cellOf(b.centre.x + ext.x + cs.reach, lo.x, nx);
    sp.z0 = cellOf(b.centre.z - ext.z - cs.reach, lo.z, nz), sp.z1 = cellOf(b.centre.z + ext.z + cs.reach, lo.z, nz);
    for (int z = sp.z0; z <= sp.z1; ++z)
      for (int x = sp.x0; x <= sp.x1; ++x) ++cellStart[static_cast<size_t>(z) * nx + x + 1];
  }
  for (size_t c = 1; c < cellStart.size(); ++c) cellStart[c] += cellStart[c - 1];
  std::vector<int> cellBoxes(cellStart.back());
  {
    std::vector<uint32_t> fill(cellStart.begin(), cellStart.end() - 1);
    for (size_t bi = 0; bi < boxes.size(); ++bi) {
      const Span& sp = spans[bi];
      for (int z = sp.z0; z <= sp.z1; ++z)
        for (int x = sp.x0; x <= sp.x1; ++x) cellBoxes[fill[static_cast<size_t>(z) * nx + x]++] = static_cast<int>(bi);
    }
  }

  // Every vertex on its own: runs of vertices are shaded on several threads
  // where the platform has them, so the result does not depend on them.
  struct Run {
    size_t chunk, begin, end;
  };
  constexpr size_t kRun = 2048;
  std::vector<Run> runs;
  std::vector<std::vector<float>> shade(batch.chunks.size());
  for (size_t ci = 0; ci < batch.chunks.size(); ++ci) {
    if (!shades(batch.chunks[ci])) continue;
    const size_t n = batch.chunks[ci].mesh->vertices.size();
    shade[ci].assign(n, 1.0f);
    for (size_t b = 0; b < n; b += kRun) runs.push_back({ci, b, std::min(n, b + kRun)});
  }
  auto shadeRun = [&](const Run& r) {
    const Mesh& mesh = *batch.chunks[r.chunk].mesh;
    for (size_t v = r.begin; v < r.end; ++v) {
      const int own = owner[r.chunk][v];
      if (own < 0 || !receiver[own]) continue;
      const Vec3 nrm = mesh.normals[v];
      const Vec3 p = mesh.vertices[v] + nrm * cs.lift;
      const size_t cellAt = static_cast<size_t>(cellOf(p.z, lo.z, nz)) * nx + cellOf(p.x, lo.x, nx);
      float cover = 0.0f;
      for (uint32_t i = cellStart[cellAt]; i < cellStart[cellAt + 1]; ++i) {
        const int bi = cellBoxes[i];
        if (bi == own) continue;
        float d = BoxDistance(p, boxes[bi]);
        if (d >= cs.reach) continue;
        float fade = 1.0f - d / cs.reach;
        cover += FacesCover(p, nrm, faces[bi]) * fade * fade;
      }
      if (cover > 0.0f) shade[r.chunk][v] = 1.0f - cs.strength * std::min(cover, 1.0f);
    }
  };
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i = next++; i < runs.size(); i = next++) shadeRun(runs[i]);
  };
  std::vector<std::thread> pool;
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  const unsigned helpers = 0;  // a browser build without threads
#else
  const unsigned cores = std::thread::hardware_concurrency();
  const unsigned helpers = cores > 1 ? std::min(cores, 8u) - 1 : 0;
#endif
  for (unsigned t = 0; t < helpers && t + 1 < runs.size(); ++t) {
    try {
      pool.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running do the rest
    }
  }
  worker();
  for (std::thread& t : pool) t.join();

  size_t darkened = 0;
  for (size_t ci = 0; ci < batch.chunks.size(); ++ci) {
    const std::vector<float>& sh = shade[ci];
    const size_t changed = static_cast<size_t>(std::count_if(sh.begin(), sh.end(), [](float f) { return f < 1.0f; }));
    if (!changed) continue;
    darkened += changed;
    Mesh& mesh = *batch.chunks[ci].mesh;
    if (mesh.colors.size() != sh.size()) mesh.colors.assign(sh.size(), Vec4(1.0f));
    // Colours are sRGB-encoded multipliers: scale their linear value (decoded
    // once for each run of vertices of one colour).
    Vec3 encoded(0.0f), linear = ToLinear(encoded);
    for (size_t v = 0; v < sh.size(); ++v) {
      if (sh[v] >= 1.0f) continue;
      const Vec3 c(mesh.colors[v]);
      if (!SameBits(c, encoded)) encoded = c, linear = ToLinear(c);
      mesh.colors[v] = Vec4(ToSrgb(linear * sh[v]), mesh.colors[v].w);
    }
    mesh.MarkChanged();
  }
  return darkened;
}

}  // namespace eng::render_internal
