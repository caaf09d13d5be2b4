#include "engine/render/contact_shade.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_map>

#if defined(__linux__)
#include <sched.h>
#endif

#if defined(__SSE2__)
#include <immintrin.h>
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

// The receiving points in arrays of their own, each with its normal and the
// box it belongs to; readable kLanePad past the last receiver, so the
// widest lanes can be loaded from any of them.
constexpr size_t kLanePad = 15;
// Each run of kBlock receivers (from the first) has a world box of its own,
// so a shading box can pass over the runs beyond its reach at once.
constexpr uint32_t kBlock = 16;
struct Receivers {
  const float *px, *py, *pz, *qx, *qy, *qz;
  const int* own;
  const Vec3 *blockLo, *blockHi;
};

// A box whose world box is farther than this from all of some receivers'
// box on some axis is beyond every one's reach, rounding included.
constexpr float kClearOver = 0.05f;  // m, over the reach

// Lists one shading box works in for a cell, each with room for every
// receiver of the busiest cell and the widest lanes more: the receivers
// within its reach (points, normals, distances and places among the cell's)
// and the faces each is covered by (a bit each); and for each face, the
// points it covers seen from in front of it and their normals (x, y, z of
// each), and its share of their cover.
struct BoxScratch {
  float *px, *py, *pz, *qx, *qy, *qz, *dist;
  int32_t *at, *faces;
  float* faceSeen[6][6];
  float* share[6];
};

}  // namespace

namespace {
namespace lanes4 {
#define CONTACT_LANES 4
#include "engine/render/contact_shade_lanes.h"
#undef CONTACT_LANES
}  // namespace lanes4
}  // namespace

// Wider lanes where the processor has them: the same bits, fewer passes.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define CONTACT_WIDE 1
#pragma GCC push_options
#pragma GCC target("avx2")
namespace {
namespace lanes8 {
#define CONTACT_LANES 8
#include "engine/render/contact_shade_lanes.h"
#undef CONTACT_LANES
}  // namespace lanes8
}  // namespace
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx512f")
namespace {
namespace lanes16 {
#define CONTACT_LANES 16
#include "engine/render/contact_shade_lanes.h"
#undef CONTACT_LANES
}  // namespace lanes16
}  // namespace
#pragma GCC pop_options
#endif

namespace {

struct Lanes {
  void (*covers)(const BoxFaces&, const Vec3*, const Vec3*, size_t, float*);
  void (*coverFromBox)(const ShadeBox&, const BoxFaces&, Vec3, Vec3, int, uint32_t, uint32_t, const Receivers&,
                       float, BoxScratch&, float*);
};

// The widest lanes this processor runs.
Lanes WidestLanes() {
#if defined(CONTACT_WIDE)
  if (__builtin_cpu_supports("avx512f")) return {lanes16::Covers, lanes16::CoverFromBox};
  if (__builtin_cpu_supports("avx2")) return {lanes8::Covers, lanes8::CoverFromBox};
#endif
  return {lanes4::Covers, lanes4::CoverFromBox};
}

}  // namespace


