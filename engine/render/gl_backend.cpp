// The GL 3.3 core / GLES 3.0 back end: GPU copies of meshes and textures,
// shader programs, render targets, and the executor that draws a camera's
// plan (see frame_builder.h) pass by pass, plus overlays, read-back and the
// frame hooks. Everything it holds is in one state struct; nothing here runs
// without a context: every entry point checks `backend.active` first, so
// headless runs make no GL call.
#include "engine/render/gl_api.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <glm/gtc/type_ptr.hpp>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/platform/window.h"
#include "engine/render/camera.h"
#include "engine/render/frame_builder.h"
#include "engine/render/gl_shaders.h"
#include "engine/render/internal.h"
#include "engine/render/quality.h"
#include "engine/render/overlay.h"
#include "engine/render/render.h"
#include "engine/render/screen.h"
#include "engine/render/sky.h"
#include "engine/render/stats.h"

namespace eng {
namespace render_internal {
void RunPreRenderHooks(Camera& cam);
void RunPostRenderHooks(Camera& cam);
void BackendDrawOverlay(OverlayContext& ctx);
}  // namespace render_internal

using namespace render_internal;

namespace {

// ---------------------------------------------------------------- vertex layouts

// Attribute slots, as the shaders declare them (layout(location = n)).
enum VertexSlot : GLuint {
  kSlotPosition = 0,
  kSlotNormal = 1,
  kSlotUv = 2,
  kSlotColor = 3,
  kSlotBones = 4,
  kSlotWeights = 5,
  kSlotBaseColor = 6,   // linear rgb, alpha: constant, per batch vertex or per instance
  kSlotEmission = 7,    // linear
  kSlotModel = 8,       // instanced: the model matrix, four columns (8 to 11)
  kSlotNormalMat = 12,  // instanced: the normal matrix, three columns (12 to 14)
};

// The overlay shader's slots.
enum OverlaySlot : GLuint {
  kOverlaySlotPosition = 0,
  kOverlaySlotUv = 1,
  kOverlaySlotColor = 2,
};

// Meshes with vertex colours, lines and particles.
struct LitVertex {
  Vec3 position;
  Vec3 normal;
  Vec2 uv;
  Vec4 color;  // sRGB multiplier
};
// Meshes without vertex colours (most, and most static batches): the colour
// slot then reads its constant white instead of a third of the buffer.
struct PlainVertex {
  Vec3 position;
  Vec3 normal;
  Vec2 uv;
};
// Skinned meshes: the lit vertex and up to four bones with their weights.
struct SkinnedVertex {
  LitVertex lit;
  glm::u16vec4 bones;
  Vec4 weights;
};
// Overlay quads, in pixels from the top-left.
struct OverlayVertex {
  Vec2 position;
  Vec2 uv;
  Vec4 color;
};
static_assert(sizeof(LitVertex) == 48 && sizeof(PlainVertex) == 32 && sizeof(SkinnedVertex) == 72 &&
              sizeof(OverlayVertex) == 32);

struct VertexAttribute {
  GLuint slot;
  GLint size;
  GLenum type;
  size_t offset;
};

constexpr VertexAttribute kLitLayout[] = {
    {kSlotPosition, 3, GL_FLOAT, offsetof(LitVertex, position)},
    {kSlotNormal, 3, GL_FLOAT, offsetof(LitVertex, normal)},
    {kSlotUv, 2, GL_FLOAT, offsetof(LitVertex, uv)},
    {kSlotColor, 4, GL_FLOAT, offsetof(LitVertex, color)},
};
constexpr VertexAttribute kPlainLayout[] = {
    {kSlotPosition, 3, GL_FLOAT, offsetof(PlainVertex, position)},
    {kSlotNormal, 3, GL_FLOAT, offsetof(PlainVertex, normal)},
    {kSlotUv, 2, GL_FLOAT, offsetof(PlainVertex, uv)},
};
constexpr VertexAttribute kSkinLayout[] = {
    {kSlotBones, 4, GL_UNSIGNED_SHORT, offsetof(SkinnedVertex, bones)},
    {kSlotWeights, 4, GL_FLOAT, offsetof(SkinnedVertex, weights)},
};
// Per instance (divisor 1), from the plan's instances.
constexpr VertexAttribute kInstanceLayout[] = {
    {kSlotModel + 0, 4, GL_FLOAT, offsetof(Instance, model) + 0 * sizeof(Vec4)},
    {kSlotModel + 1, 4, GL_FLOAT, offsetof(Instance, model) + 1 * sizeof(Vec4)},
    {kSlotModel + 2, 4, GL_FLOAT, offsetof(Instance, model) + 2 * sizeof(Vec4)},
    {kSlotModel + 3, 4, GL_FLOAT, offsetof(Instance, model) + 3 * sizeof(Vec4)},
    {kSlotNormalMat + 0, 3, GL_FLOAT, offsetof(Instance, normalMat) + 0 * sizeof(Vec3)},
    {kSlotNormalMat + 1, 3, GL_FLOAT, offsetof(Instance, normalMat) + 1 * sizeof(Vec3)},
    {kSlotNormalMat + 2, 3, GL_FLOAT, offsetof(Instance, normalMat) + 2 * sizeof(Vec3)},
    {kSlotBaseColor, 4, GL_FLOAT, offsetof(Instance, baseColor)},
    {kSlotEmission, 3, GL_FLOAT, offsetof(Instance, emission)},
};
constexpr VertexAttribute kOverlayLayout[] = {
    {kOverlaySlotPosition, 2, GL_FLOAT, offsetof(OverlayVertex, position)},
    {kOverlaySlotUv, 2, GL_FLOAT, offsetof(OverlayVertex, uv)},
    {kOverlaySlotColor, 4, GL_FLOAT, offsetof(OverlayVertex, color)},
};

// Points the bound VAO's attributes at the bound vertex buffer.
void ApplyLayout(std::span<const VertexAttribute> layout, size_t stride) {
  for (const VertexAttribute& a : layout) {
    glEnableVertexAttribArray(a.slot);
    glVertexAttribPointer(a.slot, a.size, a.type, GL_FALSE, static_cast<GLsizei>(stride),
                          reinterpret_cast<void*>(a.offset));
  }
}

// ---------------------------------------------------------------- state

// The lit shader's uniform locations, looked up once per program.
struct LitProgram {
  GLuint id = 0;
  GLint model, normalMat, viewProj, texST, boneTex, baseMap, cutoff, smoothness,
      receiveShadows, transparent, camPos, sunDir, sunColor, ambSky, ambEquator, ambGround, pointCount,
      pointPos, pointColor, fog, fogColor, shadowMap, shadowVP, shadow, shadowSphere, variationMap;
};
struct SkyProgram {
  GLuint id = 0;
  GLint invViewProj, camPos, zenith, horizon, ground, sunDir, sunColor, sunCos, fog, fogColor;
};
struct OverlayProgram {
  GLuint id = 0;
  GLint screen, encode, coverage, tex;
};
struct StretchProgram {
  GLuint id = 0;
  GLint tex;
};

struct GlState {
  bool active = false;
  // TAVRO_SKIP_DRAWS=1 (benchmarks only): every draw call, the frame's
  // clears and its resolve into the window are left out and all else done,
  // so a frame's CPU time is that of planning and submitting it. Those are
  // pixel work: a software rasteriser does the resolve on the calling thread,
  // and for a clear wakes every one of its threads at the next change of
  // target, which on a machine of many idle cores cost the calling thread
  // more than the whole plan. So is the software rasteriser's pacing of the
  // drawn triangles (Pace), which has nothing to pace then.
  bool skipDraws = false;
  // An upload left no vertex array bound (the draw binds its own again).
  bool vaoUnbound = false;
  bool gles = false;
  uint64_t generation = 1;  // grows with every context: older GPU copies are stale
  RenderConfig config;
  int samples = 1;
  bool anisoSupported = false;
  float maxAniso = 1.0f;
  std::string describe;

