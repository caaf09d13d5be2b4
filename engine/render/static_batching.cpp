#include "engine/render/static_batching.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <cstddef>
#include <iterator>
#include <map>
#include <optional>
#include <tuple>

#include "engine/core/scene_object.h"
#include "engine/render/contact_shade.h"
#include "engine/render/internal.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/shapes.h"

namespace eng {
using namespace render_internal;

namespace {
uint32_t g_nextBatchId = 1;

// Members merge when their materials draw alike but for colour and tiling
// (the same texture, surface, clip, sides, highlight and ground order), whatever their
// colours and overrides: a chunk whose members differ in colour carries the
// colours per vertex, and every chunk's texture coordinates carry their
// material's tiling and offset. Transparent materials keep a chunk each, so blending
// keeps its order. The groups are built in key order, which is the chunks'
// order, and the contact shading sums each vertex's neighbours in that order:
// a texture stands in the key by its id, as an address would make both follow
// the allocator.
struct Key {
  uint32_t baseMap;  // the texture's id, 0 for none
  int surface, alphaClip;
  float alphaCutoff;
  int doubleSided;
  float smoothness;
  int renderQueueOffset;
  int groundOrder;
  uint32_t transparentMaterial;  // the material's id when transparent, else 0
  int shadowCasting, receiveShadows, layer;
  auto tie() const {
    return std::tie(baseMap, surface, alphaClip, alphaCutoff, doubleSided, smoothness, renderQueueOffset, groundOrder,
                    transparentMaterial, shadowCasting, receiveShadows, layer);
  }
  bool operator<(const Key& o) const { return tie() < o.tie(); }
};

struct Layout;

// One sub-mesh of a merged renderer. The renderer, its mesh and materials
// outlive the merging, so an entry only points at them.
struct Entry {
  MeshRenderer* renderer;
  const Mesh* mesh;               // the renderer's, or the stand-in it casts through
  const MaterialPtr* material;    // in the renderer's list
  SubMesh sub;
  Bounds bounds;                  // the renderer's in the world
  uint32_t order = 0;             // of gathering
  uint32_t materialId = 0;        // the material's, to sort by
  const Layout* layout = nullptr;  // once looked up (see Layouts)
  const Material& mat() const { return **material; }
  const std::optional<Color>& base() const { return renderer->baseColorOverride(); }  // sRGB
  const std::optional<Color>& emission() const { return renderer->emissionOverride(); }
};
using Entries = std::vector<Entry*>;

bool SameColours(const Entry& a, const Entry& b) {
  return a.mat().baseColor == b.mat().baseColor && a.mat().emissionColor == b.mat().emissionColor &&
         a.base() == b.base() && a.emission() == b.emission();
}

// The colours the shaders take for an entry, as a plain draw of it sets them.
VertexColours::Vertex LinearColours(const Entry& e) {
  Color c = e.base().value_or(e.mat().baseColor);
  return {Vec4(ToLinear(Vec3(c)), c.a), ToLinear(Vec3(e.emission().value_or(e.mat().emissionColor)))};
}

// In the shadow map a clip-free opaque material only decides which faces are
// drawn, so casters of many materials share position-only chunks.
struct ShadowKey {
  int doubleSided, layer;
  auto tie() const { return std::tie(doubleSided, layer); }
  bool operator<(const ShadowKey& o) const { return tie() < o.tie(); }
};
bool CastsInShadowChunk(const Renderer& r, const Material& m) {
  return r.shadowCasting && !m.transparent() && !m.alphaClip;
}
// Small spheres and cylinders cast through 12-segment stand-ins: at a few
// centimetres per shadow texel their curve cannot show.
constexpr float kCoarseCasterSize = 1.0f;  // m, largest world extent
constexpr float kDetailChunkSize = 64.0f;  // m, widest spread of a chunk of small spheres

// Splits a group in two at the median of its longest axis until each part
// is small enough on the ground and in vertices: chunks are as big as they
// may be (few draws) and no bigger (culling still works).
void Split(Entries& es, size_t begin, size_t end, float maxExtent, size_t maxVerts,
           std::vector<std::pair<size_t, size_t>>& out) {
  Bounds b{es[begin]->bounds.center, Vec3(0.0f)};
  size_t verts = 0;
  for (size_t i = begin; i < end; ++i) {
    b.Encapsulate(es[i]->bounds.center);
    verts += es[i]->mesh->vertices.size();
  }
  Vec3 size = b.size();
  bool tooWide = std::max(size.x, size.z) > maxExtent;
  if (end - begin <= 1 || (!tooWide && verts <= maxVerts)) {
    out.push_back({begin, end});
    return;
  }
  int axis = size.x >= size.z ? 0 : 2;
  if (size.y > std::max(size.x, size.z)) axis = 1;
  size_t mid = begin + (end - begin) / 2;
  std::nth_element(es.begin() + static_cast<long>(begin), es.begin() + static_cast<long>(mid),
                   es.begin() + static_cast<long>(end),
                   [axis](const Entry* a, const Entry* c) { return a->bounds.center[axis] < c->bounds.center[axis]; });
  Split(es, begin, mid, maxExtent, maxVerts, out);
  Split(es, mid, end, maxExtent, maxVerts, out);
}
}  // namespace

namespace render_internal {
void MaintainBatches() {
  auto& batches = Batches();
  std::erase_if(batches, [](const std::unique_ptr<Batch>& b) { return b->root == nullptr; });
  if (!g_batchMembershipDirty) return;
  g_batchMembershipDirty = false;
  for (auto& b : batches)
    for (BatchChunk& c : b->chunks) {
      c.runs.clear();
      c.drawnIndices = 0;
      for (auto& m : c.members) {
        Renderer* r = m.renderer.get();
        if (!r || r->batchId_ != b->id) continue;
        // Colours changed since merging: it leaves the batch and draws alone.
        if (r->overrideVersion() != m.overrideVersion) {
          r->batchId_ = 0;
          NoteBatchingChanged();
          continue;
        }
        if (!r->isActiveAndEnabled() || m.indexCount == 0) continue;
        if (!c.runs.empty() && c.runs.back().start + c.runs.back().count == m.indexStart)
          c.runs.back().count += m.indexCount;
        else
          c.runs.push_back({m.indexStart, m.indexCount});
        c.drawnIndices += m.indexCount;
      }
    }
}
}  // namespace render_internal

namespace {

// The renderers below a root, sorted into the groups that merge: the main
// pass's groups, the small spheres' own groups, and the shadow casters'.
struct Groups {
  std::vector<Entry> entries;  // the groups' members, in the order gathered
  std::map<Key, Entries> main;
  // Small spheres (960 triangles each): in chunks of their own, kept small
  // enough that each can be drawn through coarse stand-ins once far away.
  std::map<Key, Entries> detail;
  std::map<ShadowKey, Entries> shadow;
};

// Every active, unbatched, unskinned renderer with geometry below `root`,
// one entry per sub-mesh; counts the renderers that joined.
Groups Gather(SceneObject* root, StaticBatchInfo& info) {
  Groups groups;
  std::vector<MeshRenderer*> rs = root->GetComponentsInChildren<MeshRenderer>(false);
  // The renderers that may join, first: the entries' list is made big
  // enough for all of them (a main and a shadow entry a sub-mesh) before
  // the groups point into it.
  std::vector<std::pair<MeshRenderer*, const Mesh*>> joining;
  joining.reserve(rs.size());
  size_t most = 0;
  for (MeshRenderer* r : rs) {
    if (!r->isActiveAndEnabled() || r->batched()) continue;
    const Mesh* mesh = r->mesh().get();  // held by the renderer's filter
    if (!mesh || mesh->vertices.empty() || mesh->indices.empty() || r->materials.empty()) continue;
    if (!mesh->boneWeights.empty()) continue;
    joining.push_back({r, mesh});
    most += 2 * static_cast<size_t>(mesh->subMeshCount());
  }
  groups.entries.reserve(most);
  const Mesh* sphere = Shapes::Sphere().get();
  uint32_t order = 0;
  for (auto [r, mesh] : joining) {
    Bounds wb = r->worldBounds();
    bool any = false;
    for (int s = 0; s < mesh->subMeshCount(); ++s) {
      const MaterialPtr& mat = r->materials[std::min<size_t>(s, r->materials.size() - 1)];
      if (!mat) continue;
      Key k{};
      k.baseMap = mat->baseMap ? mat->baseMap->id() : 0;
      k.surface = static_cast<int>(mat->surface);
      k.alphaClip = mat->alphaClip;
      k.alphaCutoff = mat->alphaClip ? mat->alphaCutoff : 0.0f;
      k.doubleSided = mat->doubleSided;
      k.smoothness = mat->smoothness;
      k.renderQueueOffset = mat->renderQueueOffset;
      k.groundOrder = mat->groundOrder;
      k.transparentMaterial = mat->transparent() ? mat->id() : 0;
      k.shadowCasting = r->shadowCasting;
      k.receiveShadows = r->receiveShadows;
      k.layer = r->object().layer();
      const bool small = std::max({wb.size().x, wb.size().y, wb.size().z}) < kCoarseCasterSize;
      Entry* e = &groups.entries.emplace_back(Entry{r, mesh, &mat, mesh->subMesh(s), wb, order++, mat->id()});
      if (small && mesh == sphere && !mat->transparent()) groups.detail[k].push_back(e);
      else groups.main[k].push_back(e);
      if (CastsInShadowChunk(*r, *mat)) {
        const Mesh* caster = mesh;
        if (MeshPtr coarse = Shapes::Coarse(mesh); coarse && small) caster = coarse.get();  // kept by Shapes
        groups.shadow[{mat->doubleSided, k.layer}].push_back(
            &groups.entries.emplace_back(Entry{r, caster, &mat, caster->subMesh(s), wb}));
      }
      any = true;
    }
    if (any) ++info.renderers;
  }
  return groups;
}

// How the triangles of one sub-mesh land in a chunk, the same for every
// entry of that mesh and sub-mesh: the source vertices they use, each once,
// in the order first used, and their indices into that list (shared by the
// many copies of a prop). A sub-mesh that uses a stretch of its mesh's
// vertices in order (first, first + 1, ...) needs no lists: its indices less
// `first` are the new ones.
struct Layout {
  bool stretch = true;  // the vertices are first, first + 1, ..., in order
  uint32_t first = 0;
  uint32_t vertices = 0;  // distinct vertices used
  uint32_t indices = 0;   // three a whole triangle
  std::vector<uint32_t> used;   // unless a stretch: the source vertex of each added one
  std::vector<uint32_t> local;  // unless a stretch: each index into `used`
};

// The layouts of the sub-meshes met so far, and the normals computed for
// meshes without any (as the renderer computes them on upload), each made
// once however many entries share the mesh.
class Layouts {
public:
  const Layout& Of(Entry& e) {
    if (e.layout) return *e.layout;
    auto [it, fresh] = known_.try_emplace({e.mesh, e.sub.indexStart, e.sub.indexCount});
    if (fresh) Make(*e.mesh, e.sub, it->second);
    e.layout = &it->second;
    return it->second;
  }