void BoxCovers(const ShadeBox& box, const Vec3* p, const Vec3* n, size_t count, float* out) {
  WidestLanes().covers(FacesOf(box), p, n, count, out);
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
  // One box per merged renderer of a solid chunk; each vertex knows its own
  // (one list for all chunks: chunk ci's vertices from vertexBase[ci] on).
  std::vector<ShadeBox> boxes;
  std::vector<uint8_t> shader, receiver;  // per box
  std::unordered_map<const Renderer*, int> boxOf;
  const size_t nc = batch.chunks.size();
  std::vector<size_t> vertexBase(nc + 1, 0);
  for (size_t ci = 0; ci < nc; ++ci)
    vertexBase[ci + 1] = vertexBase[ci] + (shades(batch.chunks[ci]) ? batch.chunks[ci].mesh->vertices.size() : 0);
  std::vector<int> owner(vertexBase.back(), -1);
  Bounds all;
  bool any = false;
  for (size_t ci = 0; ci < nc; ++ci) {
    BatchChunk& c = batch.chunks[ci];
    if (!shades(c)) continue;
    int* own = owner.data() + vertexBase[ci];
    const uint32_t nv = static_cast<uint32_t>(c.mesh->vertices.size());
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
        if (indices[i] < nv) own[indices[i]] = it->second;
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
  // cellStart[c + 1], in box order): each cell's count is summed into where
  // its list ends, and the boxes are put in from the last one back, which
  // leaves cellStart[c] where its list starts.
  struct Span {
    int x0, x1, z0, z1;
  };
  const size_t ncells = static_cast<size_t>(nx) * nz;
  std::vector<Span> spans(boxes.size(), Span{0, -1, 0, -1});
  std::vector<Vec3> boxLo(boxes.size()), boxHi(boxes.size());  // each shader's world box
  std::vector<uint32_t> cellStart(ncells + 1, 0);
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
      for (int x = sp.x0; x <= sp.x1; ++x) ++cellStart[static_cast<size_t>(z) * nx + x];
  }
  for (size_t c = 1; c < ncells; ++c) cellStart[c] += cellStart[c - 1];
  cellStart[ncells] = cellStart[ncells - 1];
  std::unique_ptr<int[]> cellBoxes(new int[cellStart[ncells]]);
  for (size_t bi = boxes.size(); bi-- > 0;) {
    const Span& sp = spans[bi];
    for (int z = sp.z0; z <= sp.z1; ++z)
      for (int x = sp.x0; x <= sp.x1; ++x) cellBoxes[--cellStart[static_cast<size_t>(z) * nx + x]] = static_cast<int>(bi);
  }

  // The receiving vertices by cell (cell c's are sorted[cellRecv[c]] up to
  // cellRecv[c + 1]), counted and put in place as the boxes are: two walks
  // over the vertices that find the same points.
  struct Receiver {
    uint32_t chunk, vertex;
  };
  // Each shading chunk's vertices, normals and their boxes, at hand.
  struct ChunkAt {
    const Vec3 *vertices = nullptr, *normals = nullptr;
    const int* own = nullptr;
  };
  std::vector<ChunkAt> chunkAt(nc);
  for (size_t ci = 0; ci < nc; ++ci)
    if (shades(batch.chunks[ci])) {
      const Mesh& mesh = *batch.chunks[ci].mesh;
      chunkAt[ci] = {mesh.vertices.data(), mesh.normals.data(), owner.data() + vertexBase[ci]};
    }
  const uint32_t none = UINT32_MAX;
  auto cellOfVertex = [&](const ChunkAt& c, size_t v) {
    const int own = c.own[v];
    if (own < 0 || !receiver[own]) return none;
    const Vec3 p = c.vertices[v] + c.normals[v] * cs.lift;
    return static_cast<uint32_t>(cellOf(p.z, lo.z, nz) * nx + cellOf(p.x, lo.x, nx));
  };
  std::vector<uint32_t> cellRecv(ncells + 1, 0);
  for (size_t ci = 0; ci < nc; ++ci)
    for (size_t v = 0; v < vertexBase[ci + 1] - vertexBase[ci]; ++v)
      if (const uint32_t at = cellOfVertex(chunkAt[ci], v); at != none) ++cellRecv[at];
  for (size_t c = 1; c < ncells; ++c) cellRecv[c] += cellRecv[c - 1];
  cellRecv[ncells] = cellRecv[ncells - 1];
  const size_t nr = cellRecv[ncells];
  // (Left unset until filled: every slot is, just below.)
  std::unique_ptr<Receiver[]> sorted(new Receiver[nr]);
  for (size_t ci = nc; ci-- > 0;)
    for (size_t v = vertexBase[ci + 1] - vertexBase[ci]; v-- > 0;)
      if (const uint32_t at = cellOfVertex(chunkAt[ci], v); at != none)
        sorted[--cellRecv[at]] = {static_cast<uint32_t>(ci), static_cast<uint32_t>(v)};
  std::vector<uint32_t> busy;  // the cells with receivers and boxes
  uint32_t most = 0;           // receivers in the busiest of them
  for (size_t c = 0; c + 1 < cellRecv.size(); ++c)
    if (cellRecv[c + 1] > cellRecv[c] && cellStart[c + 1] > cellStart[c]) {
      busy.push_back(static_cast<uint32_t>(c));
      most = std::max(most, cellRecv[c + 1] - cellRecv[c]);
    }
  // Each receiver's shade, by its place in `sorted` (set for the busy cells'
  // receivers only: the others are shaded by nothing).
  std::unique_ptr<float[]> shadeOf(new float[nr]);
  const float clear = cs.reach + kClearOver;
  const auto coverFromBox = WidestLanes().coverFromBox;

  // A cell at a time, its boxes in order: its receivers' points (lifted off
  // the surface) and normals are put in arrays of their own, and the ones
  // within a box's reach are shaded by it together. Each vertex adds up its
  // boxes in the order it would alone, so the result does not depend on how
  // the vertices are grouped, nor on the threads the cells are shared among.
  struct Scratch {
    std::vector<float> px, py, pz, qx, qy, qz, cover;
    std::vector<int> own;
    std::vector<Vec3> blockLo, blockHi;
    std::vector<float> boxFloats;    // BoxScratch's float lists, one after another
    std::vector<int32_t> boxInts;    // and its int ones
    BoxScratch box;
  };
  auto shadeCell = [&](uint32_t cellAt, Scratch& s) {
    const uint32_t r0 = cellRecv[cellAt], n = cellRecv[cellAt + 1] - r0;
    for (uint32_t i = 0; i < n; ++i) {
      const Receiver rv = sorted[r0 + i];
      const ChunkAt& c = chunkAt[rv.chunk];
      const Vec3 nrm = c.normals[rv.vertex];
      const Vec3 p = c.vertices[rv.vertex] + nrm * cs.lift;
      s.px[i] = p.x, s.py[i] = p.y, s.pz[i] = p.z;
      s.qx[i] = nrm.x, s.qy[i] = nrm.y, s.qz[i] = nrm.z;
      s.own[i] = c.own[rv.vertex];
    }
    s.cover.assign(n, 0.0f);
    for (uint32_t b = 0; b < n; b += kBlock) {
      Vec3 lo(s.px[b], s.py[b], s.pz[b]), hi = lo;
      for (uint32_t i = b + 1; i < std::min(b + kBlock, n); ++i) {
        const Vec3 p(s.px[i], s.py[i], s.pz[i]);
        lo = glm::min(lo, p), hi = glm::max(hi, p);
      }
      s.blockLo[b / kBlock] = lo, s.blockHi[b / kBlock] = hi;
    }
    Vec3 lo = s.blockLo[0], hi = s.blockHi[0];
    for (uint32_t b = 1; b < (n + kBlock - 1) / kBlock; ++b) lo = glm::min(lo, s.blockLo[b]), hi = glm::max(hi, s.blockHi[b]);
    const Receivers rv{s.px.data(), s.py.data(), s.pz.data(), s.qx.data(), s.qy.data(), s.qz.data(), s.own.data(),
                       s.blockLo.data(), s.blockHi.data()};
    for (uint32_t i = cellStart[cellAt]; i < cellStart[cellAt + 1]; ++i) {
      const int bi = cellBoxes[i];
      const Vec3 gap = glm::max(boxLo[bi] - hi, lo - boxHi[bi]);
      if (gap.x > clear || gap.y > clear || gap.z > clear) continue;
      coverFromBox(boxes[bi], faces[bi], boxLo[bi], boxHi[bi], bi, 0, n, rv, cs.reach, s.box, s.cover.data());
    }
    for (uint32_t i = 0; i < n; ++i) {
      const float c = s.cover[i];
      shadeOf[r0 + i] = c > 0.0f ? 1.0f - cs.strength * std::min(c, 1.0f) : 1.0f;
    }
  };
  std::atomic<size_t> next{0};
  auto worker = [&] {
    Scratch s;
    // (kLanePad more, so the widest lanes can be read from any receiver.)
    for (std::vector<float>* a : {&s.px, &s.py, &s.pz, &s.qx, &s.qy, &s.qz}) a->resize(most + kLanePad);
    s.own.resize(most + kLanePad);
    s.blockLo.resize((most + kBlock - 1) / kBlock);
    s.blockHi.resize((most + kBlock - 1) / kBlock);
    const size_t room = most + kLanePad + 1;
    s.boxFloats.resize(room * 49);
    s.boxInts.resize(room * 2);
    float* f = s.boxFloats.data();
    int32_t* k = s.boxInts.data();
    for (float** list : {&s.box.px, &s.box.py, &s.box.pz, &s.box.qx, &s.box.qy, &s.box.qz, &s.box.dist})
      *list = f, f += room;
    for (float*& list : s.box.share) list = f, f += room;
    s.box.at = k, k += room;
    s.box.faces = k, k += room;
    for (auto& face : s.box.faceSeen)
      for (float*& list : face) list = f, f += room;
    for (size_t i = next++; i < busy.size(); i = next++) shadeCell(busy[i], s);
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

  // The darkened vertices' colours: counted by chunk first, so a chunk
  // without colours gets its white ones before any is scaled.
  std::vector<size_t> changed(nc, 0);
  for (uint32_t c : busy)
    for (uint32_t r = cellRecv[c]; r < cellRecv[c + 1]; ++r) changed[sorted[r].chunk] += shadeOf[r] < 1.0f;
  size_t darkened = 0;
  for (size_t ci = 0; ci < nc; ++ci) {
    if (!changed[ci]) continue;
    darkened += changed[ci];
    Mesh& mesh = *batch.chunks[ci].mesh;
    if (mesh.colors.size() != mesh.vertices.size()) mesh.colors.assign(mesh.vertices.size(), Vec4(1.0f));
  }
  // Colours are sRGB-encoded multipliers: scale their linear value (decoded
  // once for each run of vertices of one colour).
  Vec3 encoded(0.0f), linear = ToLinear(encoded);
  for (uint32_t c : busy)
    for (uint32_t r = cellRecv[c]; r < cellRecv[c + 1]; ++r) {
      const float sh = shadeOf[r];
      if (sh >= 1.0f) continue;
      Vec4& colour = batch.chunks[sorted[r].chunk].mesh->colors[sorted[r].vertex];
      const Vec3 cl(colour);
      if (!SameBits(cl, encoded)) encoded = cl, linear = ToLinear(cl);
      colour = Vec4(ToSrgb(linear * sh), colour.w);
    }
  for (size_t ci = 0; ci < nc; ++ci)
    if (changed[ci]) batch.chunks[ci].mesh->MarkChanged();
  return darkened;
}

}  // namespace eng::render_internal