  LitProgram lit, litSkinned, litInstanced, depth, depthSkinned, depthInstanced;
  SkyProgram sky;
  OverlayProgram overlay;
  StretchProgram stretch;
  GLuint emptyVao = 0;
  GLuint dynVao = 0, dynVbo = 0, dynEbo = 0;  // lines and particles, refilled per draw
  GLuint instanceVbo = 0;                     // instances of an instanced draw, refilled per draw
  GLuint ovVao = 0, ovVbo = 0;
  GLuint boneTex = 0;
  GLuint variationTex = 0;  // the lit shader's world-space variation (texture unit 3)
  GLsync lastFrame = nullptr;  // set when the last frame was submitted
  // Sampler objects for draws without anisotropic filtering, by the
  // texture's wrap, minification and magnification (see SamplerFor).
  std::map<std::array<GLint, 3>, GLuint> plainSamplers;
  bool noAniso = false;  // the camera being drawn samples without anisotropy
  bool softwareGL = false;     // the GPU is the CPU (llvmpipe and the like)
  // Submission in slices on software GL (see Pace).
  int64_t sliceTriangles = 0;  // since the last slice ended
  std::deque<GLsync> slices;   // the slices in flight, oldest first
  GLuint shadowFbo = 0, shadowTex = 0;
  int shadowSize = 2048;
  // The screen's own framebuffer: its samples (GL_SAMPLES, 0: plain) and
  // whether it has depth (then a quality may draw the 3D frame into it).
  int screenSamples = 0;
  bool screenDepth = false;
  bool drawingToScreen = false;  // this frame's 3D frame goes straight into the screen
  // The 3D frame for the screen when it has a target of its own: colour and
  // depth, multisampled or not, resolved into the window's framebuffer each
  // frame by a blit, or (sceneColorTex, a texture then) stretched over it by
  // a triangle. None while the frame is drawn straight into the screen.
  GLuint sceneFbo = 0, sceneColor = 0, sceneColorTex = 0, sceneDepth = 0;
  int sceneW = 0, sceneH = 0;
  int sceneSamplesAsked = 0;  // what the frame was made for (WantedSamples)
  bool sceneStretched = false;  // what it was made for (StretchesScene)
  // Scratch buffers reused from draw to draw.
  std::vector<uint8_t> vertexScratch;
  std::vector<OverlayVertex> overlayScratch;
};
// Never destroyed: GPU copies held by static meshes read it at exit.
GlState& backend = *new GlState;

// A frame's clear of the bound target (left out with the draws, see skipDraws).
void ClearTarget(GLbitfield what) {
  if (!backend.skipDraws) glClear(what);
}
// Set while the program starts (static initialisation).
const std::chrono::steady_clock::time_point g_programStart = std::chrono::steady_clock::now();

struct GpuMesh {
  uint64_t generation = 0;
  uint64_t version = 0;
  uint64_t indexVersion = 0;
  GLuint vao = 0, vbo = 0, ebo = 0;
  GLsizei indexCount = 0;
  GLenum indexType = GL_UNSIGNED_INT;  // 16-bit where every vertex can be named so
  size_t vertexCount = 0;  // in the vertex buffer
  bool listsReleased = false;  // a static batch's: the CPU lists were given up after upload
  ~GpuMesh() {
    if (generation == backend.generation && backend.active) {
      glDeleteVertexArrays(1, &vao);
      glDeleteBuffers(1, &vbo);
      glDeleteBuffers(1, &ebo);
    }
  }
};

// A batch chunk's per-vertex colours, attached to its mesh's vertex array.
struct GpuColours {
  uint64_t generation = 0;
  GLuint vbo = 0;
  GLuint vao = 0;  // the vertex array they are attached to
  ~GpuColours() {
    if (generation == backend.generation && backend.active) glDeleteBuffers(1, &vbo);
  }
};

struct GpuTexture {
  uint64_t generation = 0;
  uint64_t version = 0;
  GLuint tex = 0;
  int w = 0, h = 0;
  bool srgb = true;
  ~GpuTexture() {
    if (generation == backend.generation && backend.active) glDeleteTextures(1, &tex);
  }
};

struct GpuRT {
  uint64_t generation = 0;
  uint64_t sizeVersion = 0;
  GLuint fbo = 0, tex = 0, depth = 0;
  int w = 0, h = 0;
  bool drawn = false;
  ~GpuRT() {
    if (generation == backend.generation && backend.active) {
      glDeleteFramebuffers(1, &fbo);
      glDeleteTextures(1, &tex);
      glDeleteRenderbuffers(1, &depth);
    }
  }
};

// ---------------------------------------------------------------- shaders

// The driver's message for a shader or a program that failed, read by `get`
// (glGetShaderInfoLog or glGetProgramInfoLog), cut at 2 KiB.
std::string InfoLog(GLuint id, void (*get)(GLuint, GLsizei, GLsizei*, GLchar*)) {
  char log[2048];
  log[0] = '\0';
  get(id, sizeof log, nullptr, log);
  return log;
}

GLuint Compile(GLenum type, const std::string& defines, const char* body, std::string& err) {
  std::string src = backend.gles ? "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2D;\n"
                           : "#version 330 core\n";
  src += defines;
  src += body;
  GLuint s = glCreateShader(type);
  const char* p = src.c_str();
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    err = InfoLog(s, glGetShaderInfoLog);
    glDeleteShader(s);
    return 0;
  }
  return s;
}

GLuint Link(const std::string& defines, const char* vs, const char* fs, std::string& err) {
  GLuint v = Compile(GL_VERTEX_SHADER, defines, vs, err);
  if (!v) return 0;
  GLuint f = Compile(GL_FRAGMENT_SHADER, defines, fs, err);
  if (!f) { glDeleteShader(v); return 0; }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  // Detached, the shaders' compiled forms are freed now rather than kept
  // beside the program while it lives.
  glDetachShader(p, v);
  glDetachShader(p, f);
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    err = InfoLog(p, glGetProgramInfoLog);
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

bool MakeLitProgram(LitProgram& pr, const std::string& defines, std::string& err) {
  pr.id = Link(defines, kMainVS, kMainFS, err);
  if (!pr.id) return false;
  GLuint p = pr.id;
  auto L = [p](const char* n) { return glGetUniformLocation(p, n); };
  pr.model = L("uModel"); pr.normalMat = L("uNormalMat"); pr.viewProj = L("uViewProj"); pr.texST = L("uTexST");
  pr.boneTex = L("uBoneTex"); pr.baseMap = L("uBaseMap");
  pr.cutoff = L("uCutoff"); pr.smoothness = L("uSmoothness"); pr.receiveShadows = L("uReceiveShadows");
  pr.transparent = L("uTransparent"); pr.camPos = L("uCamPos"); pr.sunDir = L("uSunDir"); pr.sunColor = L("uSunColor");
  pr.ambSky = L("uAmbSky"); pr.ambEquator = L("uAmbEquator"); pr.ambGround = L("uAmbGround");
  pr.pointCount = L("uPointCount"); pr.pointPos = L("uPointPos"); pr.pointColor = L("uPointColor");
  pr.fog = L("uFog"); pr.fogColor = L("uFogColor"); pr.shadowMap = L("uShadowMap"); pr.shadowVP = L("uShadowVP");
  pr.shadow = L("uShadow"); pr.shadowSphere = L("uShadowSphere"); pr.variationMap = L("uVariationMap");
  glUseProgram(p);
  glUniform1i(pr.baseMap, 0);
  glUniform1i(pr.shadowMap, 1);
  glUniform1i(pr.boneTex, 2);
  glUniform1i(pr.variationMap, 3);
  return true;
}

bool MakeSkyProgram(SkyProgram& pr, std::string& err) {
  pr.id = Link(sky::ShaderDefines(), kSkyVS, kSkyFS, err);
  if (!pr.id) return false;
  GLuint p = pr.id;
  auto L = [p](const char* n) { return glGetUniformLocation(p, n); };
  pr.invViewProj = L("uInvViewProj"); pr.camPos = L("uCamPos"); pr.zenith = L("uZenith"); pr.horizon = L("uHorizon");
  pr.ground = L("uGround"); pr.sunDir = L("uSunDir"); pr.sunColor = L("uSunColor"); pr.sunCos = L("uSunCos");
  pr.fog = L("uFog"); pr.fogColor = L("uFogColor");
  return true;
}

bool MakeStretchProgram(StretchProgram& pr, std::string& err) {
  pr.id = Link("", kStretchVS, kStretchFS, err);
  if (!pr.id) return false;
  pr.tex = glGetUniformLocation(pr.id, "uTex");
  return true;
}

bool MakeOverlayProgram(OverlayProgram& pr, std::string& err) {
  pr.id = Link("", kOverlayVS, kOverlayFS, err);
  if (!pr.id) return false;
  pr.screen = glGetUniformLocation(pr.id, "uScreen");
  pr.encode = glGetUniformLocation(pr.id, "uEncode");
  pr.coverage = glGetUniformLocation(pr.id, "uCoverage");
  pr.tex = glGetUniformLocation(pr.id, "uTex");
  return true;
}

// ---------------------------------------------------------------- uploads

// Interleaves a mesh's arrays in `layout`'s vertex type into `out`.
template <class V>
void Interleave(const Mesh& m, const std::vector<Vec3>& normals, std::vector<uint8_t>& out) {
  const size_t n = m.vertices.size();
  const bool colors = m.colors.size() == n;
  out.resize(n * sizeof(V));
  for (size_t i = 0; i < n; ++i) {
    V v{};
    if constexpr (std::is_same_v<V, PlainVertex>) {
      v.position = m.vertices[i];
      v.normal = normals[i];
      v.uv = i < m.uvs.size() ? m.uvs[i] : Vec2(0.0f);
    } else {
      LitVertex* lit;
      if constexpr (std::is_same_v<V, SkinnedVertex>) {
        lit = &v.lit;
        v.bones = m.boneIndices[i];
        v.weights = m.boneWeights[i];
      } else {
        lit = &v;
      }
      lit->position = m.vertices[i];
      lit->normal = normals[i];
      lit->uv = i < m.uvs.size() ? m.uvs[i] : Vec2(0.0f);
      lit->color = colors ? m.colors[i] : Vec4(1.0f);
    }
    std::memcpy(&out[i * sizeof(V)], &v, sizeof(V));
  }
}

// Sends `m`'s triangle list to `g`'s element buffer (the vertex array `g`
// bound, then none). Indices out of range would read past the buffer on some
// drivers: those triangles are dropped; returns whether any were.
bool UploadIndices(GpuMesh& g, const Mesh& m, size_t n) {
  std::vector<uint32_t> idx;
  idx.reserve(m.indices.size());
  bool bad = false;
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    if (m.indices[t] >= n || m.indices[t + 1] >= n || m.indices[t + 2] >= n) { bad = true; continue; }
    idx.insert(idx.end(), {m.indices[t], m.indices[t + 1], m.indices[t + 2]});
  }
  if (bad) Log::Warning("[Render] mesh " + m.name + " has indices past its vertices; those triangles are skipped");
  glBindVertexArray(g.vao);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
  g.indexType = n <= 65536 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
  if (g.indexType == GL_UNSIGNED_SHORT) {
    const std::vector<uint16_t> shorts(idx.begin(), idx.end());
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(shorts.size() * 2), shorts.data(), GL_STATIC_DRAW);
  } else {
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * 4), idx.data(), GL_STATIC_DRAW);
  }
  glBindVertexArray(0);
  g.indexCount = static_cast<GLsizei>(idx.size());
  g.indexVersion = m.indexVersion();
  backend.vaoUnbound = true;
  return bad;
}

