#include "engine/render/static_batching.h"

#include <algorithm>
#include <array>
#include <cmath>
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
// keeps its order.
struct Key {
  const Texture* baseMap;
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

struct Entry {
  MeshRenderer* renderer;
  MeshPtr mesh;
  MaterialPtr material;
  SubMesh sub;
  Vec3 centre;  // world bounds centre of the renderer
  std::optional<Color> base, emission;  // the renderer's overrides (sRGB)
  uint32_t order = 0;                   // of gathering
};

bool SameColours(const Entry& a, const Entry& b) {
  return a.material->baseColor == b.material->baseColor && a.material->emissionColor == b.material->emissionColor &&
         a.base == b.base && a.emission == b.emission;
}

// The colours the shaders take for an entry, as a plain draw of it sets them.
VertexColours::Vertex LinearColours(const Entry& e) {
  Color c = e.base.value_or(e.material->baseColor);
  return {Vec4(ToLinear(Vec3(c)), c.a), ToLinear(Vec3(e.emission.value_or(e.material->emissionColor)))};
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
void Split(std::vector<Entry>& es, size_t begin, size_t end, float maxExtent, size_t maxVerts,
           std::vector<std::pair<size_t, size_t>>& out) {
  Bounds b{es[begin].centre, Vec3(0.0f)};
  size_t verts = 0;
  for (size_t i = begin; i < end; ++i) {
    b.Encapsulate(es[i].centre);
    verts += es[i].mesh->vertices.size();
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
                   [axis](const Entry& a, const Entry& c) { return a.centre[axis] < c.centre[axis]; });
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
  std::map<Key, std::vector<Entry>> main;
  // Small spheres (960 triangles each): in chunks of their own, kept small
  // enough that each can be drawn through coarse stand-ins once far away.
  std::map<Key, std::vector<Entry>> detail;
  std::map<ShadowKey, std::vector<Entry>> shadow;
};

// Every active, unbatched, unskinned renderer with geometry below `root`,
// one entry per sub-mesh; counts the renderers that joined.
Groups Gather(SceneObject* root, StaticBatchInfo& info) {
  Groups groups;
  std::vector<MeshRenderer*> rs = root->GetComponentsInChildren<MeshRenderer>(false);
  uint32_t order = 0;
  for (MeshRenderer* r : rs) {
    if (!r->isActiveAndEnabled() || r->batched()) continue;
    MeshPtr mesh = r->mesh();
    if (!mesh || mesh->vertices.empty() || mesh->indices.empty() || r->materials.empty()) continue;
    if (!mesh->boneWeights.empty()) continue;
    Bounds wb = r->worldBounds();
    bool any = false;
    for (int s = 0; s < mesh->subMeshCount(); ++s) {
      MaterialPtr mat = r->materials[std::min<size_t>(s, r->materials.size() - 1)];
      if (!mat) continue;
      Key k{};
      k.baseMap = mat->baseMap.get();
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
      Entry e{r, mesh, mat, mesh->subMesh(s), wb.center, r->baseColorOverride(), r->emissionOverride(), order++};
      if (small && mesh == Shapes::Sphere() && !mat->transparent()) groups.detail[k].push_back(e);
      else groups.main[k].push_back(e);
      if (CastsInShadowChunk(*r, *mat)) {
        MeshPtr caster = mesh;
        if (MeshPtr coarse = Shapes::Coarse(mesh.get()); coarse && small) caster = coarse;
        groups.shadow[{mat->doubleSided, k.layer}].push_back({r, caster, mat, caster->subMesh(s), wb.center, {}, {}});
      }
      any = true;
    }
    if (any) ++info.renderers;
  }
  return groups;
}

// Appends the triangles of an entry's sub-mesh to `chunk`'s mesh, moved into
// the world (the winding turned back under a mirroring matrix), with only the
// vertices they use, and records the entry as a member. `full` also brings
// the normals (the ones the renderer computes on upload for a mesh without),
// the texture coordinates with the material's tiling and, `withColors`, the
// vertex colours, as the main pass draws them; shadow casters need positions
// only.
void AppendMember(BatchChunk& chunk, const Entry& e, bool full, bool withColors) {
  Mesh& dst = *chunk.mesh;
  const Mesh& src = *e.mesh;
  const Mat4& m = e.renderer->transform().localToWorld();
  const bool mirrored = glm::determinant(Mat3(m)) < 0.0f;
  Mat3 nm(1.0f);
  std::vector<Vec3> computed;
  const std::vector<Vec3>* normals = &src.normals;
  if (full) {
    nm = glm::transpose(glm::inverse(Mat3(m)));
    if (src.normals.size() != src.vertices.size()) {
      computed = ComputeNormals(src);
      normals = &computed;
    }
  }
  static thread_local std::vector<uint32_t> remap;  // kept between calls for its capacity
  remap.assign(src.vertices.size(), UINT32_MAX);
  const uint32_t start = static_cast<uint32_t>(dst.indices.size());
  const uint32_t end = std::min<uint32_t>(e.sub.indexStart + e.sub.indexCount, static_cast<uint32_t>(src.indices.size()));
  auto vertexOf = [&](uint32_t i) {
    if (i >= src.vertices.size()) i = 0;
    if (remap[i] == UINT32_MAX) {
      remap[i] = static_cast<uint32_t>(dst.vertices.size());
      dst.vertices.push_back(Vec3(m * Vec4(src.vertices[i], 1.0f)));
      if (full) {
        Vec3 n = (*normals)[i];
        dst.normals.push_back(Normalized(nm * n));
        const Vec2 uv = i < src.uvs.size() ? src.uvs[i] : Vec2(0.0f);
        dst.uvs.push_back(uv * e.material->textureScale + e.material->textureOffset);
        if (withColors) dst.colors.push_back(i < src.colors.size() ? src.colors[i] : Color(1.0f));
      }
    }
    return remap[i];
  };
  for (uint32_t t = e.sub.indexStart; t + 2 < end; t += 3) {
    uint32_t a = vertexOf(src.indices[t]), b = vertexOf(src.indices[t + 1]), c = vertexOf(src.indices[t + 2]);
    if (mirrored) std::swap(b, c);
    dst.indices.push_back(a);
    dst.indices.push_back(b);
    dst.indices.push_back(c);
  }
  const uint32_t count = static_cast<uint32_t>(dst.indices.size()) - start;
  chunk.members.push_back({Ref<Renderer>(e.renderer), start, count, e.renderer->overrideVersion(), e.renderer->worldBounds()});
}

// What an entry adds to a chunk: the distinct vertices its sub-mesh's
// triangles use and three indices a triangle, as AppendMember appends them.
// Counted once for each mesh and sub-mesh, so each chunk's lists can be made
// their final size before they are filled (no regrowing, no trimming).
struct Adds {
  size_t vertices = 0, indices = 0;
};
class AddsCounter {
public:
  Adds operator()(const Entry& e) {
    auto [it, fresh] = known_.try_emplace({e.mesh.get(), e.sub.indexStart, e.sub.indexCount});
    if (!fresh) return it->second;
    const Mesh& src = *e.mesh;
    used_.assign(src.vertices.size(), 0);
    const uint32_t end = std::min<uint32_t>(e.sub.indexStart + e.sub.indexCount, static_cast<uint32_t>(src.indices.size()));
    Adds& a = it->second;
    for (uint32_t t = e.sub.indexStart; t + 2 < end; t += 3) {
      for (uint32_t k = 0; k < 3; ++k) {
        uint32_t i = src.indices[t + k];
        if (i >= src.vertices.size()) i = 0;
        if (!used_[i]) used_[i] = 1, ++a.vertices;
      }
      a.indices += 3;
    }
    return a;
  }

  // Makes room in a chunk begun at entries[first] for the entries it will
  // take: up to the one that would carry it past maxChunkVertices.
  void Reserve(BatchChunk& chunk, const std::vector<Entry>& entries, size_t first, size_t end, bool full,
               bool withColors, std::vector<VertexColours::Vertex>* colours) {
    size_t verts = 0, indices = 0, members = 0;
    for (size_t i = first; i < end; ++i) {
      if (i > first && verts + entries[i].mesh->vertices.size() > StaticBatching::maxChunkVertices) break;
      const Adds a = (*this)(entries[i]);
      verts += a.vertices, indices += a.indices, ++members;
    }
    Mesh& m = *chunk.mesh;
    m.vertices.reserve(verts);
    m.indices.reserve(indices);
    if (full) {
      m.normals.reserve(verts);
      m.uvs.reserve(verts);
      if (withColors) m.colors.reserve(verts);
    }
    if (colours) colours->reserve(verts);
    chunk.members.reserve(members);
  }

private:
  std::map<std::tuple<const Mesh*, uint32_t, uint32_t>, Adds> known_;
  std::vector<char> used_;
};

// Builds the chunks of entries [pb, pe) of one main-pass group (more than one
// only if they hold too many vertices), at level of detail `lod`.
void BuildPart(Batch& batch, const Key& key, std::vector<Entry>& entries, size_t pb, size_t pe, int lod,
               AddsCounter& adds) {
  bool withColors = std::any_of(entries.begin() + static_cast<long>(pb), entries.begin() + static_cast<long>(pe),
                                [](const Entry& e) { return !e.mesh->colors.empty(); });
  BatchChunk* chunk = nullptr;
  const Entry* first = nullptr;  // of the chunk: its colours, unless they differ
  bool mixed = false;
  std::vector<VertexColours::Vertex> colours;  // per vertex of the chunk, once its members differ
  auto finish = [&] {
    if (chunk && mixed) {
      chunk->colours = std::make_shared<VertexColours>();
      chunk->colours->vertices = std::move(colours);
    }
    colours.clear();
    mixed = false;
  };
  for (size_t ei = pb; ei < pe; ++ei) {
    const Entry& e = entries[ei];
    if (!chunk || chunk->mesh->vertices.size() + e.mesh->vertices.size() > StaticBatching::maxChunkVertices) {
      finish();
      batch.chunks.emplace_back();
      chunk = &batch.chunks.back();
      first = &e;
      chunk->material = e.material;
      chunk->hasBaseOverride = e.base.has_value();
      chunk->hasEmissionOverride = e.emission.has_value();
      chunk->baseOverride = e.base.value_or(Color(0.0f));
      chunk->emissionOverride = e.emission.value_or(Color(0.0f));
      chunk->uvBaked = true;
      chunk->lod = lod;
      chunk->shadowCasting = key.shadowCasting;
      chunk->receiveShadows = key.receiveShadows;
      chunk->layer = key.layer;
      chunk->mesh = std::make_shared<Mesh>(e.material->name + " (batch)");
      adds.Reserve(*chunk, entries, ei, pe, true, withColors, nullptr);
    }
    const size_t before = chunk->mesh->vertices.size();
    AppendMember(*chunk, e, true, withColors);
    if (!mixed && !SameColours(e, *first)) {
      // The members so far all had the first's colours.
      mixed = true;
      colours.reserve(chunk->mesh->vertices.capacity());
      colours.assign(before, LinearColours(*first));
    }
    if (mixed) colours.resize(chunk->mesh->vertices.size(), LinearColours(e));
    e.renderer->batchId_ = batch.id;
    NoteBatchingChanged();
    if (lod) chunk->lodRadius = std::max(chunk->lodRadius, Length(e.renderer->worldBounds().extents));
  }
  finish();
}

// Within a chunk, materials in the order they drew in apart (where two
// surfaces tie in depth the later still wins), members as built.
void InDrawOrder(std::vector<Entry>& entries, size_t pb, size_t pe) {
  std::sort(entries.begin() + static_cast<long>(pb), entries.begin() + static_cast<long>(pe),
            [](const Entry& a, const Entry& b) {
              return a.material->id() != b.material->id() ? a.material->id() < b.material->id() : a.order < b.order;
            });
}

// Each part of the small spheres as built, then through the stand-ins: the
// renderer draws one of the two.
void BuildDetailGroup(Batch& batch, const Key& key, std::vector<Entry>& entries, AddsCounter& adds) {
  std::vector<std::pair<size_t, size_t>> parts;
  Split(entries, 0, entries.size(), kDetailChunkSize, std::max<size_t>(StaticBatching::maxChunkVertices, 1), parts);
  std::vector<Entry> coarse;
  for (auto [pb, pe] : parts) {
    InDrawOrder(entries, pb, pe);
    const size_t first = batch.chunks.size();
    BuildPart(batch, key, entries, pb, pe, 1, adds);
    if (batch.chunks.size() != first + 1) {  // split for its vertices: drawn as built
      for (size_t i = first; i < batch.chunks.size(); ++i) batch.chunks[i].lod = 0;
      continue;
    }
    coarse.assign(entries.begin() + static_cast<long>(pb), entries.begin() + static_cast<long>(pe));
    for (Entry& e : coarse) e.mesh = Shapes::Coarse(e.mesh.get());
    BuildPart(batch, key, coarse, 0, coarse.size(), 2, adds);
  }
}

// The position-only chunks of one shadow group.
void BuildShadowGroup(Batch& batch, const ShadowKey& key, std::vector<Entry>& entries, AddsCounter& adds) {
  std::vector<std::pair<size_t, size_t>> parts;
  Split(entries, 0, entries.size(), std::max(StaticBatching::chunkSize, 1.0f),
        std::max<size_t>(StaticBatching::maxChunkVertices, 1), parts);
  for (auto [pb, pe] : parts) {
    BatchChunk* chunk = nullptr;
    for (size_t ei = pb; ei < pe; ++ei) {
      const Entry& e = entries[ei];
      if (!chunk || chunk->mesh->vertices.size() + e.mesh->vertices.size() > StaticBatching::maxChunkVertices) {
        batch.chunks.emplace_back();
        chunk = &batch.chunks.back();
        chunk->material = e.material;  // stands for the key: its sides, no clip
        chunk->shadowOnly = true;
        chunk->layer = key.layer;
        chunk->mesh = std::make_shared<Mesh>("shadow casters (batch)");
        adds.Reserve(*chunk, entries, ei, pe, false, false, nullptr);
      }
      AppendMember(*chunk, e, false, false);
    }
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
    c.mesh->RecalculateBounds();
    c.bounds = c.mesh->bounds;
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
  AddsCounter adds;
  for (auto& [key, entries] : groups.main) {
    std::vector<std::pair<size_t, size_t>> parts;
    Split(entries, 0, entries.size(), std::max(chunkSize, 1.0f), std::max<size_t>(maxChunkVertices, 1), parts);
    for (auto [pb, pe] : parts) {
      InDrawOrder(entries, pb, pe);
      BuildPart(*batch, key, entries, pb, pe, 0, adds);
    }
  }
  for (auto& [key, entries] : groups.detail) BuildDetailGroup(*batch, key, entries, adds);
  // Their chunks in the main pass no longer cast.
  for (BatchChunk& c : batch->chunks)
    if (c.shadowCasting && !c.material->transparent() && !c.material->alphaClip) c.shadowCasting = false;
  for (auto& [key, entries] : groups.shadow) BuildShadowGroup(*batch, key, entries, adds);
  if (shadeContacts) info.shaded = ShadeContacts(*batch);
  Seal(*batch, info);
  info.chunks = static_cast<int>(batch->chunks.size());
  Batches().push_back(std::move(batch));
  g_batchMembershipDirty = true;  // members already off are left out at once
  return info;
}

}  // namespace eng
