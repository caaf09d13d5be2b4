#pragma once
// Renderer-internal registries shared by the CPU-side classes and the GL back
// end. Not part of the public interface; no GL types here.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/mesh.h"
#include "engine/core/object.h"
#include "engine/render/material.h"

namespace eng {

class Renderer;
class Camera;
class Light;
class SceneObject;

namespace render_internal {

// Per-vertex colours of a batch chunk that merges members of several colours:
// what the shaders take as base (linear rgb, alpha) and emission (linear).
struct VertexColours {
  struct Vertex {
    Vec4 base;
    Vec3 emission;
  };
  std::vector<Vertex> vertices;  // one per chunk vertex
  std::shared_ptr<void> gpu;     // the GPU copy (opaque here)
};

// One merged draw unit of a static batch.
struct BatchChunk {
  // Members are looked at in blocks of this many (see memberBlocks).
  static constexpr size_t kMemberBlock = 16;
  // Moved, never copied, when the batch's list grows (the maths types'
  // copies are not declared noexcept, which would make the list copy every
  // chunk's geometry instead).
  BatchChunk() = default;
  BatchChunk(BatchChunk&&) noexcept = default;
  BatchChunk& operator=(BatchChunk&&) noexcept = default;
  BatchChunk(const BatchChunk&) = delete;
  BatchChunk& operator=(const BatchChunk&) = delete;

  struct Member {
    Ref<Renderer> renderer;   // the merged renderer
    uint32_t indexStart = 0;  // its triangles in the full index list
    uint32_t indexCount = 0;
    uint64_t overrideVersion = 0;  // the renderer's colours when merged
    Bounds bounds;                 // world box of its merged triangles (the renderer's when merged)
  };
  MaterialPtr material;
  // The members' colours: one for all of them, or per vertex (`colours`).
  bool hasBaseOverride = false, hasEmissionOverride = false;
  Color baseOverride{1.0f}, emissionOverride{0.0f};
  std::shared_ptr<VertexColours> colours;
  bool shadowCasting = true, receiveShadows = true;
  // Drawn only into the shadow map: positions of the casters of several
  // materials (the depth pass needs no colour), see StaticBatching::Combine.
  bool shadowOnly = false;
  // Texture coordinates carry each member's material tiling and offset.
  bool uvBaked = false;
  // Small spheres come in pairs of chunks, as built (1) and through
  // 12-segment stand-ins (2), of which one is drawn: the stand-ins
  // once their outline, lodRadius (m) round, is off by at most half a pixel
  // from the nearest point of lodBounds.
  int lod = 0;
  float lodRadius = 0.0f;
  Bounds lodBounds;
  int layer = 0;
  // World-space geometry with every member's triangles, members one after
  // another in `members` order; the mesh gives its lists up once they are on
  // the GPU, where the full triangle list stays whoever is hidden.
  std::shared_ptr<Mesh> mesh;
  // Stretches of that list drawn now: consecutive visible members make one,
  // so a chunk with everyone shown is one draw; a hidden member splits it.
  struct Run {
    uint32_t start = 0, count = 0;  // indices
  };
  std::vector<Run> runs;
  uint32_t drawnIndices = 0;  // in the runs
  std::vector<Member> members;
  // Each block of kMemberBlock members in turn (the last may be shorter):
  // a box round all their bounds, a little wider, so that a view that
  // misses the box misses every one of them, and the largest of their
  // half-extents along each axis.
  struct MemberBlock {
    Bounds box;
    Vec3 largest{0.0f};
  };
  std::vector<MemberBlock> memberBlocks;
  Bounds bounds;                       // world
};

struct Batch {
  uint32_t id = 0;
  Ref<SceneObject> root;  // the batch goes with its root
  std::vector<BatchChunk> chunks;
};

// Every enabled renderer in the order it was enabled. Slots of renderers
// that left are null until the list is compacted (which keeps the order), so
// leaving costs the same however long the list is: skip nulls.
std::vector<Renderer*>& Renderers();
// The enabled renderers that no static batch draws, in the order of
// Renderers(), without null slots: what a frame's gathers walk (a village
// holds some 15,000 renderers, all but a hundred batched). Made again on the
// first call after a renderer came or went, or joined or left a batch.
const std::vector<Renderer*>& UnbatchedRenderers();
// A renderer's batchId_ changed: the list above is made again.
void NoteBatchingChanged();
std::vector<Camera*>& Cameras();
std::vector<Light*>& Lights();
std::vector<std::unique_ptr<Batch>>& Batches();
// Set when a batched renderer was turned on or off: chunks re-gather their indices.
extern bool g_batchMembershipDirty;
// Drops batches whose root is gone and re-gathers chunk indices when needed.
void MaintainBatches();
// Drops the ribbons kept for `line` (for every camera) and the merged meshes
// made with them: a line's ribbons go with it, so a scene load frees those of
// the last scene's lines at once.
void ForgetRibbons(const Renderer* line);
// Ribbon meshes kept between plans: one per line and camera, and the merged
// meshes of several lines.
size_t KeptRibbonMeshes();

template <class T>
void Unlist(std::vector<T*>& v, T* p) {
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] == p) { v.erase(v.begin() + static_cast<long>(i)); return; }
}

// sRGB-encoded colour to linear (alpha unchanged).
Vec3 ToLinear(Vec3 c);
inline Color ToLinear(Color c) { Vec3 l = ToLinear(Vec3(c)); return Color(l, c.a); }

}  // namespace render_internal
}  // namespace eng

namespace eng {
class Camera;
class OverlayContext;
namespace render_internal {
// --- implemented by the GL back end; each does nothing when no context is up ---
bool BackendActive();
void BackendRenderCamera(Camera& cam);
bool BackendReadScreen(std::vector<unsigned char>& rgbaTopFirst, int& w, int& h);
bool BackendReadRenderTexture(const class RenderTexture& rt, std::vector<uint8_t>& rgba);
int BackendScreenWidth();
int BackendScreenHeight();
// The 3D frame a screen camera draws into: the screen at the quality's render scale, pixels.
int SceneWidth();
int SceneHeight();
void FinishStatsFrame();
// The screen size used when no surface is up (headless), pixels.
extern int g_headlessWidth, g_headlessHeight;
}  // namespace render_internal
}  // namespace eng

namespace eng::render_internal {
// Smooth vertex normals for a mesh that has none (front faces clockwise seen
// from outside: the normal of (a, b, c) is (b - a) x (c - a)).
std::vector<Vec3> ComputeNormals(const Mesh& m);
}  // namespace eng::render_internal