// `positionsOnly`: the mesh has nothing but positions (shadow casters).
GpuMesh* Upload(Mesh& m, bool positionsOnly = false) {
  auto* g = static_cast<GpuMesh*>(m.gpu.get());
  if (g && g->generation == backend.generation && g->version == m.version()) {
    // Only the triangle list changed (a crowd leaving out figures nobody sees).
    if (g->indexVersion != m.indexVersion() && !g->listsReleased) UploadIndices(*g, m, g->vertexCount);
    return g;
  }
  if (g && g->listsReleased) {
    // Lists already on the GPU and freed here (static batches, which draw
    // stretches of what was uploaded): nothing to upload.
    if (g->generation == backend.generation) {
      g->version = m.version();
      return g;
    }
    static bool said = false;
    if (!said) Log::Warning("[Render] a static batch's vertices were freed after their upload; a new GL context cannot draw it");
    said = true;
  }
  if (!g || g->generation != backend.generation) {
    auto fresh = std::make_shared<GpuMesh>();
    fresh->generation = backend.generation;
    glGenVertexArrays(1, &fresh->vao);
    glGenBuffers(1, &fresh->vbo);
    glGenBuffers(1, &fresh->ebo);
    m.gpu = fresh;
    g = fresh.get();
  }
  const size_t n = m.vertices.size();
  const bool skinned = !m.boneWeights.empty() && m.boneWeights.size() == n && m.boneIndices.size() == n;
  const bool colored = m.colors.size() == n && n > 0;
  std::vector<Vec3> computed;
  const std::vector<Vec3>* normals = &m.normals;
  if (m.normals.size() != n && !positionsOnly) { computed = ComputeNormals(m); normals = &computed; }
  std::vector<uint8_t>& data = backend.vertexScratch;
  if (positionsOnly) {
    data.resize(n * sizeof(Vec3));
    if (n) std::memcpy(data.data(), m.vertices.data(), data.size());
  } else if (skinned) {
    Interleave<SkinnedVertex>(m, *normals, data);
  } else if (colored) {
    Interleave<LitVertex>(m, *normals, data);
  } else {
    Interleave<PlainVertex>(m, *normals, data);
  }
  glBindVertexArray(g->vao);
  glBindBuffer(GL_ARRAY_BUFFER, g->vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size()), data.data(), GL_STATIC_DRAW);
  const bool bad = UploadIndices(*g, m, n);
  glBindVertexArray(g->vao);
  if (positionsOnly) {
    constexpr VertexAttribute kPositions[] = {{kSlotPosition, 3, GL_FLOAT, 0}};
    ApplyLayout(kPositions, sizeof(Vec3));
  } else if (skinned) {
    ApplyLayout(kLitLayout, sizeof(SkinnedVertex));  // the lit part leads the skinned vertex
    ApplyLayout(kSkinLayout, sizeof(SkinnedVertex));
  } else {
    if (colored) {
      ApplyLayout(kLitLayout, sizeof(LitVertex));
    } else {
      ApplyLayout(kPlainLayout, sizeof(PlainVertex));
      glDisableVertexAttribArray(kSlotColor);  // reads the constant white set at start
    }
    glDisableVertexAttribArray(kSlotBones);
    glDisableVertexAttribArray(kSlotWeights);
  }
  glBindVertexArray(0);
  g->vertexCount = n;
  g->version = m.version();
  // Sub-mesh ranges refer to the original index list; keep them valid only if
  // nothing was dropped.
  if (bad) m.subMeshes.clear();
  return g;
}

// sRGB byte to linear light, and linear light (in 1/65535 steps) back.
struct SrgbTables {
  std::array<float, 256> toLinear;
  std::vector<uint8_t> toSrgb;
  SrgbTables() : toSrgb(65536) {
    for (int i = 0; i < 256; ++i) toLinear[i] = ToLinear(Vec3(static_cast<float>(i) / 255.0f)).x;
    for (int i = 0; i < 65536; ++i) {
      const double c = i / 65535.0;
      const double e = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
      toSrgb[i] = static_cast<uint8_t>(std::clamp(e * 255.0 + 0.5, 0.0, 255.0));
    }
  }
};

// How a texture's pixels are stored on the GPU. A one-channel texture is
// GL_R8 (no swizzle: the browser's GL has none), so the shaders sampling it
// take red as its alpha.
struct GlPixelFormat {
  GLint internal;
  GLenum format;
  bool srgb;  // colour channels are sRGB-encoded
};
GlPixelFormat GlFormatOf(const Texture& t) {
  if (t.format() == TextureFormat::Alpha8) return {GL_R8, GL_RED, false};
  return {t.srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, GL_RGBA, t.srgb};
}

// Uploads mip levels 1.. of a texture whose level 0 is up: each the 2 x 2
// box average of the one before (the last row or column repeats on odd
// sizes), in linear light for sRGB colour, alpha and data as stored.
void UploadMipChain(const Texture& t) {
  static const SrgbTables tables;
  const GlPixelFormat f = GlFormatOf(t);
  const int n = t.bytesPerPixel();
  std::vector<uint8_t> src = t.pixels(), dst;
  int w = t.width(), h = t.height();
  for (int level = 1; w > 1 || h > 1; ++level) {
    const int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
    dst.resize(static_cast<size_t>(nw) * nh * n);
    for (int y = 0; y < nh; ++y)
      for (int x = 0; x < nw; ++x) {
        const int x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
        const int y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
        const uint8_t* p[4] = {&src[(static_cast<size_t>(y0) * w + x0) * n], &src[(static_cast<size_t>(y0) * w + x1) * n],
                               &src[(static_cast<size_t>(y1) * w + x0) * n], &src[(static_cast<size_t>(y1) * w + x1) * n]};
        uint8_t* o = &dst[(static_cast<size_t>(y) * nw + x) * n];
        for (int c = 0; c < n; ++c) {
          if (f.srgb && c < 3) {
            const float l = (tables.toLinear[p[0][c]] + tables.toLinear[p[1][c]] + tables.toLinear[p[2][c]] +
                             tables.toLinear[p[3][c]]) * 0.25f;
            o[c] = tables.toSrgb[static_cast<size_t>(std::clamp(l, 0.0f, 1.0f) * 65535.0f + 0.5f)];
          } else {
            o[c] = static_cast<uint8_t>((p[0][c] + p[1][c] + p[2][c] + p[3][c] + 2) / 4);
          }
        }
      }
    glTexImage2D(GL_TEXTURE_2D, level, f.internal, nw, nh, 0, f.format, GL_UNSIGNED_BYTE, dst.data());
    src.swap(dst);
    w = nw;
    h = nh;
  }
}

// How a texture is sampled: wrap, minification and magnification filters.
using Sampling = std::array<GLint, 3>;
Sampling SamplingOf(const Texture& t) {
  const bool mips = t.mipmaps && t.filter != TextureFilter::Point;
  const GLint minF = t.filter == TextureFilter::Point ? GL_NEAREST
                     : !mips                          ? GL_LINEAR
                     : t.filter == TextureFilter::Trilinear ? GL_LINEAR_MIPMAP_LINEAR
                                                            : GL_LINEAR_MIPMAP_NEAREST;
  return {t.wrap == TextureWrap::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE, minF,
          t.filter == TextureFilter::Point ? GL_NEAREST : GL_LINEAR};
}

// A sampler object that samples like `t` without anisotropic filtering.
GLuint SamplerFor(const Texture& t) {
  const Sampling sm = SamplingOf(t);
  GLuint& s = backend.plainSamplers[sm];
  if (!s) {
    glGenSamplers(1, &s);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, sm[0]);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, sm[0]);
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, sm[1]);
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, sm[2]);
  }
  return s;
}

GLuint TextureHandle(Texture* t) {
  if (!t) t = Texture::White().get();
  auto* g = static_cast<GpuTexture*>(t->gpu.get());
  if (g && g->generation == backend.generation && g->version == t->version()) return g->tex;
  bool full = false;
  if (t->pixelsReleased() && (!g || g->generation != backend.generation)) {
    static bool said = false;
    if (!said) Log::Warning("[Render] texture " + t->name + " gave its pixels up after upload; a new GL context draws it white");
    said = true;
    return TextureHandle(Texture::White().get());
  }
  if (!g || g->generation != backend.generation || g->w != t->width() || g->h != t->height() || g->srgb != t->srgb) {
    auto fresh = std::make_shared<GpuTexture>();
    fresh->generation = backend.generation;
    glGenTextures(1, &fresh->tex);
    fresh->w = t->width();
    fresh->h = t->height();
    fresh->srgb = t->srgb;
    t->gpu = fresh;
    g = fresh.get();
    full = true;
  }
  glBindTexture(GL_TEXTURE_2D, g->tex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  Texture::Dirty d = t->TakeDirty();
  if (t->pixelsReleased()) d = {};  // sampling settings only: the image stays as uploaded
  const GlPixelFormat f = GlFormatOf(*t);
  if (full) {
    glTexImage2D(GL_TEXTURE_2D, 0, f.internal, t->width(), t->height(), 0, f.format, GL_UNSIGNED_BYTE,
                 t->pixels().data());
  } else if (d.x1 > d.x0 && d.y1 > d.y0) {
    glPixelStorei(GL_UNPACK_ROW_LENGTH, t->width());
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, d.x0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, d.y0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, d.x0, d.y0, d.x1 - d.x0, d.y1 - d.y0, f.format, GL_UNSIGNED_BYTE,
                    t->pixels().data());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  }
  const bool mips = t->mipmaps && t->filter != TextureFilter::Point;
  if (mips) {
    // Whole images get their chain made here (a software driver takes about
    // ten times as long); a changed rectangle lets the driver redo it.
    if (full || d.all) UploadMipChain(*t);
    else if (!t->pixelsReleased()) glGenerateMipmap(GL_TEXTURE_2D);
  }
  const Sampling sm = SamplingOf(*t);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, sm[0]);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, sm[0]);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, sm[1]);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, sm[2]);
  // Point filtering takes no anisotropy: drivers may filter anisotropically
  // whatever the filters say (the software rasteriser blurred point-sampled
  // texels into their neighbours).
  if (backend.anisoSupported)
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                    t->filter == TextureFilter::Point ? 1.0f : std::clamp(t->anisotropy, 1.0f, backend.maxAniso));
  g->version = t->version();
  if (t->releasePixelsAfterUpload && !t->pixelsReleased()) t->ReleasePixels();
  return g->tex;
}