  const std::vector<Vec3>& NormalsOf(const Mesh& src) {
    if (src.normals.size() == src.vertices.size()) return src.normals;
    auto [it, fresh] = normals_.try_emplace(&src);
    if (fresh) it->second = ComputeNormals(src);
    return it->second;
  }

private:
  void Make(const Mesh& src, SubMesh sub, Layout& l) {
    const uint32_t count = static_cast<uint32_t>(src.vertices.size());
    const uint32_t end = std::min<uint32_t>(sub.indexStart + sub.indexCount, static_cast<uint32_t>(src.indices.size()));
    const uint32_t* idx = src.indices.data();
    for (uint32_t t = sub.indexStart; t + 2 < end; t += 3) l.indices += 3;
    if (l.indices == 0) return;
    // A stretch while each index is one already met or the next after them.
    l.first = idx[sub.indexStart];
    for (uint32_t t = sub.indexStart; t < sub.indexStart + l.indices && l.stretch; ++t) {
      const uint32_t i = idx[t];
      if (i >= count || i < l.first || i > l.first + l.vertices) l.stretch = false;
      else if (i == l.first + l.vertices) ++l.vertices;
    }
    if (l.stretch) return;
    // Out of range indices take vertex 0, as the renderer draws them.
    remap_.assign(count, UINT32_MAX);
    scratch_.clear();
    l.local.reserve(l.indices);
    for (uint32_t t = sub.indexStart; t < sub.indexStart + l.indices; ++t) {
      uint32_t i = idx[t];
      if (i >= count) i = 0;
      if (remap_[i] == UINT32_MAX) {
        remap_[i] = static_cast<uint32_t>(scratch_.size());
        scratch_.push_back(i);
      }
      l.local.push_back(remap_[i]);
    }
    l.used.assign(scratch_.begin(), scratch_.end());
    l.vertices = static_cast<uint32_t>(l.used.size());
  }

