#pragma once
// Planning one camera's frame without a GL call: what the shadow pass and the
// main pass draw, in the order they draw it, with the point lights, bone
// matrices, line and particle geometry, shadow fit and frame constants each
// draw needs. The GL back end executes the plan as it stands; tests read it
// with no context.
//
// Units: metres, world space; colours linear unless a field says sRGB.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/mesh.h"
#include "engine/render/material.h"

namespace eng {
class Camera;
class Light;

namespace render_internal {

struct VertexColours;

// Up to eight point lights for one draw, nearest first.
struct LightSet {
  static constexpr int kMax = 8;
  int count = 0;
  std::array<Vec4, kMax> pos{};    // xyz position, w range (m)
  std::array<Vec3, kMax> color{};  // linear colour times intensity
};

// One draw: a range of a mesh's triangles with one material.
struct DrawItem {
  Mesh* mesh = nullptr;
  SubMesh sub;
  Material* material = nullptr;
  Mat4 model{1.0f};
  bool identity = true;  // model is the identity (batched and skinned geometry is in world space)
  const Color* baseOverride = nullptr;      // sRGB, replaces the material's base colour
  const Color* emissionOverride = nullptr;  // sRGB, replaces the material's emission
  Color tint{1.0f};  // sRGB multiplier (lines, particles)
  bool shadowCasting = true, receiveShadows = true;
  bool batch = false;    // a static batch chunk
  bool dynamic = false;  // a line or particle mesh built for this frame (streamed)
  bool skinned = false;  // posed on the GPU by bones[bonesStart, + bonesCount) of the plan
  int layer = 0;         // the drawn object's layer (lights' culling masks)
  bool ribbon = false;   // a line renderer's ribbon (dynamic)
  bool uvBaked = false;        // texture coordinates already tiled (static batches)
  bool positionsOnly = false;  // the mesh has positions only (shadow casters of a static batch)
  VertexColours* colours = nullptr;  // a batch chunk's colours per vertex (null: the overrides above)
  uint32_t seq = 0;      // order of gathering: ties in sorting keep it, so every run draws alike
  uint32_t bonesStart = 0, bonesCount = 0;
  // Instanced (instanceCount > 0): drawn once per plan instance in
  // [instanceStart, + instanceCount), each with its own model matrix and
  // colours; `model` and the overrides are the first instance's.
  uint32_t instanceStart = 0, instanceCount = 0;
  int lights = -1;       // main pass: index into the plan's light sets (-1: none chosen)
  uint64_t ribbonStamp = 0;  // a line ribbon's geometry: the same stamp, the same vertices
  Bounds bounds;         // world
  float distance = 0.0f; // from the camera to the bounds' centre
};

// One instance of an instanced draw.
struct Instance {
  Mat4 model{1.0f};
  Mat3 normalMat{1.0f};   // inverse transpose of the model's 3 x 3
  Vec4 baseColor{1.0f};   // linear rgb, alpha
  Vec3 emission{0.0f};    // linear
};

// A draw's base colour (linear rgb, alpha: the override or the material's,
// times the tint) and emission (linear), as the shaders take them.
void LinearColours(const DrawItem& it, Vec4& base, Vec3& emission);
// An sRGB colour in linear light, exactly as ToLinear gives it, for the
// frame's own use (planning and drawing, on one thread): it keeps the
// channels it converted lately.
Vec3 LinearOf(Vec3 srgb);

// Scene-wide lighting for the frame's shaders.
struct FrameLighting {
  Vec3 toSun{0.0f, 1.0f, 0.0f};   // unit, towards the sun
  Vec3 sunColor{0.0f};            // linear radiance
  Vec3 ambSky{0.0f}, ambEquator{0.0f}, ambGround{0.0f};  // linear, times the ambient intensity
  Vec4 fog{0.0f};                 // start (m), end (m), on (1 or 0), unused
  Vec3 fogColor{0.0f};            // linear
  float shadowStrength = 0.85f;   // 0..1: how dark the sun's shadow is
  Vec3 zenith{0.0f}, horizon{0.0f}, ground{0.0f};  // linear sky colours
  float sunCos = 1.0f;            // cosine of the sun disc's angular radius
};

struct CameraPlan {
  Mat4 viewProj{1.0f};
  Vec3 camPos{0.0f}, camUp{0.0f, 1.0f, 0.0f};
  // World size of one pixel at distance d from the camera: pixelFlat + pixelPerMetre * d.
  float pixelFlat = 0.0f, pixelPerMetre = 0.0f;
  FrameLighting lighting;
  // The shadow pass: drawn when set, into a map fitted to the view.
  bool shadowPass = false;
  Mat4 shadowVP{1.0f};
  Vec4 shadowSphere{0.0f};   // camera position, shadow distance (m)
  float shadowOffset = 0.0f; // normal offset against self-shadowing, m
  // Draws in drawing order.
  std::vector<DrawItem> casters;      // shadow pass
  std::vector<DrawItem> opaque;       // main pass, sorted by skinning, material, override, mesh
  std::vector<DrawItem> transparent;  // main pass after the opaque, back to front within a queue
  std::vector<LightSet> lightSets;    // chosen per main-pass draw
  std::vector<Mat4> bones;            // skin matrices of the skinned draws
  std::vector<Instance> instances;    // of the instanced draws
  std::vector<std::unique_ptr<Mesh>> dynamicMeshes;  // particle quads of this frame
  std::vector<std::unique_ptr<Mesh>> spareMeshes;    // earlier frames' dynamic meshes, to be filled again
};

// Plans what `cam` draws now. `shadowMapSize`: texels per side of the map the
// shadow fit snaps to; 0: no sun shadows. Counts culled and fogged-out things in the frame's stats.
// The plan's lists keep their capacity from the last plan made into it, so a
// caller that keeps its plan plans without allocating once the lists have
// grown. Line ribbons (single and merged) are kept between plans and built
// again only when their line, its widths and colours or the camera changed;
// a plan's draws point at them until a later plan has gone a few hundred
// plans without drawing them.
void PlanCamera(const Camera& cam, int shadowMapSize, CameraPlan& plan);

}  // namespace render_internal
}  // namespace eng