GpuRT* RenderTarget(RenderTexture& rt) {
  auto* g = static_cast<GpuRT*>(rt.gpu.get());
  if (g && g->generation == backend.generation && g->sizeVersion == rt.sizeVersion()) return g;
  auto fresh = std::make_shared<GpuRT>();
  fresh->generation = backend.generation;
  fresh->sizeVersion = rt.sizeVersion();
  fresh->w = rt.width();
  fresh->h = rt.height();
  glGenFramebuffers(1, &fresh->fbo);
  glGenTextures(1, &fresh->tex);
  glBindTexture(GL_TEXTURE_2D, fresh->tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rt.width(), rt.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindFramebuffer(GL_FRAMEBUFFER, fresh->fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fresh->tex, 0);
  if (rt.hasDepth()) {
    glGenRenderbuffers(1, &fresh->depth);
    glBindRenderbuffer(GL_RENDERBUFFER, fresh->depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, rt.width(), rt.height());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, fresh->depth);
  }
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    Log::Error("[Render] render texture " + rt.name + " is not usable on this GPU");
  // Start transparent black rather than undefined.
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  rt.gpu = fresh;
  return fresh.get();
}

// The 3D frame goes straight into the screen's framebuffer: the quality asks
// for it, draws at the screen's size, and the screen has a depth buffer.
bool DrawsToScreen() {
  const RenderQuality& q = CurrentQuality();
  return q.drawToScreen && q.renderScale >= 1.0f && backend.screenDepth;
}

// How many samples the 3D frame's target takes: the quality's, within what
// the set-up allows (software GL draws without), and none for a scaled frame
// (a multisampled frame cannot be stretched while it is resolved) or on a
// multisampled screen (where only a triangle can take the picture).
int WantedSamples() {
  const RenderQuality& q = CurrentQuality();
  if (q.renderScale < 1.0f || backend.screenSamples > 1) return 1;
  return std::max(1, std::min(backend.config.msaaSamples, q.msaaSamples));
}

// The target is stretched over the screen by a triangle rather than blitted:
// a frame drawn smaller (the software rasterisers scale a blit no faster than
// they draw a triangle, and with the triangle the screen may be multisampled)
// or any frame for a multisampled screen (a blit cannot draw into one).
bool StretchesScene() {
  return CurrentQuality().renderScale < 1.0f || backend.screenSamples > 1;
}

void ReleaseSceneTarget() {
  if (backend.sceneFbo) glDeleteFramebuffers(1, &backend.sceneFbo);
  if (backend.sceneColor) glDeleteRenderbuffers(1, &backend.sceneColor);
  if (backend.sceneColorTex) glDeleteTextures(1, &backend.sceneColorTex);
  if (backend.sceneDepth) glDeleteRenderbuffers(1, &backend.sceneDepth);
  backend.sceneFbo = backend.sceneColor = backend.sceneColorTex = backend.sceneDepth = 0;
  backend.sceneW = backend.sceneH = 0;
}

// Makes (or keeps) what this frame's 3D frame is drawn into: nothing of its
// own when it goes straight into the screen (a target left from a tier before
// is freed), else a target of the scene's size, samples and resolve.
void EnsureSceneTarget() {
  backend.drawingToScreen = DrawsToScreen();
  if (backend.drawingToScreen) {
    ReleaseSceneTarget();
    backend.samples = std::max(1, backend.screenSamples);
    return;
  }
  int w = render_internal::SceneWidth(), h = render_internal::SceneHeight();
  const int wanted = WantedSamples();
  const bool stretched = StretchesScene() && wanted == 1;
  if (backend.sceneFbo && w == backend.sceneW && h == backend.sceneH && wanted == backend.sceneSamplesAsked &&
      stretched == backend.sceneStretched)
    return;
  backend.sceneSamplesAsked = wanted;
  backend.sceneStretched = stretched;
  ReleaseSceneTarget();
  backend.sceneW = w;
  backend.sceneH = h;
  glGenFramebuffers(1, &backend.sceneFbo);
  glGenRenderbuffers(1, &backend.sceneDepth);
  glBindFramebuffer(GL_FRAMEBUFFER, backend.sceneFbo);
  auto make = [&](int samples) {
    if (stretched) {
      if (!backend.sceneColorTex) glGenTextures(1, &backend.sceneColorTex);
      glBindTexture(GL_TEXTURE_2D, backend.sceneColorTex);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glBindTexture(GL_TEXTURE_2D, 0);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, backend.sceneColorTex, 0);
    } else {
      if (!backend.sceneColor) glGenRenderbuffers(1, &backend.sceneColor);
      glBindRenderbuffer(GL_RENDERBUFFER, backend.sceneColor);
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, backend.sceneColor);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, backend.sceneDepth);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, backend.sceneDepth);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  };
  GLint maxSamples = 1;
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  backend.samples = std::clamp(wanted, 1, std::max(1, static_cast<int>(maxSamples)));
  if (!make(backend.samples > 1 ? backend.samples : 0)) {
    Log::Warning("[Render] no multisampling for the frame; drawing without it");
    backend.samples = 1;
    make(0);
  }
}

// Puts this frame's 3D frame on the screen when it had a target of its own:
// stretched by a triangle or blitted (filtered when drawn smaller).
void ResolveSceneTarget() {
  if (backend.drawingToScreen || backend.skipDraws) return;
  const int w = render_internal::BackendScreenWidth(), h = render_internal::BackendScreenHeight();
  if (backend.sceneStretched) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glUseProgram(backend.stretch.id);
    glUniform1i(backend.stretch.tex, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, backend.sceneColorTex);
    glBindVertexArray(backend.emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glEnable(GL_DEPTH_TEST);
    return;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, backend.sceneFbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  const bool scaled = w != backend.sceneW || h != backend.sceneH;
  glBlitFramebuffer(0, 0, backend.sceneW, backend.sceneH, 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                    scaled ? GL_LINEAR : GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Texels per side of the sun's shadow map; 0: no sun shadows this frame.
int ShadowMapSize() {
  const int quality = CurrentQuality().shadowMapSize;
  return quality <= 0 ? 0 : std::clamp(std::min(quality, backend.config.shadowMapSize), 256, 8192);
}

void EnsureShadowMap() {
  int size = std::max(ShadowMapSize(), 256);
  if (backend.shadowFbo && backend.shadowSize == size) return;
  backend.shadowSize = size;
  if (!backend.shadowTex) glGenTextures(1, &backend.shadowTex);
  glBindTexture(GL_TEXTURE_2D, backend.shadowTex);
  // 16 bits of depth: the map spans a few hundred metres towards the sun, so
  // a step is a few millimetres, well inside the normal offset and the slope
  // bias; half the memory (and bandwidth) of 24 bits.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, size, size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  if (!backend.shadowFbo) glGenFramebuffers(1, &backend.shadowFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, backend.shadowFbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, backend.shadowTex, 0);
  GLenum none = GL_NONE;
  glDrawBuffers(1, &none);
  glReadBuffer(GL_NONE);
}

// ---------------------------------------------------------------- executing a plan

// A static batch chunk's vertices and triangles live on the GPU once
// uploaded; who is drawn changes which stretches of them are drawn.
void ReleaseVertices(Mesh& m, VertexColours* colours) {
  std::vector<uint32_t>().swap(m.indices);
  if (m.vertices.empty()) return;
  std::vector<Vec3>().swap(m.vertices);
  std::vector<Vec3>().swap(m.normals);
  std::vector<Vec2>().swap(m.uvs);
  std::vector<Vec4>().swap(m.colors);
  if (colours) std::vector<VertexColours::Vertex>().swap(colours->vertices);
}

// Points slots 6 and 7 of `vao` at a chunk's per-vertex colours (uploaded
// once). True when it had to (and left no vertex array bound).
bool AttachColours(VertexColours& vc, GLuint vao) {
  auto* g = static_cast<GpuColours*>(vc.gpu.get());
  if (g && g->generation == backend.generation && g->vao == vao) return false;
  if (!g || g->generation != backend.generation) {
    auto fresh = std::make_shared<GpuColours>();
    fresh->generation = backend.generation;
    glGenBuffers(1, &fresh->vbo);
    glBindBuffer(GL_ARRAY_BUFFER, fresh->vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vc.vertices.size() * sizeof(VertexColours::Vertex)),
                 vc.vertices.data(), GL_STATIC_DRAW);
    vc.gpu = fresh;
    g = fresh.get();
  }
  constexpr VertexAttribute kColours[] = {
      {kSlotBaseColor, 4, GL_FLOAT, offsetof(VertexColours::Vertex, base)},
      {kSlotEmission, 3, GL_FLOAT, offsetof(VertexColours::Vertex, emission)},
  };
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, g->vbo);
  ApplyLayout(kColours, sizeof(VertexColours::Vertex));
  glBindVertexArray(0);
  g->vao = vao;
  return true;
}

void UploadDynamic(const Mesh& m) {
  const size_t n = m.vertices.size();
  std::vector<uint8_t>& data = backend.vertexScratch;
  data.resize(n * sizeof(LitVertex));
  for (size_t i = 0; i < n; ++i) {
    const LitVertex v{m.vertices[i], m.normals[i], m.uvs[i], m.colors[i]};
    std::memcpy(&data[i * sizeof(LitVertex)], &v, sizeof v);
  }
  glBindVertexArray(backend.dynVao);
  glBindBuffer(GL_ARRAY_BUFFER, backend.dynVbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size()), data.data(), GL_STREAM_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, backend.dynEbo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.indices.size() * 4), m.indices.data(), GL_STREAM_DRAW);
}

// What is bound now, so unchanged state is not set again.
struct PassState {
  const LitProgram* program = nullptr;
  const Material* material = nullptr;
  const Color* baseOverride = nullptr;
  const Color* emissionOverride = nullptr;
  Color tint{-1.0f};
  bool uvBaked = false;
  GLuint vao = 0;
  int cull = -1;  // 0 none, 1 cw-front, 2 ccw-front
  int groundOrder = 0;  // the depth offset's (0: none)
  // The per-draw uniforms last set in each program during this pass (a
  // program keeps its uniforms while others are in use), so a draw sets only
  // what differs from the last draw of its program.
  struct DrawUniforms {
    const LitProgram* program = nullptr;
    int receiveShadows = -1, transparent = -1;
    int pointCount = -1;
    LightSet lights;  // the first pointCount lights
  };
  std::array<DrawUniforms, 8> uniforms{};
  DrawUniforms& UniformsOf(const LitProgram& p) {
    for (DrawUniforms& u : uniforms)
      if (u.program == &p) return u;
    for (DrawUniforms& u : uniforms)
      if (!u.program) {
        u.program = &p;
        return u;
      }
    uniforms[0] = DrawUniforms{};  // more programs than expected: start that slot afresh
    uniforms[0].program = &p;
    return uniforms[0];
  }
};

