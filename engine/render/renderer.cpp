/*
 * Keeps the lists that drawing works from (renderers, cameras, lights, static batches) and gives
 * the drawable components their registration, colour overrides, bounds and skin matrices. Enabling
 * a renderer or light lists it; disabling or destroying it takes it out again. Renderer list
 * changes raise a version number that tells UnbatchedRenderers to rebuild, while changes to a
 * batched renderer only raise g_batchMembershipDirty. The lists hold raw pointers and take no
 * lock.
 */
#include "engine/render/renderer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/render/internal.h"
#include "engine/render/light.h"
#include "engine/render/line_renderer.h"
#include "engine/render/mesh_renderer.h"

namespace eng {
namespace render_internal {

// Never destroyed: renderers still alive at exit leave it after statics are gone.
std::vector<Renderer*>& Renderers() { static auto* v = new std::vector<Renderer*>; return *v; }
namespace {
size_t g_rendererHoles = 0;  // null slots in Renderers()
// Starts above the 0 that UnbatchedRenderers begins with, so its first call builds the list.
uint64_t g_rendererListVersion = 1;  // grows when a renderer comes, goes or changes batch
}  // namespace
// Needed after a change of batchId_ too: the cached list compares only this number and would
// otherwise keep its old contents.
void NoteBatchingChanged() { ++g_rendererListVersion; }
// Returns the shared cache, which a later call may refill in place, so don't keep pointers from it
// once renderers have come or gone.
const std::vector<Renderer*>& UnbatchedRenderers() {
  static auto* list = new std::vector<Renderer*>;
  static uint64_t made = 0;
  if (made != g_rendererListVersion) {
    list->clear();
    for (Renderer* r : Renderers())
      if (r && !r->batched()) list->push_back(r);
    made = g_rendererListVersion;
  }
  return *list;
}
std::vector<Camera*>& Cameras() { static std::vector<Camera*> v; return v; }
std::vector<Light*>& Lights() { static std::vector<Light*> v; return v; }
std::vector<std::unique_ptr<Batch>>& Batches() { static std::vector<std::unique_ptr<Batch>> v; return v; }
bool g_batchMembershipDirty = false;

// Decodes sRGB per channel: 0.5 becomes ((0.5 + 0.055) / 1.055)^2.4, about 0.214. Negatives count
// as 0; values above 1 are not clamped.
Vec3 ToLinear(Vec3 c) {
  Vec3 out;
  for (int i = 0; i < 3; ++i) {
    float v = std::max(c[i], 0.0f);
    out[i] = v <= 0.04045f ? v / 12.92f : static_cast<float>(std::pow((v + 0.055) / 1.055, 2.4));
  }
  return out;
}

}  // namespace render_internal

using namespace render_internal;

// Adds and removes renderers in constant time; a scene of tens of thousands
// clears without walking the list for each.
struct RendererRegistry {
  static void Add(Renderer* r) {
    NoteBatchingChanged();
    auto& list = Renderers();
    r->registryIndex_ = list.size();
    list.push_back(r);
  }
  static void Remove(Renderer* r) {
    NoteBatchingChanged();
    auto& list = Renderers();
    // The slot is emptied rather than erased, which keeps every other registryIndex_ valid;
    // walkers of the list must skip nulls.
    list[r->registryIndex_] = nullptr;
    // Compacts once over half the slots are empty: of 10 slots, the fifth hole leaves the list
    // alone and the sixth packs it down to 4.
    if (++g_rendererHoles * 2 > list.size()) Compact();
  }
  // Slides the survivors down in order and renumbers them. n never passes the slot being read, so
  // no unread entry is overwritten.
  static void Compact() {
    auto& list = Renderers();
    size_t n = 0;
    for (Renderer* x : list)
      if (x) {
        x->registryIndex_ = n;
        list[n++] = x;
      }
    list.resize(n);
    g_rendererHoles = 0;
  }
};

// ---- Renderer ----

Renderer::Renderer() = default;

Renderer::~Renderer() {
  if (registered_) RendererRegistry::Remove(this);
  if (batchId_) g_batchMembershipDirty = true;
}

void Renderer::OnEnable() {
  // The guard keeps a repeated enable from taking a second slot, since registryIndex_ can remember
  // only one.
  if (!registered_) RendererRegistry::Add(this);
  registered_ = true;
  if (batchId_) g_batchMembershipDirty = true;
}

void Renderer::OnDisable() {
  if (registered_) RendererRegistry::Remove(this);
  registered_ = false;
  if (batchId_) g_batchMembershipDirty = true;
}

void Renderer::SetMaterial(MaterialPtr m) {
  materials.clear();
  materials.push_back(std::move(m));
}

void Renderer::SetColorOverride(std::string_view name, Color c) {
  if (name == "_BaseColor") baseOverride_ = c;
  else if (name == "_EmissionColor") emissionOverride_ = c;
  else {
    Log::Warning("[Render] no per-renderer override for property " + std::string(name));
    return;
  }
  ++overrideVersion_;
  if (batchId_) g_batchMembershipDirty = true;
}

void Renderer::ClearColorOverride(std::string_view name) {
  if (name == "_BaseColor") baseOverride_.reset();
  else if (name == "_EmissionColor") emissionOverride_.reset();
  ++overrideVersion_;
  if (batchId_) g_batchMembershipDirty = true;
}

void Renderer::ClearOverrides() {
  baseOverride_.reset();
  emissionOverride_.reset();
  ++overrideVersion_;
  if (batchId_) g_batchMembershipDirty = true;
}

bool Renderer::HasColorOverride(std::string_view name) const {
  if (name == "_BaseColor") return baseOverride_.has_value();
  if (name == "_EmissionColor") return emissionOverride_.has_value();
  return false;
}

Color Renderer::GetColor(std::string_view name, int index) const {
  if (name == "_BaseColor" && baseOverride_) return *baseOverride_;
  if (name == "_EmissionColor" && emissionOverride_) return *emissionOverride_;
  if (materials.empty()) return Color(0, 0, 0, 1);
  // An index past the end takes the last material, as extra sub-meshes do: with two materials,
  // index 5 reads the second.
  int i = std::clamp(index, 0, static_cast<int>(materials.size()) - 1);
  return materials[i] ? materials[i]->GetColor(name) : Color(0, 0, 0, 1);
}

// ---- MeshRenderer ----

MeshPtr MeshRenderer::mesh() const {
  auto* f = object().GetComponent<MeshFilter>();
  return f ? f->mesh : nullptr;
}

Bounds MeshRenderer::worldBounds() const {
  MeshPtr m = mesh();
  if (!m) return Bounds{transform().position(), Vec3(0.0f)};
  return m->bounds.Transformed(transform().localToWorld());
}

// ---- SkinnedMeshRenderer ----

void SkinnedMeshRenderer::ComputeSkinMatrices(std::vector<Mat4>& out) const {
  // Each matrix takes a bind-pose vertex into its bone's space and then to the world. A missing
  // bone gets the object's own matrix, so its vertices follow the object unposed. At most
  // kMaxBones are written.
  out.clear();
  if (!sharedMesh) return;
  size_t n = std::min<size_t>(sharedMesh->bindPoses.size(), kMaxBones);
  out.resize(n, Mat4(1.0f));
  Mat4 objWorld = transform().localToWorld();
  for (size_t i = 0; i < n; ++i) {
    SceneObject* b = i < bones.size() ? bones[i].get() : nullptr;
    out[i] = b ? b->transform().localToWorld() * sharedMesh->bindPoses[i] : objWorld;
  }
}

Bounds SkinnedMeshRenderer::worldBounds() const {
  SceneObject* rb = rootBone.get();
  const Transform& t = rb ? rb->transform() : transform();
  // Zero extents mean no explicit bounds. Explicit ones are in the root bone's space, or the
  // object's when there is none.
  if (localBounds.extents != Vec3(0.0f)) return localBounds.Transformed(t.localToWorld());
  if (!sharedMesh) return Bounds{t.position(), Vec3(0.0f)};
  // Without explicit bounds, the bind-pose bounds widened to allow for motion.
  Bounds b = sharedMesh->bounds.Transformed(transform().localToWorld());
  // Carries the box's offset from the object over to the root bone: object at x = 0, box centre at
  // 1 and root bone at 5 give a centre of 6.
  b.center = t.position() + (b.center - transform().position());
  b.extents *= 1.5f;
  return b;
}

// ---- LineRenderer ----

LineRenderer::~LineRenderer() { render_internal::ForgetRibbons(this); }

void LineRenderer::SetPosition(int i, Vec3 p) {
  if (i >= 0 && i < static_cast<int>(positions.size())) positions[i] = p;
}

// Unlike SetPosition, this does not check i; callers must keep it in range.
Vec3 LineRenderer::WorldPoint(int i) const {
  return useWorldSpace ? positions[i] : transform().TransformPoint(positions[i]);
}

Bounds LineRenderer::worldBounds() const {
  if (positions.empty()) return Bounds{transform().position(), Vec3(0.0f)};
  Bounds b{WorldPoint(0), Vec3(0.0f)};
  for (int i = 1; i < positionCount(); ++i) b.Encapsulate(WorldPoint(i));
  // Half the wider end on each side, as the points are the line's centre: widths 0.1 and 0.4 add
  // 0.2.
  b.extents += Vec3(std::max(startWidth, endWidth) * 0.5f);
  return b;
}

// ---- Light ----

Light::~Light() {
  if (registered_) Unlist(Lights(), this);
}

void Light::OnEnable() {
  if (!registered_) Lights().push_back(this);
  registered_ = true;
}

void Light::OnDisable() {
  if (registered_) Unlist(Lights(), this);
  registered_ = false;
}

// The live list: enabling or disabling a light while walking it changes it underfoot.
const std::vector<Light*>& Light::All() { return Lights(); }

}  // namespace eng

namespace eng::render_internal {
std::vector<Vec3> ComputeNormals(const Mesh& m) {
  std::vector<Vec3> n(m.vertices.size(), Vec3(0.0f));
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    uint32_t a = m.indices[t], b = m.indices[t + 1], c = m.indices[t + 2];
    if (a >= n.size() || b >= n.size() || c >= n.size()) continue;
    // Left unnormalised, so larger triangles weigh more in the sum: right-angled legs of 1 give
    // length 1, legs of 2 give 4.
    Vec3 f = glm::cross(m.vertices[b] - m.vertices[a], m.vertices[c] - m.vertices[a]);
    n[a] += f; n[b] += f; n[c] += f;
  }
  for (Vec3& v : n) v = Normalized(v);
  return n;
}
}  // namespace eng::render_internal