  std::map<std::tuple<const Mesh*, uint32_t, uint32_t>, Layout> known_;
  std::map<const Mesh*, std::vector<Vec3>> normals_;
  std::vector<uint32_t> remap_, scratch_;  // kept between meshes for their room
};

// Walks make(0), make(1), ...: what AppendMade builds a list's new values
// from, in place.
template <class T, class Make>
struct Made {
  using iterator_category = std::random_access_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = const T*;
  using reference = T;
  Make* make;
  difference_type k;
  T operator*() const { return (*make)(static_cast<size_t>(k)); }
  T operator[](difference_type d) const { return (*make)(static_cast<size_t>(k + d)); }
  Made& operator++() { return ++k, *this; }
  Made operator++(int) { return {make, k++}; }
  Made& operator--() { return --k, *this; }
  Made operator--(int) { return {make, k--}; }
  Made& operator+=(difference_type d) { return k += d, *this; }
  Made& operator-=(difference_type d) { return k -= d, *this; }
  Made operator+(difference_type d) const { return {make, k + d}; }
  Made operator-(difference_type d) const { return {make, k - d}; }
  difference_type operator-(const Made& o) const { return k - o.k; }
  bool operator==(const Made& o) const { return k == o.k; }
  auto operator<=>(const Made& o) const { return k <=> o.k; }
};

// Appends make(0), ..., make(n - 1) to `v`, in that order, which has room
// for them already (the lists are made their final size before filling):
// built in place, neither zero-filled first nor checked for room one by one.
template <class T, class Make>
void AppendMade(std::vector<T>& v, size_t n, Make make) {
  using It = Made<T, Make>;
  v.insert(v.end(), It{&make, 0}, It{&make, static_cast<std::ptrdiff_t>(n)});
}

// A chunk's box as it fills: the vertices' least and greatest coordinates,
// taken in the order of the vertices as Mesh::RecalculateBounds takes them.
struct Extent {
  Vec3 lo{0.0f}, hi{0.0f};
  bool any = false;
};
void TakeBounds(Mesh& mesh, const Extent& e) { mesh.bounds = e.any ? Bounds::FromMinMax(e.lo, e.hi) : Bounds{}; }

// Appends to `dst` the values of `src` an entry's layout uses, in its order:
// the stretch copied whole, else one by one. `fill` stands in for values past
// the end of `src` (a list shorter than the mesh's vertices).
template <class T>
void AppendUsed(std::vector<T>& dst, const std::vector<T>& src, const Layout& l, const T& fill) {
  if (l.stretch && size_t{l.first} + l.vertices <= src.size()) {
    dst.insert(dst.end(), src.begin() + l.first, src.begin() + l.first + l.vertices);
    return;
  }
  const T* s = src.data();
  const size_t count = src.size();
  const uint32_t first = l.first;
  const uint32_t* used = l.used.data();
  const bool stretch = l.stretch;
  AppendMade(dst, l.vertices, [=](size_t k) {
    const uint32_t i = stretch ? first + static_cast<uint32_t>(k) : used[k];
    return i < count ? s[i] : fill;
  });
}

// Appends the triangles of an entry's sub-mesh to `chunk`'s mesh, moved into
// the world (the winding turned back under a mirroring matrix), with only the
// vertices they use, and records the entry as a member. `full` also brings
// the normals (the ones the renderer computes on upload for a mesh without),
// the texture coordinates with the material's tiling and, `withColors`, the
// vertex colours, as the main pass draws them; shadow casters need positions
// only. `extent` takes the new positions.
//
// Each list takes the source values first and is then worked on where it
// lies, in plain loops over values just written (still in the cache), with
// the matrices in locals of their own that no written value can alias.
void AppendMember(BatchChunk& chunk, Entry& e, bool full, bool withColors, Layouts& layouts, Extent& extent) {
  Mesh& dst = *chunk.mesh;
  const Mesh& src = *e.mesh;
  const Layout& l = layouts.Of(e);
  const Mat4 m = e.renderer->transform().localToWorld();
  const bool mirrored = glm::determinant(Mat3(m)) < 0.0f;
  const uint32_t base = static_cast<uint32_t>(dst.vertices.size());
  const uint32_t start = static_cast<uint32_t>(dst.indices.size());
  const size_t n = l.vertices;

  AppendUsed(dst.vertices, src.vertices, l, src.vertices.empty() ? Vec3(0.0f) : src.vertices[0]);
  if (n) {
    Vec3* p = dst.vertices.data() + base;
    Vec3 lo = extent.lo, hi = extent.hi;
    if (!extent.any) lo = hi = Vec3(m * Vec4(p[0], 1.0f)), extent.any = true;
    for (size_t k = 0; k < n; ++k) {
      const Vec3 w = Vec3(m * Vec4(p[k], 1.0f));
      p[k] = w;
      lo = glm::min(lo, w);
      hi = glm::max(hi, w);
    }
    extent.lo = lo, extent.hi = hi;
  }
  if (full) {
    const Mat3 nm = glm::transpose(glm::inverse(Mat3(m)));
    AppendUsed(dst.normals, layouts.NormalsOf(src), l, Vec3(0.0f));
    Vec3* nv = dst.normals.data() + base;
    for (size_t k = 0; k < n; ++k) nv[k] = Normalized(nm * nv[k]);
    const Vec2 scale = e.mat().textureScale, offset = e.mat().textureOffset;
    AppendUsed(dst.uvs, src.uvs, l, Vec2(0.0f));
    Vec2* uv = dst.uvs.data() + base;
    for (size_t k = 0; k < n; ++k) uv[k] = uv[k] * scale + offset;
    if (withColors) AppendUsed(dst.colors, src.colors, l, Color(1.0f));
  }
  // Each corner's index among the added vertices: the sub-mesh's own less
  // `first` in a stretch, else the layout's; under a mirroring matrix every
  // triangle's last two corners swap.
  if (l.indices) {
    const uint32_t* from = l.stretch ? src.indices.data() + e.sub.indexStart : l.local.data();
    dst.indices.insert(dst.indices.end(), from, from + l.indices);
    uint32_t* ix = dst.indices.data() + start;
    const uint32_t shift = l.stretch ? base - l.first : base;  // modulo 2^32, as the sum it stands for
    for (size_t k = 0; k < l.indices; ++k) ix[k] += shift;
    if (mirrored)
      for (size_t k = 0; k < l.indices; k += 3) std::swap(ix[k + 1], ix[k + 2]);
  }
  chunk.members.push_back({Ref<Renderer>(e.renderer), start, l.indices, e.renderer->overrideVersion(), e.bounds});
}

// Makes room in a chunk begun at entries[first] for the entries it will
// take: up to the one that would carry it past maxChunkVertices.
void Reserve(BatchChunk& chunk, const Entries& entries, size_t first, size_t end, bool full, bool withColors,
             Layouts& layouts) {
  size_t verts = 0, indices = 0, members = 0;
  for (size_t i = first; i < end; ++i) {
    if (i > first && verts + entries[i]->mesh->vertices.size() > StaticBatching::maxChunkVertices) break;
    const Layout& l = layouts.Of(*entries[i]);
    verts += l.vertices, indices += l.indices, ++members;
  }
  Mesh& m = *chunk.mesh;
  m.vertices.reserve(verts);
  m.indices.reserve(indices);
  if (full) {
    m.normals.reserve(verts);
    m.uvs.reserve(verts);
    if (withColors) m.colors.reserve(verts);
  }
  chunk.members.reserve(members);
}

// Builds the chunks of entries [pb, pe) of one main-pass group (more than one
// only if they hold too many vertices), at level of detail `lod`.
void BuildPart(Batch& batch, const Key& key, Entries& entries, size_t pb, size_t pe, int lod, Layouts& layouts) {
  bool withColors = std::any_of(entries.begin() + static_cast<long>(pb), entries.begin() + static_cast<long>(pe),
                                [](const Entry* e) { return !e->mesh->colors.empty(); });
  BatchChunk* chunk = nullptr;
  const Entry* first = nullptr;  // of the chunk: its colours, unless they differ
  bool mixed = false;
  std::vector<VertexColours::Vertex> colours;  // per vertex of the chunk, once its members differ
  Extent extent;
  auto finish = [&] {
    if (chunk) TakeBounds(*chunk->mesh, extent);
    extent = {};
    if (chunk && mixed) {
      chunk->colours = std::make_shared<VertexColours>();
      chunk->colours->vertices = std::move(colours);
    }
    colours.clear();
    mixed = false;
  };
  for (size_t ei = pb; ei < pe; ++ei) {
    Entry& e = *entries[ei];
    if (!chunk || chunk->mesh->vertices.size() + e.mesh->vertices.size() > StaticBatching::maxChunkVertices) {
      finish();
      batch.chunks.emplace_back();
      chunk = &batch.chunks.back();
      first = &e;
      chunk->material = *e.material;
      chunk->hasBaseOverride = e.base().has_value();
      chunk->hasEmissionOverride = e.emission().has_value();
      chunk->baseOverride = e.base().value_or(Color(0.0f));
      chunk->emissionOverride = e.emission().value_or(Color(0.0f));
      chunk->uvBaked = true;
      chunk->lod = lod;
      chunk->shadowCasting = key.shadowCasting;
      chunk->receiveShadows = key.receiveShadows;
      chunk->layer = key.layer;
      chunk->mesh = std::make_shared<Mesh>(e.mat().name + " (batch)");
      Reserve(*chunk, entries, ei, pe, true, withColors, layouts);
    }
    const size_t before = chunk->mesh->vertices.size();
    AppendMember(*chunk, e, true, withColors, layouts, extent);
    if (!mixed && !SameColours(e, *first)) {
      // The members so far all had the first's colours.
      mixed = true;
      colours.reserve(chunk->mesh->vertices.capacity());
      colours.assign(before, LinearColours(*first));
    }
    if (mixed) colours.resize(chunk->mesh->vertices.size(), LinearColours(e));
    e.renderer->batchId_ = batch.id;
    NoteBatchingChanged();
    if (lod) chunk->lodRadius = std::max(chunk->lodRadius, Length(e.bounds.extents));
  }
  finish();
}

// Within a chunk, materials in the order they drew in apart (where two
// surfaces tie in depth the later still wins), members as built.
void InDrawOrder(Entries& entries, size_t pb, size_t pe) {
  std::sort(entries.begin() + static_cast<long>(pb), entries.begin() + static_cast<long>(pe),
            [](const Entry* a, const Entry* b) {
              return a->materialId != b->materialId ? a->materialId < b->materialId : a->order < b->order;
            });
}

// Each part of the small spheres as built, then through the stand-ins: the
// renderer draws one of the two.
void BuildDetailGroup(Batch& batch, const Key& key, Entries& entries, Layouts& layouts) {
  std::vector<std::pair<size_t, size_t>> parts;
  Split(entries, 0, entries.size(), kDetailChunkSize, std::max<size_t>(StaticBatching::maxChunkVertices, 1), parts);
  std::vector<Entry> coarse;
  Entries coarseOf;
  for (auto [pb, pe] : parts) {
    InDrawOrder(entries, pb, pe);
    const size_t first = batch.chunks.size();
    BuildPart(batch, key, entries, pb, pe, 1, layouts);
    if (batch.chunks.size() != first + 1) {  // split for its vertices: drawn as built
      for (size_t i = first; i < batch.chunks.size(); ++i) batch.chunks[i].lod = 0;
      continue;
    }
    coarse.clear();
    coarseOf.clear();
    coarse.reserve(pe - pb);
    for (size_t i = pb; i < pe; ++i) {
      Entry& e = coarse.emplace_back(*entries[i]);
      e.mesh = Shapes::Coarse(e.mesh).get();  // kept by Shapes
      e.layout = nullptr;
      coarseOf.push_back(&e);
    }
    BuildPart(batch, key, coarseOf, 0, coarseOf.size(), 2, layouts);
  }
}

// The position-only chunks of one shadow group.
void BuildShadowGroup(Batch& batch, const ShadowKey& key, Entries& entries, Layouts& layouts) {
  std::vector<std::pair<size_t, size_t>> parts;
  Split(entries, 0, entries.size(), std::max(StaticBatching::chunkSize, 1.0f),
        std::max<size_t>(StaticBatching::maxChunkVertices, 1), parts);
  for (auto [pb, pe] : parts) {
    BatchChunk* chunk = nullptr;
    Extent extent;
    for (size_t ei = pb; ei < pe; ++ei) {
      Entry& e = *entries[ei];
      if (!chunk || chunk->mesh->vertices.size() + e.mesh->vertices.size() > StaticBatching::maxChunkVertices) {
        if (chunk) TakeBounds(*chunk->mesh, extent);
        extent = {};
        batch.chunks.emplace_back();
        chunk = &batch.chunks.back();
        chunk->material = *e.material;  // stands for the key: its sides, no clip
        chunk->shadowOnly = true;
        chunk->layer = key.layer;
        chunk->mesh = std::make_shared<Mesh>("shadow casters (batch)");
        Reserve(*chunk, entries, ei, pe, false, false, layouts);
      }
      AppendMember(*chunk, e, false, false, layouts, extent);
    }
    if (chunk) TakeBounds(*chunk->mesh, extent);
  }
}

// The boxes round each block of a chunk's members and their largest
// half-extents. Each box is widened by a centimetre and a little more far
// from the origin, more than the rounding of any test of it, so a view that
// misses it misses every member inside.
void MakeMemberBlocks(BatchChunk& c) {
  constexpr size_t kBlock = BatchChunk::kMemberBlock;
  c.memberBlocks.clear();
  c.memberBlocks.reserve((c.members.size() + kBlock - 1) / kBlock);
  for (size_t i = 0; i < c.members.size(); i += kBlock) {
    Vec3 lo = c.members[i].bounds.min(), hi = c.members[i].bounds.max(), largest = c.members[i].bounds.extents;
    for (size_t k = i + 1; k < std::min(i + kBlock, c.members.size()); ++k) {
      lo = glm::min(lo, c.members[k].bounds.min());
      hi = glm::max(hi, c.members[k].bounds.max());
      largest = glm::max(largest, c.members[k].bounds.extents);
    }
    const float far = std::max({std::abs(lo.x), std::abs(lo.y), std::abs(lo.z), std::abs(hi.x), std::abs(hi.y), std::abs(hi.z)});
    const float pad = 0.01f + 1e-5f * far;
    c.memberBlocks.push_back({Bounds{(lo + hi) * 0.5f, (hi - lo) * 0.5f + Vec3(pad)}, largest});
  }
}

// Every chunk's lists trimmed, its draw runs, bounds and the bounds its level
// of detail chooses by; the batch's vertex count.
void Seal(Batch& batch, StaticBatchInfo& info) {
  for (size_t i = 0; i < batch.chunks.size(); ++i) {
    BatchChunk& c = batch.chunks[i];
    // The lists were made their final size before filling, so this trims
    // nothing unless a count was off; chunks out of view keep them until
    // first drawn, so they must not hold more than they use.
    c.mesh->vertices.shrink_to_fit();
    c.mesh->normals.shrink_to_fit();
    c.mesh->uvs.shrink_to_fit();
    c.mesh->colors.shrink_to_fit();
    c.mesh->indices.shrink_to_fit();
    if (c.colours) c.colours->vertices.shrink_to_fit();
    c.drawnIndices = static_cast<uint32_t>(c.mesh->indices.size());
    c.runs = {{0, c.drawnIndices}};
    MakeMemberBlocks(c);
    c.bounds = c.mesh->bounds;  // taken as the vertices went in
    // A part and its stand-in choose by the same box.
    c.lodBounds = c.lod == 2 ? batch.chunks[i - 1].bounds : c.bounds;
    info.vertices += c.mesh->vertices.size();
  }
}

}  // namespace

StaticBatchInfo StaticBatching::Combine(SceneObject* root) {
  StaticBatchInfo info;
  // Batches of roots gone are freed here too, not only when a frame is drawn:
  // headless runs that build scene after scene stay at one scene's worth.
  std::erase_if(Batches(), [](const std::unique_ptr<Batch>& b) { return b->root == nullptr; });
  if (!root) return info;
  Groups groups = Gather(root, info);
  if (groups.main.empty() && groups.detail.empty()) return info;

  auto batch = std::make_unique<Batch>();
  batch->id = g_nextBatchId++;
  batch->root = root;
  Layouts layouts;
  for (auto& [key, entries] : groups.main) {
    std::vector<std::pair<size_t, size_t>> parts;
    Split(entries, 0, entries.size(), std::max(chunkSize, 1.0f), std::max<size_t>(maxChunkVertices, 1), parts);
    for (auto [pb, pe] : parts) {
      InDrawOrder(entries, pb, pe);
      BuildPart(*batch, key, entries, pb, pe, 0, layouts);
    }
  }
  for (auto& [key, entries] : groups.detail) BuildDetailGroup(*batch, key, entries, layouts);
  // Their chunks in the main pass no longer cast.
  for (BatchChunk& c : batch->chunks)
    if (c.shadowCasting && !c.material->transparent() && !c.material->alphaClip) c.shadowCasting = false;
  for (auto& [key, entries] : groups.shadow) BuildShadowGroup(*batch, key, entries, layouts);
  if (shadeContacts) info.shaded = ShadeContacts(*batch);
  Seal(*batch, info);
  info.chunks = static_cast<int>(batch->chunks.size());
  Batches().push_back(std::move(batch));
  g_batchMembershipDirty = true;  // members already off are left out at once
  return info;
}

}  // namespace eng