bool SameLights(const LightSet& a, const LightSet& b, int count) {
  for (int i = 0; i < count; ++i)
    if (a.pos[i] != b.pos[i] || a.color[i] != b.color[i]) return false;
  return true;
}

void SetFrameUniforms(const LitProgram& p, const CameraPlan& f) {
  const FrameLighting& L = f.lighting;
  glUseProgram(p.id);
  glUniformMatrix4fv(p.viewProj, 1, GL_FALSE, glm::value_ptr(f.viewProj));
  glUniform3fv(p.camPos, 1, glm::value_ptr(f.camPos));
  glUniform3fv(p.sunDir, 1, glm::value_ptr(L.toSun));
  glUniform3fv(p.sunColor, 1, glm::value_ptr(L.sunColor));
  glUniform3fv(p.ambSky, 1, glm::value_ptr(L.ambSky));
  glUniform3fv(p.ambEquator, 1, glm::value_ptr(L.ambEquator));
  glUniform3fv(p.ambGround, 1, glm::value_ptr(L.ambGround));
  glUniform4fv(p.fog, 1, glm::value_ptr(L.fog));
  glUniform3fv(p.fogColor, 1, glm::value_ptr(L.fogColor));
  glUniformMatrix4fv(p.shadowVP, 1, GL_FALSE, glm::value_ptr(f.shadowVP));
  glUniform4f(p.shadow, f.shadowPass ? 1.0f : 0.0f, L.shadowStrength, 1.0f / static_cast<float>(backend.shadowSize),
              f.shadowOffset);
  glUniform4fv(p.shadowSphere, 1, glm::value_ptr(f.shadowSphere));
  glUniform1i(p.pointCount, 0);
}

// A software rasteriser keeps every submitted triangle, with its
// interpolants, in system memory until its tiles are drawn: a frame of
// 400 k triangles binned ahead of drawing holds tens of MiB. There the frame
// goes out in slices of about kSliceTriangles, at most kSlicesInFlight of
// them submitted and not yet drawn; with the rasteriser's threads keeping up
// the wait is rarely felt. Real GPUs (and browsers, which allow no blocking
// wait) take the frame whole.
#if !defined(__EMSCRIPTEN__)
constexpr int64_t kSliceTriangles = 30000;
constexpr size_t kSlicesInFlight = 2;
#endif

void ReleaseSlices() {
  for (GLsync s : backend.slices) glDeleteSync(s);
  backend.slices.clear();
  backend.sliceTriangles = 0;
}

void Pace(int64_t triangles) {
#if !defined(__EMSCRIPTEN__)
  // With the draws left out (TAVRO_SKIP_DRAWS) nothing is binned to pace.
  if (!backend.softwareGL || backend.skipDraws) return;
  backend.sliceTriangles += triangles;
  if (backend.sliceTriangles < kSliceTriangles) return;
  backend.sliceTriangles = 0;
  backend.slices.push_back(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
  glFlush();
  while (backend.slices.size() > kSlicesInFlight) {
    glClientWaitSync(backend.slices.front(), GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000);
    glDeleteSync(backend.slices.front());
    backend.slices.pop_front();
  }
#else
  (void)triangles;
#endif
}

enum class Pass { Shadow, Main };

void Draw(const DrawItem& it, const CameraPlan& plan, Pass pass, PassState& st) {
  const bool instanced = it.instanceCount > 0;
  const LitProgram& p = pass == Pass::Shadow
                            ? (it.skinned ? backend.depthSkinned : instanced ? backend.depthInstanced : backend.depth)
                            : (it.skinned ? backend.litSkinned : instanced ? backend.litInstanced : backend.lit);
  const Material& m = *it.material;
  if (st.program != &p) {
    glUseProgram(p.id);
    st.program = &p;
    st.material = nullptr;
  }
  // Material state.
  if (st.material != &m || st.baseOverride != it.baseOverride || st.emissionOverride != it.emissionOverride ||
      st.tint != it.tint || st.uvBaked != it.uvBaked) {
    Vec4 base;
    Vec3 em;
    LinearColours(it, base, em);
    glVertexAttrib4fv(kSlotBaseColor, glm::value_ptr(base));
    glVertexAttrib3fv(kSlotEmission, glm::value_ptr(em));
    glUniform1f(p.cutoff, m.alphaClip ? m.alphaCutoff : -1.0f);
    glUniform1f(p.smoothness, m.smoothness);
    if (it.uvBaked) glUniform4f(p.texST, 1.0f, 1.0f, 0.0f, 0.0f);
    else glUniform4f(p.texST, m.textureScale.x, m.textureScale.y, m.textureOffset.x, m.textureOffset.y);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, TextureHandle(m.baseMap.get()));
    if (backend.noAniso) glBindSampler(0, SamplerFor(m.baseMap ? *m.baseMap : *Texture::White()));
    st.material = &m;
    st.baseOverride = it.baseOverride;
    st.emissionOverride = it.emissionOverride;
    st.tint = it.tint;
    st.uvBaked = it.uvBaked;
  }
  PassState::DrawUniforms& u = st.UniformsOf(p);
  if (const int receive = it.receiveShadows ? 1 : 0; receive != u.receiveShadows) {
    glUniform1i(p.receiveShadows, receive);
    u.receiveShadows = receive;
  }
  if (const int transparent = m.transparent() || it.ribbon ? 1 : 0; transparent != u.transparent) {
    glUniform1i(p.transparent, transparent);
    u.transparent = transparent;
  }
  if (pass == Pass::Main && it.lights >= 0) {
    const LightSet& ls = plan.lightSets[it.lights];
    if (ls.count != u.pointCount) {
      glUniform1i(p.pointCount, ls.count);
      u.pointCount = ls.count;
      u.lights.count = 0;  // the arrays below are set again
    }
    if (ls.count && (u.lights.count != ls.count || !SameLights(ls, u.lights, ls.count))) {
      glUniform4fv(p.pointPos, ls.count, glm::value_ptr(ls.pos[0]));
      glUniform3fv(p.pointColor, ls.count, glm::value_ptr(ls.color[0]));
      u.lights = ls;
    }
  }
  // Flat ground layers lying in one plane: each order up is pulled towards the
  // camera by a few depth steps (and a sliver of its slope at grazing views),
  // so the layer meant to be on top wins at any distance. Well under a pixel
  // of the ground's depth: nothing standing on a layer sinks into it.
  const int ground = pass == Pass::Main ? m.groundOrder : 0;
  if (ground != st.groundOrder) {
    if (ground > 0) {
      glEnable(GL_POLYGON_OFFSET_FILL);
      glPolygonOffset(-0.05f * static_cast<float>(ground), -8.0f * static_cast<float>(ground));
    } else {
      glDisable(GL_POLYGON_OFFSET_FILL);
    }
    st.groundOrder = ground;
  }
  // Faces: clockwise is front; a mirrored model flips that.
  bool mirrored = !it.identity && glm::determinant(Mat3(it.model)) < 0.0f;
  int cull = m.doubleSided ? 0 : (mirrored ? 2 : 1);
  if (cull != st.cull) {
    if (cull == 0) glDisable(GL_CULL_FACE);
    else {
      glEnable(GL_CULL_FACE);
      glFrontFace(cull == 1 ? GL_CW : GL_CCW);
    }
    st.cull = cull;
  }
  glUniformMatrix4fv(p.model, 1, GL_FALSE, glm::value_ptr(it.model));
  Mat3 nm = it.identity ? Mat3(1.0f) : glm::transpose(glm::inverse(Mat3(it.model)));
  glUniformMatrix3fv(p.normalMat, 1, GL_FALSE, glm::value_ptr(nm));

  GLuint vao;
  GLsizei count;
  GLenum indexType = GL_UNSIGNED_INT;
  const void* offset = nullptr;
  if (it.dynamic) {
    // Lines and particles go through the streaming buffers.
    UploadDynamic(*it.mesh);
    vao = backend.dynVao;
    st.vao = 0;  // UploadDynamic bound it; make sure it is counted as bound below
    count = static_cast<GLsizei>(it.mesh->indices.size());
  } else {
    GpuMesh* g = Upload(*it.mesh, it.positionsOnly);
    if (backend.vaoUnbound) st.vao = 0;
    backend.vaoUnbound = false;
    vao = g->vao;
    if (it.colours && AttachColours(*it.colours, g->vao)) st.vao = 0;
    if (it.batch) {
      ReleaseVertices(*it.mesh, it.colours);
      g->listsReleased = true;
    }
    uint32_t start = std::min<uint32_t>(it.sub.indexStart, static_cast<uint32_t>(g->indexCount));
    count = static_cast<GLsizei>(std::min<uint32_t>(it.sub.indexCount, g->indexCount - start));
    indexType = g->indexType;
    offset = reinterpret_cast<const void*>(static_cast<uintptr_t>(start) * (indexType == GL_UNSIGNED_SHORT ? 2 : 4));
  }
  if (it.skinned) {
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, backend.boneTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 4, static_cast<GLsizei>(it.bonesCount), 0, GL_RGBA, GL_FLOAT,
                 &plan.bones[it.bonesStart]);
    glActiveTexture(GL_TEXTURE0);
  }
  if (vao != st.vao) {
    glBindVertexArray(vao);
    st.vao = vao;
  }
  if (count <= 0) return;
  if (instanced) {
    glBindBuffer(GL_ARRAY_BUFFER, backend.instanceVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(it.instanceCount * sizeof(Instance)),
                 &plan.instances[it.instanceStart], GL_STREAM_DRAW);
    ApplyLayout(kInstanceLayout, sizeof(Instance));
    for (const VertexAttribute& a : kInstanceLayout) glVertexAttribDivisor(a.slot, 1);
    if (!backend.skipDraws)
      glDrawElementsInstanced(GL_TRIANGLES, count, indexType, offset, static_cast<GLsizei>(it.instanceCount));
    // The mesh's own arrays stay as they were for its plain draws; the
    // material's colours are set again before the next draw.
    for (const VertexAttribute& a : kInstanceLayout) {
      glVertexAttribDivisor(a.slot, 0);
      glDisableVertexAttribArray(a.slot);
    }
    st.material = nullptr;
  } else if (!backend.skipDraws) {
    glDrawElements(GL_TRIANGLES, count, indexType, offset);
  }
  const int64_t triangles = static_cast<int64_t>(count / 3) * std::max<uint32_t>(1, it.instanceCount);
  Pace(triangles);
  RenderStats& s = RenderStats::current();
  ++s.drawCalls;
  s.triangles += triangles;
  if (it.batch) ++s.batches;
  if (pass == Pass::Shadow) {
    ++s.shadowCasters;
    s.shadowTriangles += triangles;
  }
}

