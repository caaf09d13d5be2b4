#include "engine/render/contact_shade.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#include <unordered_map>

#if defined(__linux__)
#include <sched.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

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

// (memcpy rather than std::bit_cast: the page's compiler library has none.)
bool SameBits(float a, float b) {
  uint32_t x = 0, y = 0;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

bool SameBits(Vec3 a, Vec3 b) { return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z); }

// Each channel encoded on its own; a grey (three equal channels) once.
Vec3 ToSrgb(Vec3 c) {
  if (SameBits(c.x, c.y) && SameBits(c.x, c.z)) return Vec3(ToSrgb(c.x));
  return Vec3(ToSrgb(c.x), ToSrgb(c.y), ToSrgb(c.z));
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

namespace {

// ---- Four points at a time ----
// The functions above on four lanes, each lane a point of its own: the same
// IEEE single-precision operations in the same order, so each lane ends with
// the bits the one-point code gives for it. Lanes a branch would skip keep
// their value through a select, never through arithmetic; nothing is fused
// or reordered (the build forbids contraction and fast math).
using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));

inline F4 Splat(float x) { return F4{x, x, x, x}; }
inline F4 Select(I4 m, F4 a, F4 b) { return (F4)((m & (I4)a) | (~m & (I4)b)); }
inline F4 Abs(F4 x) { return (F4)((I4)x & I4{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff}); }

// Square roots, correctly rounded like std::sqrt.
inline F4 Sqrt(F4 x) {
#if defined(__SSE2__)
  return (F4)_mm_sqrt_ps((__m128)x);
#elif defined(__wasm_simd128__)
  return (F4)wasm_f32x4_sqrt((v128_t)x);
#else
  return F4{std::sqrt(x[0]), std::sqrt(x[1]), std::sqrt(x[2]), std::sqrt(x[3])};
#endif
}

inline bool Any(I4 m) {
#if defined(__SSE2__)
  return _mm_movemask_ps((__m128)m) != 0;
#else
  return (m[0] | m[1] | m[2] | m[3]) != 0;
#endif
}

struct V4 {
  F4 x, y, z;
};