void BindTarget(Camera& cam, int& w, int& h) {
  if (cam.targetTexture) {
    GpuRT* rt = RenderTarget(*cam.targetTexture);
    glBindFramebuffer(GL_FRAMEBUFFER, rt->fbo);
    w = rt->w;
    h = rt->h;
    rt->drawn = true;
  } else {
    EnsureSceneTarget();
    glBindFramebuffer(GL_FRAMEBUFFER, backend.sceneFbo);  // 0, the screen's, when drawn straight into it
    w = render_internal::SceneWidth();
    h = render_internal::SceneHeight();
  }
}

void DrawSky(const CameraPlan& f) {
  const SkyProgram& p = backend.sky;
  const FrameLighting& L = f.lighting;
  glUseProgram(p.id);
  Mat4 inv = glm::inverse(f.viewProj);
  glUniformMatrix4fv(p.invViewProj, 1, GL_FALSE, glm::value_ptr(inv));
  glUniform3fv(p.camPos, 1, glm::value_ptr(f.camPos));
  glUniform3fv(p.zenith, 1, glm::value_ptr(L.zenith));
  glUniform3fv(p.horizon, 1, glm::value_ptr(L.horizon));
  glUniform3fv(p.ground, 1, glm::value_ptr(L.ground));
  glUniform3fv(p.sunDir, 1, glm::value_ptr(L.toSun));
  glUniform3fv(p.sunColor, 1, glm::value_ptr(L.sunColor));
  glUniform1f(p.sunCos, L.sunCos);
  glUniform4f(p.fog, 0, 0, L.fog.z, 0);
  glUniform3fv(p.fogColor, 1, glm::value_ptr(L.fogColor));
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glBindVertexArray(backend.emptyVao);
  if (!backend.skipDraws) glDrawArrays(GL_TRIANGLES, 0, 3);
  ++RenderStats::current().drawCalls;
  glDepthMask(GL_TRUE);
  glEnable(GL_DEPTH_TEST);
}

void ExecuteShadowPass(const CameraPlan& plan) {
  EnsureShadowMap();
  glBindFramebuffer(GL_FRAMEBUFFER, backend.shadowFbo);
  glViewport(0, 0, backend.shadowSize, backend.shadowSize);
  glDepthMask(GL_TRUE);
  ClearTarget(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_BLEND);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(1.5f, 2.0f);
  for (const LitProgram* p : {&backend.depth, &backend.depthSkinned, &backend.depthInstanced}) {
    glUseProgram(p->id);
    glUniformMatrix4fv(p->viewProj, 1, GL_FALSE, glm::value_ptr(plan.shadowVP));
  }
  PassState ps;
  for (const DrawItem& it : plan.casters) Draw(it, plan, Pass::Shadow, ps);
  glDisable(GL_POLYGON_OFFSET_FILL);
}

void ExecuteMainPass(Camera& cam, const CameraPlan& plan) {
  int tw = 1, th = 1;
  BindTarget(cam, tw, th);
  backend.noAniso = !cam.anisotropicFiltering || !CurrentQuality().anisotropic;
  int vx = static_cast<int>(cam.rect.x * tw), vy = static_cast<int>(cam.rect.y * th);
  glViewport(vx, vy, cam.pixelWidth(), cam.pixelHeight());
  glEnable(GL_SCISSOR_TEST);
  glScissor(vx, vy, cam.pixelWidth(), cam.pixelHeight());
  glDepthMask(GL_TRUE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_BLEND);
  const int parts = std::max(cam.drawParts, 1);
  const int part = std::clamp(cam.drawPart, 0, parts - 1);
  const bool last = part == parts - 1;
  if (part == 0) {
  switch (cam.clearFlags) {
    case CameraClear::Skybox:
      ClearTarget(GL_DEPTH_BUFFER_BIT);
      DrawSky(plan);
      break;
    case CameraClear::SolidColor: {
      Color c = cam.backgroundColor;
      glClearColor(c.r, c.g, c.b, c.a);
      ClearTarget(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      break;
    }
    case CameraClear::DepthOnly: ClearTarget(GL_DEPTH_BUFFER_BIT); break;
    case CameraClear::Nothing: break;
  }
  }
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, plan.shadowPass ? backend.shadowTex : 0);
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D, backend.variationTex);
  glActiveTexture(GL_TEXTURE0);
  SetFrameUniforms(backend.lit, plan);
  SetFrameUniforms(backend.litSkinned, plan);
  SetFrameUniforms(backend.litInstanced, plan);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  PassState ps;
  if (parts == 1) {
    for (const DrawItem& it : plan.opaque)
      if (!it.ribbon) Draw(it, plan, Pass::Main, ps);
  } else {
    // The opaque draws in their order, cut into runs that share out the
    // draws and the triangles alike: a draw belongs to the part where the
    // mean of its middle's share of the draws and of the triangles falls.
    double tris = 0.0;
    for (const DrawItem& it : plan.opaque) tris += static_cast<double>(it.sub.indexCount);
    const double n = static_cast<double>(plan.opaque.size());
    double before = 0.0;
    for (size_t i = 0; i < plan.opaque.size(); ++i) {
      const DrawItem& it = plan.opaque[i];
      const double mine = static_cast<double>(it.sub.indexCount);
      const double share = 0.5 * ((static_cast<double>(i) + 0.5) / n + (tris > 0.0 ? (before + 0.5 * mine) / tris : 0.0));
      before += mine;
      if (it.ribbon || std::min(static_cast<int>(share * parts), parts - 1) != part) continue;
      Draw(it, plan, Pass::Main, ps);
    }
  }
  if (last) {
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Opaque lines fade where they are thinner than drawn: over everything
    // opaque, writing depth like the rest.
    for (const DrawItem& it : plan.opaque)
      if (it.ribbon) Draw(it, plan, Pass::Main, ps);
    glDepthMask(GL_FALSE);
    for (const DrawItem& it : plan.transparent) Draw(it, plan, Pass::Main, ps);
    glDepthMask(GL_TRUE);
  }
  glDisable(GL_BLEND);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDisable(GL_SCISSOR_TEST);
  glBindVertexArray(0);
  if (backend.noAniso) glBindSampler(0, 0);
  backend.noAniso = false;
  if (!plan.shadowPass) {
    // Keep the unused shadow sampler unit pointing at a complete texture.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
  }
}

}  // namespace

// ---------------------------------------------------------------- back-end entry points

namespace render_internal {

bool BackendActive() { return backend.active; }
int SceneWidth() {
  const int w = backend.active ? std::max(1, platform::Window::width()) : g_headlessWidth;
  return std::max(1, static_cast<int>(static_cast<float>(w) * CurrentQuality().renderScale + 0.5f));
}
int SceneHeight() {
  const int h = backend.active ? std::max(1, platform::Window::height()) : g_headlessHeight;
  return std::max(1, static_cast<int>(static_cast<float>(h) * CurrentQuality().renderScale + 0.5f));
}
int BackendScreenWidth() { return std::max(1, platform::Window::width()); }
int BackendScreenHeight() { return std::max(1, platform::Window::height()); }

void BackendRenderCamera(Camera& cam) {
  if (!backend.active || !cam.alive()) return;
  RunPreRenderHooks(cam);
  ++RenderStats::current().cameras;
  MaintainBatches();
  static CameraPlan plan;  // kept between frames so its lists keep their capacity
  PlanCamera(cam, ShadowMapSize(), plan);
  if (plan.shadowPass) ExecuteShadowPass(plan);
  ExecuteMainPass(cam, plan);
  if (cam.targetTexture) cam.targetTexture->NoteDrawn();
  cam.NoteRendered();
  RunPostRenderHooks(cam);
}

void BackendDrawOverlay(OverlayContext& ctx) {
  if (!backend.active) return;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  int sw = ctx.width(), sh = ctx.height();
  glViewport(0, 0, sw, sh);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(backend.overlay.id);
  glUniform2f(backend.overlay.screen, static_cast<float>(sw), static_cast<float>(sh));
  glUniform1i(backend.overlay.tex, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(backend.ovVao);
  glBindBuffer(GL_ARRAY_BUFFER, backend.ovVbo);
  // Consecutive quads with the same texture and clip go in one draw.
  auto& quads = ctx.quads();
  std::vector<OverlayVertex>& verts = backend.overlayScratch;
  size_t i = 0;
  while (i < quads.size()) {
    const OverlayQuad& first = quads[i];
    size_t j = i;
    verts.clear();
    while (j < quads.size()) {
      const OverlayQuad& q = quads[j];
      if (q.texture != first.texture || q.renderTexture != first.renderTexture || q.hasClip != first.hasClip ||
          (q.hasClip && (q.clip.x != first.clip.x || q.clip.y != first.clip.y || q.clip.w != first.clip.w ||
                         q.clip.h != first.clip.h)))
        break;
      static const int order[6] = {0, 1, 2, 0, 2, 3};
      for (int k : order) verts.push_back({q.pos[k], q.uv[k], Vec4(q.color)});
      ++j;
    }
    GLuint tex;
    bool encode = false, coverage = false;
    if (first.renderTexture) {
      GpuRT* rt = RenderTarget(*first.renderTexture);
      tex = rt->tex;
    } else {
      Texture* t = first.texture ? first.texture.get() : Texture::White().get();
      tex = TextureHandle(t);
      coverage = t->format() == TextureFormat::Alpha8;
      encode = GlFormatOf(*t).srgb;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, sw, sh);
    glUseProgram(backend.overlay.id);
    glBindVertexArray(backend.ovVao);
    glBindBuffer(GL_ARRAY_BUFFER, backend.ovVbo);
    glBindTexture(GL_TEXTURE_2D, tex);
    glUniform1i(backend.overlay.encode, encode ? 1 : 0);
    glUniform1i(backend.overlay.coverage, coverage ? 1 : 0);
    if (first.hasClip) {
      glEnable(GL_SCISSOR_TEST);
      int x0 = static_cast<int>(std::floor(first.clip.x)), y0 = static_cast<int>(std::floor(first.clip.y));
      int x1 = static_cast<int>(std::ceil(first.clip.x + first.clip.w)), y1 = static_cast<int>(std::ceil(first.clip.y + first.clip.h));
      glScissor(x0, sh - y1, std::max(0, x1 - x0), std::max(0, y1 - y0));
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * sizeof(OverlayVertex)), verts.data(),
                 GL_STREAM_DRAW);
    if (!backend.skipDraws) glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(verts.size()));
    RenderStats::current().drawCalls++;
    RenderStats::current().triangles += static_cast<int64_t>(verts.size() / 3);
    i = j;
  }
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glBindVertexArray(0);
}

bool BackendReadScreen(std::vector<unsigned char>& rgba, int& w, int& h) {
  if (!backend.active) return false;
  w = BackendScreenWidth();
  h = BackendScreenHeight();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  rgba.resize(static_cast<size_t>(w) * h * 4);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  // Rows top first, swapped in place (a second frame-sized copy would sit at
  // the shot frame's memory peak).
  const size_t row = static_cast<size_t>(w) * 4;
  std::vector<unsigned char> line(row);
  for (int y = 0; y < h / 2; ++y) {
    unsigned char* a = &rgba[static_cast<size_t>(y) * row];
    unsigned char* b = &rgba[static_cast<size_t>(h - 1 - y) * row];
    std::memcpy(line.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, line.data(), row);
  }
  // The frame is opaque whatever alpha the blending left.
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return true;
}

bool BackendReadRenderTexture(const RenderTexture& rtc, std::vector<uint8_t>& rgba) {
  if (!backend.active) return false;
  auto* g = static_cast<GpuRT*>(rtc.gpu.get());
  if (!g || g->generation != backend.generation || !g->drawn) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, g->fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  rgba.resize(static_cast<size_t>(g->w) * g->h * 4);
  glReadPixels(0, 0, g->w, g->h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return true;
}

}  // namespace render_internal

// ---------------------------------------------------------------- the frame

namespace {

// One frame in flight: a frame's drawing starts once the GPU has finished
// the last one. Drivers otherwise queue frames as far ahead as they like, and
// a software rasteriser that falls behind holds every queued frame's binned
// triangles (tens of MiB each). Browsers pace frames themselves and allow no
// blocking wait.
void WaitForLastFrame() {
  if (!backend.lastFrame) return;
#if !defined(__EMSCRIPTEN__)
  constexpr GLuint64 kGiveUpNs = 1'000'000'000;  // a stuck driver must not hang the game
  if (glClientWaitSync(backend.lastFrame, GL_SYNC_FLUSH_COMMANDS_BIT, kGiveUpNs) == GL_TIMEOUT_EXPIRED) {
    static bool said = false;
    if (!said) Log::Warning("[Render] the GPU took over a second for a frame; drawing the next one anyway");
    said = true;
  }
#endif
  glDeleteSync(backend.lastFrame);
  backend.lastFrame = nullptr;
}

class RenderHooks : public FrameHooks {
public:
  void OnDraw() override { Render::DrawFrame(); }
  void OnFrameEnd() override {
    if (backend.active) platform::Window::Swap();
    if (backend.active && !firstFrameReported_) {
      // Start-up as a player sees it: from the program's start to the first picture.
      firstFrameReported_ = true;
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_programStart).count();
      char buf[80];
      std::snprintf(buf, sizeof buf, "[Render] first frame %.2f s after start", s);
      Log::Info(buf);
    }
    // TAVRO_RENDER_STATS=1: one line of figures every 10 frames.
    static const bool report = [] {
      const char* e = std::getenv("TAVRO_RENDER_STATS");
      return e && *e == '1';
    }();
    if (report && ++frames_ % 10 == 0) {
      const RenderStats& s = RenderStats::lastFrame();
      Log::Info("[Render] " + std::to_string(s.drawCalls) + " draws, " + std::to_string(s.triangles) + " triangles, " +
                std::to_string(s.batches) + " batches, " + std::to_string(s.shadowCasters) + " shadow casters, " +
                std::to_string(s.culled) + " culled, " + std::to_string(s.fogged) + " fogged out, " + std::to_string(s.cameras) + " cameras");
    }
  }
  long frames_ = 0;
  bool firstFrameReported_ = false;
};
RenderHooks g_hooks;

// The lit shader's variation map: 64 x 64 texels of smooth value noise, 8
// lattice cells across and wrapping, one pattern in red and another in green.
GLuint MakeVariationTexture() {
  constexpr int kSize = 64, kCells = 8;
  auto lattice = [](int x, int y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x % kCells) * 0x8da6b343u ^ static_cast<uint32_t>(y % kCells) * 0xd8163841u ^
                 seed * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    return static_cast<float>(h >> 8) / 16777216.0f;
  };
  std::vector<uint8_t> px(kSize * kSize * 2);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      for (int c = 0; c < 2; ++c) {
        const float u = (x + 0.5f) * kCells / kSize, v = (y + 0.5f) * kCells / kSize;
        const int i = static_cast<int>(u), j = static_cast<int>(v);
        float fu = u - i, fv = v - j;
        fu = fu * fu * (3 - 2 * fu);
        fv = fv * fv * (3 - 2 * fv);
        const uint32_t seed = 17u + 31u * c;
        const float a = lattice(i, j, seed), b = lattice(i + 1, j, seed), d = lattice(i, j + 1, seed),
                    e = lattice(i + 1, j + 1, seed);
        const float n = (a + (b - a) * fu) + ((d + (e - d) * fu) - (a + (b - a) * fu)) * fv;
        px[(y * kSize + x) * 2 + c] = static_cast<uint8_t>(std::lround(n * 255.0f));
      }
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RG8, kSize, kSize, 0, GL_RG, GL_UNSIGNED_BYTE, px.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glBindTexture(GL_TEXTURE_2D, 0);
  return tex;
}

// Whether the screen's framebuffer really multisamples: a white triangle
// with slanted edges drawn into a 16 x 16 corner of it shows blended pixels
// along them only if it does. The corner is cleared again.
#if !defined(__EMSCRIPTEN__)
bool ScreenBlendsEdges() {
  constexpr int kSize = 16;
  std::string err;
  const GLuint slant = Link("", kSlantVS, kStretchFS, err);
  if (!slant) return true;  // cannot tell: take the screen at its word
  GLuint white = 0;
  const uint8_t px[4] = {255, 255, 255, 255};
  glGenTextures(1, &white);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, white);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, kSize, kSize);
  glViewport(0, 0, kSize, kSize);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glUseProgram(slant);
  glUniform1i(glGetUniformLocation(slant, "uTex"), 0);
  glBindVertexArray(backend.emptyVao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  std::vector<uint8_t> read(kSize * kSize * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  glBindVertexArray(0);
  glUseProgram(0);
  glDeleteProgram(slant);
  glDeleteTextures(1, &white);
  glEnable(GL_DEPTH_TEST);
  int blended = 0;
  for (size_t i = 0; i < read.size(); i += 4)
    if (read[i] > 8 && read[i] < 247) ++blended;
  return blended > 0;
}
#endif

// A page's WebGL names no renderer; the page, which can ask for the real
// one, says so with TAVRO_SOFTWARE_GL=1 (before the game starts).
bool SoftwareGLSaid() {
  const char* soft = std::getenv("TAVRO_SOFTWARE_GL");
  return soft && *soft == '1';
}

bool InitGL(std::string& err) {
  int ver = epoxy_gl_version();
  if (backend.gles ? ver < 30 : ver < 33) {
    err = "the context offers version " + std::to_string(ver / 10) + "." + std::to_string(ver % 10);
    return false;
  }
  if (!MakeLitProgram(backend.lit, "", err) || !MakeLitProgram(backend.litSkinned, "#define SKINNED\n", err) ||
      !MakeLitProgram(backend.litInstanced, "#define INSTANCED\n", err) ||
      !MakeLitProgram(backend.depth, "#define DEPTH_ONLY\n", err) ||
      !MakeLitProgram(backend.depthSkinned, "#define DEPTH_ONLY\n#define SKINNED\n", err) ||
      !MakeLitProgram(backend.depthInstanced, "#define DEPTH_ONLY\n#define INSTANCED\n", err) ||
      !MakeSkyProgram(backend.sky, err) || !MakeOverlayProgram(backend.overlay, err) ||
      !MakeStretchProgram(backend.stretch, err))
    return false;
  glGenVertexArrays(1, &backend.emptyVao);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  GLint screenSamples = 0;
  glGetIntegerv(GL_SAMPLES, &screenSamples);
  backend.screenSamples = screenSamples;
  backend.screenDepth = platform::Window::depthBits() > 0;
  // Streaming buffers for lines and particles.
  glGenVertexArrays(1, &backend.dynVao);
  glGenBuffers(1, &backend.dynVbo);
  glGenBuffers(1, &backend.dynEbo);
  glBindVertexArray(backend.dynVao);
  glBindBuffer(GL_ARRAY_BUFFER, backend.dynVbo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, backend.dynEbo);
  ApplyLayout(kLitLayout, sizeof(LitVertex));
  // What meshes without vertex colours read from the colour slot.
  glVertexAttrib4f(kSlotColor, 1.0f, 1.0f, 1.0f, 1.0f);
  glGenBuffers(1, &backend.instanceVbo);
  glGenVertexArrays(1, &backend.ovVao);
  glGenBuffers(1, &backend.ovVbo);
  glBindVertexArray(backend.ovVao);
  glBindBuffer(GL_ARRAY_BUFFER, backend.ovVbo);
  ApplyLayout(kOverlayLayout, sizeof(OverlayVertex));
  glBindVertexArray(0);
  glGenTextures(1, &backend.boneTex);
  glBindTexture(GL_TEXTURE_2D, backend.boneTex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  backend.variationTex = MakeVariationTexture();
  backend.anisoSupported = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                           epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
  if (backend.anisoSupported) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &backend.maxAniso);
  glEnable(GL_DEPTH_TEST);
  glFrontFace(GL_CW);
  glCullFace(GL_BACK);
  // Software rasterisers shade every sample of a multisampled frame on one
  // thread, which makes a village frame take minutes instead of a second:
  // they draw without multisampling unless TAVRO_MSAA asks for it.
  const char* msaa = std::getenv("TAVRO_MSAA");
  const bool msaaAsked = msaa && *msaa;
  if (msaaAsked) backend.config.msaaSamples = std::atoi(msaa);
  const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  backend.softwareGL = false;
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "SwiftShader"})
    if (renderer.find(soft) != std::string::npos) backend.softwareGL = true;
  if (SoftwareGLSaid()) backend.softwareGL = true;
  if (backend.softwareGL && !msaaAsked && backend.config.msaaSamples > 1) {
    Log::Info("[Render] software GL (" + renderer + "): multisampling off; TAVRO_MSAA=4 turns it on");
    backend.config.msaaSamples = 1;
  }
  // The 3D frame's target is made with the first frame, for the quality then
  // (a phone's never needs one).
  EnsureShadowMap();
  backend.describe = std::string(backend.gles ? "GLES " : "GL ") + reinterpret_cast<const char*>(glGetString(GL_VERSION)) +
                     " (" + reinterpret_cast<const char*>(glGetString(GL_RENDERER)) + ")";
  return true;
}