inline V4 Splat(Vec3 v) { return {Splat(v.x), Splat(v.y), Splat(v.z)}; }
inline V4 operator-(const V4& a, const V4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// As glm's: (x + y) + z of the products.
inline F4 Dot(const V4& a, const V4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V4 Cross(const V4& a, const V4& b) {
  return {a.y * b.z - b.y * a.z, a.z * b.x - b.z * a.x, a.x * b.y - b.x * a.y};
}

F4 FastAcos4(F4 x) {
  F4 ax = Abs(x);
  ax = Select(Splat(1.0f) < ax, Splat(1.0f), ax);  // std::min(ax, 1)
  F4 r = Sqrt(Splat(1.0f) - ax) *
         (Splat(1.5707288f) + ax * (Splat(-0.2121144f) + ax * (Splat(0.0742610f) - Splat(0.0187293f) * ax)));
  return Select(x >= Splat(0.0f), r, Splat(3.14159265f) - r);
}

inline V4 Select(I4 m, const V4& a, const V4& b) { return {Select(m, a.x, b.x), Select(m, a.y, b.y), Select(m, a.z, b.z)}; }

// PolygonCover of a quad for the active lanes (0 in the others), without a
// branch on any lane. The clipped polygon's corners are, in order, the slots
// corner 0, cut 0, corner 1, cut 1, ... that hold in a lane: corner j where it
// is on or over the tangent plane, cut j where edge j crosses it. Each slot
// that holds adds its edge to the next slot that holds, so every lane sums
// its edges in the order the one-point code does.
F4 QuadCover4(const V4& p, const V4& n, const Vec3* quad, I4 active) {
  F4 d[4];
  I4 over[4];
  for (int j = 0; j < 4; ++j) {
    d[j] = Dot(Splat(quad[j]) - p, n);
    over[j] = d[j] >= Splat(0.0f);
  }
  I4 holds[8];
  I4 count{0, 0, 0, 0};
  for (int j = 0; j < 4; ++j) {
    holds[2 * j] = over[j] & active;
    holds[2 * j + 1] = (over[j] ^ over[(j + 1) % 4]) & active;
    count -= holds[2 * j] + holds[2 * j + 1];  // masks are -1 where they hold
  }
  const I4 polygon = (count >= I4{3, 3, 3, 3}) & active;
  if (!Any(polygon)) return Splat(0.0f);
  // Each slot's direction from p (slots that hold in no lane are never used).
  V4 dir[8];
  for (int j = 0; j < 4; ++j) {
    const Vec3 a = quad[j], ba = quad[(j + 1) % 4] - quad[j];
    V4 at[2];
    at[0] = Splat(a);
    if (Any(holds[2 * j + 1])) {
      const F4 t = d[j] / (d[j] - d[(j + 1) % 4]);
      at[1] = {Splat(a.x) + Splat(ba.x) * t, Splat(a.y) + Splat(ba.y) * t, Splat(a.z) + Splat(ba.z) * t};
    }
    for (int h = 0; h < 2; ++h) {
      const int s = 2 * j + h;
      if (!Any(holds[s])) {
        dir[s] = Splat(Vec3(0.0f));
        continue;
      }
      const V4 v = at[h] - p;
      const F4 la2 = Dot(v, v), len = Sqrt(la2);
      const I4 far = la2 > Splat(1e-12f);
      dir[s] = {Select(far, v.x / len, Splat(0.0f)), Select(far, v.y / len, Splat(0.0f)),
                Select(far, v.z / len, Splat(0.0f))};
    }
  }
  F4 sum = Splat(0.0f);
  for (int s = 0; s < 8; ++s) {
    const I4 edge = holds[s] & polygon;
    if (!Any(edge)) continue;
    const int j = s / 2;
    V4 next;
    if (s % 2 == 0) {
      // After corner j: cut j, or else corner j + 1 (on the same side).
      next = Select(holds[s + 1], dir[s + 1], dir[(s + 2) % 8]);
    } else {
      // After cut j: corner j + 1, or else the next cut that holds.
      const int c1 = (2 * (j + 1) + 1) % 8, c2 = (2 * (j + 2) + 1) % 8, c3 = (2 * (j + 3) + 1) % 8;
      next = Select(holds[(s + 1) % 8], dir[(s + 1) % 8],
                    Select(holds[c1], dir[c1], Select(holds[c2], dir[c2], dir[c3])));
    }
    const V4 cr = Cross(dir[s], next);
    const F4 lc2 = Dot(cr, cr);
    const I4 use = edge & ~(lc2 < Splat(1e-14f));
    if (!Any(use)) continue;
    const F4 term = FastAcos4(Dot(dir[s], next)) * Dot(n, cr) / Sqrt(lc2);
    sum = Select(use, sum + term, sum);
  }
  return Select(polygon, Abs(sum) / Splat(kTwoPi), Splat(0.0f));
}

F4 FacesCover4(const V4& p, const V4& n, const BoxFaces& f, I4 active) {
  F4 cover = Splat(0.0f);
  for (int i = 0; i < 6; ++i) {
    const V4 fn = Splat(f.normal[i]);
    const I4 front = active & ~(Dot(p - Splat(f.centre[i]), fn) < Splat(-kFront));
    if (!Any(front)) continue;
    const Vec3 off = f.normal[i] * kFront;
    const V4 q{p.x + Splat(off.x), p.y + Splat(off.y), p.z + Splat(off.z)};
    cover = Select(front, cover + QuadCover4(q, n, f.quad[i], front), cover);
  }
  return Select(Splat(1.0f) < cover, Splat(1.0f), cover);  // std::min(cover, 1)
}

// Distance from each point to the box (0 inside).
F4 BoxDistance4(const V4& p, const ShadeBox& b) {
  const V4 d = p - Splat(b.centre);
  F4 s = Splat(0.0f);
  for (int i = 0; i < 3; ++i) {
    const F4 out = Abs(Dot(d, Splat(b.axis[i]))) - Splat(b.half[i]);
    s = Select(out > Splat(0.0f), s + out * out, s);
  }
  return Sqrt(s);
}

// Lanes from `count` points of x, y, z arrays at `at` (the lanes past the
// end repeat the last point).
V4 Load(const float* x, const float* y, const float* z, const uint32_t* at, int count) {
  V4 v;
  for (int l = 0; l < 4; ++l) {
    const uint32_t i = at[std::min(l, count - 1)];
    v.x[l] = x[i], v.y[l] = y[i], v.z[l] = z[i];
  }
  return v;
}

I4 FirstLanes(int count) { return I4{0, 1, 2, 3} < I4{count, count, count, count}; }

}  // namespace

void BoxCovers(const ShadeBox& box, const Vec3* p, const Vec3* n, size_t count, float* out) {
  const BoxFaces f = FacesOf(box);
  for (size_t b = 0; b < count; b += 4) {
    const int lanes = static_cast<int>(std::min<size_t>(4, count - b));
    V4 pv, nv;
    for (int l = 0; l < 4; ++l) {
      const size_t i = b + static_cast<size_t>(std::min(l, lanes - 1));
      pv.x[l] = p[i].x, pv.y[l] = p[i].y, pv.z[l] = p[i].z;
      nv.x[l] = n[i].x, nv.y[l] = n[i].y, nv.z[l] = n[i].z;
    }
    const F4 c = FacesCover4(pv, nv, f, FirstLanes(lanes));
    for (int l = 0; l < lanes; ++l) out[b + static_cast<size_t>(l)] = c[l];
  }
}

#if !defined(__EMSCRIPTEN__) || defined(__EMSCRIPTEN_PTHREADS__)
namespace {

// The cores this process may run on: helpers beyond them would only take
// turns on the same cores (the machine's count ignores the process's
// affinity, as with taskset or a container's CPU set).
unsigned UsableCores() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
#endif
  return std::thread::hardware_concurrency();
}

}  // namespace
#endif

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
  std::vector<Vec3> boxLo(boxes.size()), boxHi(boxes.size());  // each shader's world box
  std::vector<uint32_t> cellStart(static_cast<size_t>(nx) * nz + 1, 0);
  for (size_t bi = 0; bi < boxes.size(); ++bi) {
    if (!shader[bi]) continue;
    const ShadeBox& b = boxes[bi];
    Vec3 ext(0.0f);
    for (int k = 0; k < 3; ++k) ext += glm::abs(b.axis[k]) * b.half[k];
    boxLo[bi] = b.centre - ext, boxHi[bi] = b.centre + ext;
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

  // The receiving vertices by cell, each with its point (lifted off the
  // surface) and normal in arrays of their own.
  struct Receiver {
    uint32_t chunk, vertex;
  };
  std::vector<Receiver> recv;
  std::vector<uint32_t> recvCell;
  std::vector<uint32_t> cellRecv(static_cast<size_t>(nx) * nz + 1, 0);
  std::vector<std::vector<float>> shade(batch.chunks.size());
  for (size_t ci = 0; ci < batch.chunks.size(); ++ci) {
    if (!shades(batch.chunks[ci])) continue;
    const Mesh& mesh = *batch.chunks[ci].mesh;
    shade[ci].assign(mesh.vertices.size(), 1.0f);
    for (size_t v = 0; v < mesh.vertices.size(); ++v) {
      const int own = owner[ci][v];
      if (own < 0 || !receiver[own]) continue;
      const Vec3 p = mesh.vertices[v] + mesh.normals[v] * cs.lift;
      const uint32_t cellAt = static_cast<uint32_t>(cellOf(p.z, lo.z, nz) * nx + cellOf(p.x, lo.x, nx));
      recv.push_back({static_cast<uint32_t>(ci), static_cast<uint32_t>(v)});
      recvCell.push_back(cellAt);
      ++cellRecv[cellAt + 1];
    }
  }
  for (size_t c = 1; c < cellRecv.size(); ++c) cellRecv[c] += cellRecv[c - 1];
  const size_t nr = recv.size();
  // (Three more at the end, so four lanes can be read from any receiver.)
  std::vector<float> px(nr + 3), py(nr + 3), pz(nr + 3), qx(nr + 3), qy(nr + 3), qz(nr + 3);
  std::vector<int> ownOf(nr);
  std::vector<Receiver> sorted(nr);
  {
    std::vector<uint32_t> fill(cellRecv.begin(), cellRecv.end() - 1);
    for (size_t r = 0; r < nr; ++r) {
      const uint32_t at = fill[recvCell[r]]++;
      const Receiver rv = recv[r];
      const Mesh& mesh = *batch.chunks[rv.chunk].mesh;
      const Vec3 nrm = mesh.normals[rv.vertex];
      const Vec3 p = mesh.vertices[rv.vertex] + nrm * cs.lift;
      px[at] = p.x, py[at] = p.y, pz[at] = p.z;
      qx[at] = nrm.x, qy[at] = nrm.y, qz[at] = nrm.z;
      ownOf[at] = owner[rv.chunk][rv.vertex];
      sorted[at] = rv;
    }
  }
  std::vector<uint32_t> busy;  // the cells with receivers
  for (size_t c = 0; c + 1 < cellRecv.size(); ++c)
    if (cellRecv[c + 1] > cellRecv[c] && cellStart[c + 1] > cellStart[c]) busy.push_back(static_cast<uint32_t>(c));
  // A box whose world box is farther than this from all of a cell's
  // receivers on some axis is beyond every one's reach, rounding included.
  const float clear = cs.reach + 0.05f;

  // A cell at a time, its boxes in order: four of its vertices within a
  // box's reach are shaded by it together, and each vertex adds up its boxes
  // in the order it would alone, so the result does not depend on how the
  // vertices are grouped, nor on the threads the cells are shared among.
  auto shadeCell = [&](uint32_t cellAt, std::vector<float>& cover, std::vector<uint32_t>& near,
                       std::vector<float>& dist) {
    const uint32_t r0 = cellRecv[cellAt], r1 = cellRecv[cellAt + 1];
    cover.assign(r1 - r0, 0.0f);
    Vec3 lo(px[r0], py[r0], pz[r0]), hi = lo;
    for (uint32_t r = r0 + 1; r < r1; ++r) {
      const Vec3 p(px[r], py[r], pz[r]);
      lo = glm::min(lo, p), hi = glm::max(hi, p);
    }
    for (uint32_t i = cellStart[cellAt]; i < cellStart[cellAt + 1]; ++i) {
      const int bi = cellBoxes[i];
      const Vec3 gap = glm::max(boxLo[bi] - hi, lo - boxHi[bi]);
      if (gap.x > clear || gap.y > clear || gap.z > clear) continue;
      const ShadeBox& box = boxes[bi];
      near.clear();
      dist.clear();
      for (uint32_t r = r0; r < r1; r += 4) {
        V4 p;
        std::memcpy(&p.x, &px[r], sizeof(F4));
        std::memcpy(&p.y, &py[r], sizeof(F4));
        std::memcpy(&p.z, &pz[r], sizeof(F4));
        const F4 d = BoxDistance4(p, box);
        const I4 in = (d < Splat(cs.reach)) & FirstLanes(static_cast<int>(std::min<uint32_t>(4, r1 - r)));
        if (!Any(in)) continue;
        for (int l = 0; l < 4; ++l)
          if (in[l] && ownOf[r + l] != bi) near.push_back(r + static_cast<uint32_t>(l)), dist.push_back(d[l]);
      }
      for (size_t j = 0; j < near.size(); j += 4) {
        const int lanes = static_cast<int>(std::min<size_t>(4, near.size() - j));
        const uint32_t* at = near.data() + j;
        const F4 fc = FacesCover4(Load(px.data(), py.data(), pz.data(), at, lanes),
                                  Load(qx.data(), qy.data(), qz.data(), at, lanes), faces[bi], FirstLanes(lanes));
        for (int l = 0; l < lanes; ++l) {
          const float fade = 1.0f - dist[j + l] / cs.reach;
          cover[at[l] - r0] += fc[l] * fade * fade;
        }
      }
    }
    for (uint32_t r = r0; r < r1; ++r) {
      const float c = cover[r - r0];
      if (c > 0.0f) shade[sorted[r].chunk][sorted[r].vertex] = 1.0f - cs.strength * std::min(c, 1.0f);
    }
  };
  std::atomic<size_t> next{0};
  auto worker = [&] {
    std::vector<float> cover, dist;
    std::vector<uint32_t> near;
    for (size_t i = next++; i < busy.size(); i = next++) shadeCell(busy[i], cover, near, dist);
  };
  std::vector<std::thread> pool;
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  const unsigned helpers = 0;  // a browser build without threads
#else
  const unsigned cores = UsableCores();
  const unsigned helpers = cores > 1 ? std::min(cores, 8u) - 1 : 0;
#endif
  for (unsigned t = 0; t < helpers && t + 1 < busy.size(); ++t) {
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