void ReleaseGL() {
  for (auto& [key, sampler] : backend.plainSamplers) glDeleteSamplers(1, &sampler);
  backend.plainSamplers.clear();
  if (backend.lastFrame) glDeleteSync(backend.lastFrame);
  backend.lastFrame = nullptr;
  ReleaseSlices();
  GLuint progs[] = {backend.lit.id,   backend.litSkinned.id,     backend.litInstanced.id, backend.depth.id,
                    backend.depthSkinned.id, backend.depthInstanced.id, backend.sky.id,          backend.overlay.id};
  for (GLuint p : progs) if (p) glDeleteProgram(p);
  backend.lit = backend.litSkinned = backend.litInstanced = LitProgram{};
  backend.depth = backend.depthSkinned = backend.depthInstanced = LitProgram{};
  backend.sky = SkyProgram{};
  backend.overlay = OverlayProgram{};
  if (backend.stretch.id) glDeleteProgram(backend.stretch.id);
  backend.stretch = StretchProgram{};
  GLuint vaos[] = {backend.emptyVao, backend.dynVao, backend.ovVao};
  glDeleteVertexArrays(3, vaos);
  GLuint bufs[] = {backend.dynVbo, backend.dynEbo, backend.ovVbo, backend.instanceVbo};
  glDeleteBuffers(4, bufs);
  backend.emptyVao = backend.dynVao = backend.ovVao = backend.dynVbo = backend.dynEbo = backend.ovVbo = 0;
  backend.instanceVbo = 0;
  if (backend.boneTex) glDeleteTextures(1, &backend.boneTex);
  if (backend.variationTex) glDeleteTextures(1, &backend.variationTex);
  backend.variationTex = 0;
  if (backend.shadowTex) glDeleteTextures(1, &backend.shadowTex);
  if (backend.shadowFbo) glDeleteFramebuffers(1, &backend.shadowFbo);
  ReleaseSceneTarget();
  backend.boneTex = backend.shadowTex = backend.shadowFbo = 0;
  backend.screenSamples = 0;
  backend.screenDepth = backend.drawingToScreen = false;
}

bool TryOpen(const RenderConfig& c, bool gles, std::string& err) {
  platform::WindowConfig wc;
  wc.title = c.title;
  wc.width = c.width;
  wc.height = c.height;
  wc.offscreen = c.mode == RunMode::Offscreen;
  wc.fullScreen = c.fullScreen;
  wc.gles = gles;
  wc.vsync = c.vsync;
  wc.samples = c.screenSamples;
  if (!platform::Window::Open(wc, err)) return false;
  backend.gles = gles;
  ++backend.generation;
  backend.active = true;  // GPU objects made from here on belong to this context
  if (!InitGL(err)) {
    ReleaseGL();
    backend.active = false;
    platform::Window::Close();
    return false;
  }
#if !defined(__EMSCRIPTEN__)
  // (A page's canvas keeps the context it was first given: nothing to make
  // again there, and WebGL's samples are real.)
  if (c.screenSamples > 1 && backend.screenSamples > 1 && !ScreenBlendsEdges()) {
    // Mesa's surfaceless offscreen surfaces report the samples asked for,
    // draw with one and take a multisampled frame's time doing it: the
    // screen is made again with one sample (and depth).
    Log::Info("[Render] the screen reports " + std::to_string(backend.screenSamples) +
              " samples but draws its edges unblended: made again with one");
    ReleaseGL();
    backend.active = false;
    platform::Window::Close();
    RenderConfig plain = c;
    plain.screenSamples = 1;
    return TryOpen(plain, gles, err);
  }
#endif
  if (c.screenSamples > 0)
    Log::Info("[Render] the screen's framebuffer takes the 3D frame: " +
              (backend.screenSamples > 1 ? std::to_string(backend.screenSamples) + " samples" : std::string("one sample")) +
              (backend.screenDepth ? ", depth" : ", no depth"));
  return true;
}

}  // namespace

bool Render::Install(const RenderConfig& config) {
  if (config.mode == RunMode::Headless) return true;
  Shutdown();
  backend.config = config;
  GraphicsApi api = config.api;
  if (const char* e = std::getenv("TAVRO_GLES"); e && *e == '1') api = GraphicsApi::GLES30;
  std::string err, err2;
  bool ok = false;
  if (api != GraphicsApi::GLES30) ok = TryOpen(config, false, err);
  if (!ok && api != GraphicsApi::GL33) ok = TryOpen(config, true, err2);
  if (!ok) {
    std::string why = err.empty() ? err2 : (err2.empty() ? err : err + "; " + err2);
    Log::Error("[Render] no GL context (" + why + ")");
    return false;
  }
  if (const char* e = std::getenv("TAVRO_SKIP_DRAWS"); e && *e == '1') {
    backend.skipDraws = true;
    Log::Warning("[Render] TAVRO_SKIP_DRAWS=1: draw calls are left out (a benchmark of planning and submission)");
  }
  render_internal::g_headlessWidth = platform::Window::width();
  render_internal::g_headlessHeight = platform::Window::height();
  Engine::AddHooks(&g_hooks, FrameOrder::Render);
  return true;
}

void Render::Shutdown() {
  Screen::FinishCaptures();  // shots still being written are finished first
  if (!backend.active) return;
  Engine::RemoveHooks(&g_hooks);
  ReleaseGL();
  backend.active = false;
  ++backend.generation;  // every GPU copy made so far is stale; none is deleted through GL
  platform::Window::Close();
  backend.describe.clear();
}

bool Render::active() { return backend.active; }
bool Render::isGLES() { return backend.active && backend.gles; }
bool Render::softwareGL() { return backend.active ? backend.softwareGL : SoftwareGLSaid(); }
std::string Render::describe() { return backend.describe; }
int Render::msaaSamples() {
  if (!backend.active) return 1;
  // Before the first frame (its target is made with it): what it will take.
  if (!backend.sceneFbo && !backend.drawingToScreen)
    return DrawsToScreen() ? std::max(1, backend.screenSamples) : WantedSamples();
  return backend.samples;
}
bool Render::drawsToScreen() { return backend.active && backend.drawingToScreen; }

void Render::Finish() {
  if (backend.active) glFinish();
}

void Render::DrawFrame() {
  if (!backend.active) return;
  WaitForLastFrame();
  MaintainBatches();
  EnsureSceneTarget();
  glBindFramebuffer(GL_FRAMEBUFFER, backend.sceneFbo);
  glViewport(0, 0, render_internal::SceneWidth(), render_internal::SceneHeight());
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glClearColor(0, 0, 0, 1);
  ClearTarget(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  static std::vector<Camera*> cams;  // kept between frames: no allocation once grown
  cams.clear();
  for (Camera* c : Camera::All())
    if (c->isActiveAndEnabled()) cams.push_back(c);
  // By depth, ties in creation order (an insertion sort: a few cameras, and no buffer).
  for (size_t i = 1; i < cams.size(); ++i)
    for (size_t j = i; j > 0 && cams[j]->depth < cams[j - 1]->depth; --j) std::swap(cams[j], cams[j - 1]);
  for (Camera* c : cams) {
    Ref<Camera> keep(c);  // a hook may destroy it
    if (keep) BackendRenderCamera(*c);
  }
  // The frame's own target onto the screen (stretched, filtered, when drawn smaller).
  ResolveSceneTarget();
  Overlay::DrawAll();
  // A driver that rejects something says so in the log (a few times, not every frame).
  // In a page glGetError waits for the GPU process to finish the frame's
  // commands (hundreds of ms for the first frame's texture uploads on a slow
  // phone): there the errors are read once every few seconds of frames.
  static int reported = 0;
#if defined(__EMSCRIPTEN__)
  constexpr int kFramesPerErrorCheck = 240;
  constexpr const char* kWhen = "in the last frames";
#else
  constexpr int kFramesPerErrorCheck = 1;
  constexpr const char* kWhen = "this frame";
#endif
  static int sinceCheck = 0;
  if (reported < 5 && ++sinceCheck >= kFramesPerErrorCheck) {
    sinceCheck = 0;
    for (GLenum e = glGetError(); e != GL_NO_ERROR && reported < 5; e = glGetError(), ++reported) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "[Render] GL error 0x%04x %s", e, kWhen);
      Log::Warning(buf);
    }
  }
  backend.lastFrame = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  // A drawn frame is a finished frame for the figures, however often it is
  // drawn within one engine frame (benchmarks and tests redraw on their own).
  FinishStatsFrame();
}

}  // namespace eng
