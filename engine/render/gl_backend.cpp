// The GL 3.3 core / GLES 3.0 back end: GPU copies of meshes and textures,
// shader programs, the shadow pass, camera draws, overlays, read-back, and the
// frame hooks. Nothing here runs without a context: every entry point checks
// g_active first, so headless runs make no GL call.
#include "engine/render/gl_api.h"

#include <algorithm>
#include <cstdlib>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/platform/events.h"
#include "engine/platform/window.h"
#include "engine/render/camera.h"
#include "engine/render/gl_shaders.h"
#include "engine/render/internal.h"
#include "engine/render/light.h"
#include "engine/render/line_renderer.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/overlay.h"
#include "engine/render/particles.h"
#include "engine/render/render.h"
#include "engine/render/render_settings.h"
#include "engine/render/stats.h"

namespace eng {
namespace render_internal {
void RunPreRenderHooks(Camera& cam);
void RunPostRenderHooks(Camera& cam);
void BackendDrawOverlay(OverlayContext& ctx);
}  // namespace render_internal

using namespace render_internal;

namespace {

// ---------------------------------------------------------------- state

bool g_active = false;
bool g_gles = false;
uint64_t g_generation = 1;  // grows with every context: older GPU copies are stale
RenderConfig g_config;
int g_samples = 1;
bool g_anisoSupported = false;
float g_maxAniso = 1.0f;
std::string g_describe;

struct Program {
  GLuint id = 0;
  // Uniform locations looked up once.
  GLint model, normalMat, viewProj, texST, boneTex, baseMap, baseColor, emission, cutoff, smoothness,
      receiveShadows, transparent, camPos, sunDir, sunColor, ambSky, ambEquator, ambGround, pointCount,
      pointPos, pointColor, fog, fogColor, shadowMap, shadowVP, shadow, shadowSphere;
};
Program g_lit, g_litSkinned, g_depth, g_depthSkinned;
GLuint g_skyProg = 0, g_overlayProg = 0;
GLuint g_emptyVao = 0;
GLuint g_dynVao = 0, g_dynVbo = 0, g_dynEbo = 0;  // lines and particles, refilled per draw
GLuint g_ovVao = 0, g_ovVbo = 0;
GLuint g_boneTex = 0;
GLuint g_shadowFbo = 0, g_shadowTex = 0;
int g_shadowSize = 2048;
// The 3D frame for the screen: multisampled colour and depth, resolved into
// the window's framebuffer each frame.
GLuint g_sceneFbo = 0, g_sceneColor = 0, g_sceneDepth = 0;
int g_sceneW = 0, g_sceneH = 0;

struct GpuMesh {
  uint64_t generation = 0;
  uint64_t version = 0;
  GLuint vao = 0, vbo = 0, ebo = 0;
  GLsizei indexCount = 0;
  ~GpuMesh() {
    if (generation == g_generation && g_active) {
      glDeleteVertexArrays(1, &vao);
      glDeleteBuffers(1, &vbo);
      glDeleteBuffers(1, &ebo);
    }
  }
};

struct GpuTexture {
  uint64_t generation = 0;
  uint64_t version = 0;
  GLuint tex = 0;
  int w = 0, h = 0;
  bool srgb = true;
  ~GpuTexture() {
    if (generation == g_generation && g_active) glDeleteTextures(1, &tex);
  }
};

struct GpuRT {
  uint64_t generation = 0;
  uint64_t sizeVersion = 0;
  GLuint fbo = 0, tex = 0, depth = 0;
  int w = 0, h = 0;
  bool drawn = false;
  ~GpuRT() {
    if (generation == g_generation && g_active) {
      glDeleteFramebuffers(1, &fbo);
      glDeleteTextures(1, &tex);
      glDeleteRenderbuffers(1, &depth);
    }
  }
};

// ---------------------------------------------------------------- shaders

GLuint Compile(GLenum type, const std::string& defines, const char* body, std::string& err) {
  std::string src = g_gles ? "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2D;\n"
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
    char log[2048];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    err = log;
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
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    err = log;
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

bool MakeProgram(Program& pr, const std::string& defines, std::string& err) {
  pr.id = Link(defines, kMainVS, kMainFS, err);
  if (!pr.id) return false;
  GLuint p = pr.id;
  auto L = [p](const char* n) { return glGetUniformLocation(p, n); };
  pr.model = L("uModel"); pr.normalMat = L("uNormalMat"); pr.viewProj = L("uViewProj"); pr.texST = L("uTexST");
  pr.boneTex = L("uBoneTex"); pr.baseMap = L("uBaseMap"); pr.baseColor = L("uBaseColor"); pr.emission = L("uEmission");
  pr.cutoff = L("uCutoff"); pr.smoothness = L("uSmoothness"); pr.receiveShadows = L("uReceiveShadows");
  pr.transparent = L("uTransparent"); pr.camPos = L("uCamPos"); pr.sunDir = L("uSunDir"); pr.sunColor = L("uSunColor");
  pr.ambSky = L("uAmbSky"); pr.ambEquator = L("uAmbEquator"); pr.ambGround = L("uAmbGround");
  pr.pointCount = L("uPointCount"); pr.pointPos = L("uPointPos"); pr.pointColor = L("uPointColor");
  pr.fog = L("uFog"); pr.fogColor = L("uFogColor"); pr.shadowMap = L("uShadowMap"); pr.shadowVP = L("uShadowVP");
  pr.shadow = L("uShadow"); pr.shadowSphere = L("uShadowSphere");
  glUseProgram(p);
  glUniform1i(pr.baseMap, 0);
  glUniform1i(pr.shadowMap, 1);
  glUniform1i(pr.boneTex, 2);
  return true;
}

// ---------------------------------------------------------------- uploads

GpuMesh* Upload(Mesh& m) {
  auto* g = static_cast<GpuMesh*>(m.gpu.get());
  if (g && g->generation == g_generation && g->version == m.version()) return g;
  if (!g || g->generation != g_generation) {
    auto fresh = std::make_shared<GpuMesh>();
    fresh->generation = g_generation;
    glGenVertexArrays(1, &fresh->vao);
    glGenBuffers(1, &fresh->vbo);
    glGenBuffers(1, &fresh->ebo);
    m.gpu = fresh;
    g = fresh.get();
  }
  const size_t n = m.vertices.size();
  const bool skinned = !m.boneWeights.empty() && m.boneWeights.size() == n && m.boneIndices.size() == n;
  const bool colors = m.colors.size() == n;
  std::vector<Vec3> computed;
  const std::vector<Vec3>* normals = &m.normals;
  if (m.normals.size() != n) { computed = ComputeNormals(m); normals = &computed; }
  // Interleaved: position, normal, uv, colour, (bones, weights).
  const size_t stride = 12 + 12 + 8 + 16 + (skinned ? 8 + 16 : 0);
  std::vector<uint8_t> data(n * stride);
  for (size_t i = 0; i < n; ++i) {
    uint8_t* d = &data[i * stride];
    std::memcpy(d, &m.vertices[i], 12);
    std::memcpy(d + 12, &(*normals)[i], 12);
    Vec2 uv = i < m.uvs.size() ? m.uvs[i] : Vec2(0.0f);
    std::memcpy(d + 24, &uv, 8);
    Vec4 c = colors ? m.colors[i] : Vec4(1.0f);
    std::memcpy(d + 32, &c, 16);
    if (skinned) {
      std::memcpy(d + 48, &m.boneIndices[i], 8);
      std::memcpy(d + 56, &m.boneWeights[i], 16);
    }
  }
  // Indices out of range would read past the buffer on some drivers: drop those triangles.
  std::vector<uint32_t> idx;
  idx.reserve(m.indices.size());
  bool bad = false;
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    if (m.indices[t] >= n || m.indices[t + 1] >= n || m.indices[t + 2] >= n) { bad = true; continue; }
    idx.insert(idx.end(), {m.indices[t], m.indices[t + 1], m.indices[t + 2]});
  }
  if (bad) Log::Warning("[Render] mesh " + m.name + " has indices past its vertices; those triangles are skipped");
  glBindVertexArray(g->vao);
  glBindBuffer(GL_ARRAY_BUFFER, g->vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size()), data.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g->ebo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * 4), idx.data(), GL_STATIC_DRAW);
  auto attr = [&](GLuint loc, GLint size, GLenum type, size_t off) {
    glEnableVertexAttribArray(loc);
    glVertexAttribPointer(loc, size, type, GL_FALSE, static_cast<GLsizei>(stride), reinterpret_cast<void*>(off));
  };
  attr(0, 3, GL_FLOAT, 0);
  attr(1, 3, GL_FLOAT, 12);
  attr(2, 2, GL_FLOAT, 24);
  attr(3, 4, GL_FLOAT, 32);
  if (skinned) {
    attr(4, 4, GL_UNSIGNED_SHORT, 48);
    attr(5, 4, GL_FLOAT, 56);
  } else {
    glDisableVertexAttribArray(4);
    glDisableVertexAttribArray(5);
  }
  glBindVertexArray(0);
  g->indexCount = static_cast<GLsizei>(idx.size());
  g->version = m.version();
  // Sub-mesh ranges refer to the original index list; keep them valid only if
  // nothing was dropped.
  if (bad) m.subMeshes.clear();
  return g;
}

GLuint TextureHandle(Texture* t) {
  if (!t) t = Texture::White().get();
  auto* g = static_cast<GpuTexture*>(t->gpu.get());
  if (g && g->generation == g_generation && g->version == t->version()) return g->tex;
  bool full = false;
  if (!g || g->generation != g_generation || g->w != t->width() || g->h != t->height() || g->srgb != t->srgb) {
    auto fresh = std::make_shared<GpuTexture>();
    fresh->generation = g_generation;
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
  if (full) {
    glTexImage2D(GL_TEXTURE_2D, 0, t->srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, t->width(), t->height(), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, t->pixels().data());
  } else if (d.x1 > d.x0 && d.y1 > d.y0) {
    glPixelStorei(GL_UNPACK_ROW_LENGTH, t->width());
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, d.x0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, d.y0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, d.x0, d.y0, d.x1 - d.x0, d.y1 - d.y0, GL_RGBA, GL_UNSIGNED_BYTE,
                    t->pixels().data());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  }
  const bool mips = t->mipmaps && t->filter != TextureFilter::Point;
  if (mips) glGenerateMipmap(GL_TEXTURE_2D);
  GLint wrap = t->wrap == TextureWrap::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  GLint minF = t->filter == TextureFilter::Point ? GL_NEAREST
               : !mips                           ? GL_LINEAR
               : t->filter == TextureFilter::Trilinear ? GL_LINEAR_MIPMAP_LINEAR
                                                       : GL_LINEAR_MIPMAP_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minF);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, t->filter == TextureFilter::Point ? GL_NEAREST : GL_LINEAR);
  if (g_anisoSupported)
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::clamp(t->anisotropy, 1.0f, g_maxAniso));
  g->version = t->version();
  return g->tex;
}

GpuRT* RenderTarget(RenderTexture& rt) {
  auto* g = static_cast<GpuRT*>(rt.gpu.get());
  if (g && g->generation == g_generation && g->sizeVersion == rt.sizeVersion()) return g;
  auto fresh = std::make_shared<GpuRT>();
  fresh->generation = g_generation;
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

void EnsureSceneTarget() {
  int w = std::max(1, platform::Window::width()), h = std::max(1, platform::Window::height());
  if (g_sceneFbo && w == g_sceneW && h == g_sceneH) return;
  if (g_sceneFbo) {
    glDeleteFramebuffers(1, &g_sceneFbo);
    glDeleteRenderbuffers(1, &g_sceneColor);
    glDeleteRenderbuffers(1, &g_sceneDepth);
  }
  g_sceneW = w;
  g_sceneH = h;
  glGenFramebuffers(1, &g_sceneFbo);
  glGenRenderbuffers(1, &g_sceneColor);
  glGenRenderbuffers(1, &g_sceneDepth);
  glBindFramebuffer(GL_FRAMEBUFFER, g_sceneFbo);
  auto make = [&](int samples) {
    glBindRenderbuffer(GL_RENDERBUFFER, g_sceneColor);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, g_sceneColor);
    glBindRenderbuffer(GL_RENDERBUFFER, g_sceneDepth);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, g_sceneDepth);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  };
  GLint maxSamples = 1;
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  g_samples = std::clamp(g_config.msaaSamples, 1, std::max(1, static_cast<int>(maxSamples)));
  if (!make(g_samples > 1 ? g_samples : 0)) {
    Log::Warning("[Render] no multisampling for the frame; drawing without it");
    g_samples = 1;
    make(0);
  }
}

void EnsureShadowMap() {
  int size = std::clamp(g_config.shadowMapSize, 256, 8192);
  if (g_shadowFbo && g_shadowSize == size) return;
  g_shadowSize = size;
  if (!g_shadowTex) glGenTextures(1, &g_shadowTex);
  glBindTexture(GL_TEXTURE_2D, g_shadowTex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  if (!g_shadowFbo) glGenFramebuffers(1, &g_shadowFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, g_shadowFbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, g_shadowTex, 0);
  GLenum none = GL_NONE;
  glDrawBuffers(1, &none);
  glReadBuffer(GL_NONE);
}

// ---------------------------------------------------------------- draw lists

struct Frustum {
  std::array<Vec4, 6> planes;
  explicit Frustum(const Mat4& vp) {
    Mat4 t = glm::transpose(vp);
    planes = {t[3] + t[0], t[3] - t[0], t[3] + t[1], t[3] - t[1], t[3] + t[2], t[3] - t[2]};
  }
  bool Visible(const Bounds& b) const {
    for (const Vec4& p : planes) {
      Vec3 n(p);
      float r = b.extents.x * std::abs(n.x) + b.extents.y * std::abs(n.y) + b.extents.z * std::abs(n.z);
      if (glm::dot(n, b.center) + p.w + r < 0.0f) return false;
    }
    return true;
  }
};

// Where the sun's shadow can fall in this view: inside the camera's frustum,
// no farther along its forward than the shadow distance, and no lower than the
// lowest receiver it draws. A caster matters when the box it sweeps along the
// sun's direction, down to that floor, reaches inside every plane (tested one
// plane at a time, so a caster is never dropped wrongly, only kept in doubt).
struct ShadowReach {
  std::array<Vec4, 7> planes{};  // unit normals pointing inwards, w = offset
  int count = 0;
  Vec3 dir{0.0f, -1.0f, 0.0f};   // the sun's direction of travel, unit
  float floorY = 0.0f;           // lowest height a receiver can have, m
  bool Reaches(const Bounds& b) const {
    float drop = b.center.y + b.extents.y - floorY;
    if (drop < 0.0f) return false;  // wholly below every receiver: light only goes down past it
    float sweep = drop / std::max(-dir.y, 0.02f);
    for (int i = 0; i < count; ++i) {
      Vec3 n(planes[i]);
      float r = b.extents.x * std::abs(n.x) + b.extents.y * std::abs(n.y) + b.extents.z * std::abs(n.z);
      float d = glm::dot(n, b.center) + planes[i].w + r + std::max(0.0f, glm::dot(n, dir) * sweep);
      if (d < 0.0f) return false;
    }
    return true;
  }
};

// sRGB encoding of one linear channel, as the shaders write it.
float EncodeSrgb(float c) {
  c = std::clamp(c, 0.0f, 1.0f);
  return c <= 0.0031308f ? c * 12.92f : 1.055f * static_cast<float>(std::pow(c, 1.0 / 2.4)) - 0.055f;
}

// Things wholly beyond the fog's end come out as the flat fog colour. Where
// the background behind them is that colour too (to within a level of the
// 8-bit frame), leaving them out changes nothing on screen: anything behind
// them is farther still, so fully fogged as well.
struct FogCull {
  bool on = false;
  CameraClear clear = CameraClear::Skybox;
  Vec3 camPos{0.0f};
  float end = 0.0f;            // m
  Vec3 fog{0.0f};              // linear fog colour
  Vec3 zenith{0.0f}, horizon{0.0f}, ground{0.0f};  // linear sky colours
  Vec3 toSun{0.0f, 1.0f, 0.0f};
  Vec3 sunColor{0.0f};
  float sunCos = 1.0f;

  // Whether a linear colour `fog + delta` (either sign) encodes to within a level of the fog.
  bool WithinALevel(Vec3 delta) const {
    for (int i = 0; i < 3; ++i) {
      float f = EncodeSrgb(fog[i]);
      float d = std::max(std::abs(EncodeSrgb(fog[i] + delta[i]) - f), std::abs(EncodeSrgb(fog[i] - delta[i]) - f));
      if (d > 1.0f / 255.0f) return false;
    }
    return true;
  }
  // How far the sky (without the sun's glow) is from the fog colour at height dy of a unit direction.
  Vec3 SkyOffset(float dy) const {
    Vec3 col = dy >= 0.0f ? glm::mix(horizon, zenith, static_cast<float>(std::pow(dy, 0.6)))
                          : glm::mix(horizon, ground, static_cast<float>(std::pow(std::min(-dy * 4.0f, 1.0f), 0.7)));
    float haze = 0.8f * static_cast<float>(std::exp(-std::abs(dy) * 14.0));
    return glm::abs(glm::mix(col, fog, haze) - fog);
  }
  bool Hides(const Bounds& b) const {
    if (!on) return false;
    Vec3 lo = b.min(), hi = b.max();
    Vec3 near = glm::clamp(camPos, lo, hi);
    float dmin = Length(near - camPos);
    if (dmin <= end + 0.01f) return false;
    if (clear == CameraClear::SolidColor) return true;  // only set up when the clear colour is the fog's
    // Sky: the highest and lowest directions the box covers, seen from the camera.
    Vec3 farthest = glm::max(glm::abs(camPos - lo), glm::abs(camPos - hi));
    float dmax = Length(farthest);
    float dyHi = std::clamp((hi.y - camPos.y) / (hi.y > camPos.y ? dmin : dmax), -1.0f, 1.0f);
    float dyLo = std::clamp((lo.y - camPos.y) / (lo.y < camPos.y ? dmin : dmax), -1.0f, 1.0f);
    // The sun's glow, at its strongest over the box.
    Vec3 toCentre = b.center - camPos;
    float dc = Length(toCentre);
    float radius = Length(b.extents);
    if (dc <= radius) return false;
    float angle = std::acos(std::clamp(glm::dot(toCentre / dc, toSun), -1.0f, 1.0f));
    float c = std::cos(std::max(0.0f, angle - std::asin(std::min(1.0f, radius / dc))));
    if (c > sunCos - 1e-4f) return false;  // the disc itself could be behind it
    float cp = std::max(c, 0.0f);
    Vec3 glow = sunColor * static_cast<float>(std::pow(cp, 48.0) * 0.25 + std::pow(cp, 6.0) * 0.06);
    auto fine = [&](float dy) {
      float haze = 0.8f * static_cast<float>(std::exp(-std::abs(dy) * 14.0));
      return WithinALevel(SkyOffset(dy) + glow * (1.0f - haze));
    };
    if (dyLo <= 0.0f && dyHi >= 0.0f && !fine(0.0f)) return false;
    for (int i = 0; i <= 8; ++i)
      if (!fine(dyLo + (dyHi - dyLo) * static_cast<float>(i) / 8.0f)) return false;
    return true;
  }
};

FogCull MakeFogCull(const Camera& cam, Vec3 camPos) {
  FogCull fc;
  fc.camPos = camPos;
  fc.end = RenderSettings::fogEndDistance;
  fc.fog = ToLinear(Vec3(RenderSettings::fogColor));
  fc.clear = cam.clearFlags;
  fc.zenith = ToLinear(Vec3(RenderSettings::skyZenithColor));
  fc.horizon = ToLinear(Vec3(RenderSettings::skyHorizonColor));
  fc.ground = ToLinear(Vec3(RenderSettings::skyGroundColor));
  fc.toSun = -RenderSettings::SunDirection();
  fc.sunColor = RenderSettings::SunRadiance();
  fc.sunCos = std::cos(RenderSettings::sunDiscSize * kDeg2Rad);
  bool background = false;
  if (cam.clearFlags == CameraClear::Skybox) background = true;
  if (cam.clearFlags == CameraClear::SolidColor) {
    background = true;
    for (int i = 0; i < 3; ++i)
      if (std::abs(cam.backgroundColor[i] - EncodeSrgb(fc.fog[i])) > 0.5f / 255.0f) background = false;
  }
  fc.on = RenderSettings::fog && background;
  return fc;
}

struct DrawItem {
  Mesh* mesh = nullptr;
  SubMesh sub;
  Material* material = nullptr;
  Mat4 model{1.0f};
  bool identity = true;
  const Color* baseOverride = nullptr;
  const Color* emissionOverride = nullptr;
  Color tint{1.0f};  // sRGB multiplier (lines, particles)
  bool shadowCasting = true, receiveShadows = true;
  bool batch = false;
  bool dynamic = false;  // a line or particle mesh rebuilt this frame
  int layer = 0;         // the drawn object's layer (lights' culling masks)
  const SkinnedMeshRenderer* skin = nullptr;
  Bounds bounds;
  float distance = 0.0f;
  Renderer* owner = nullptr;
};

struct Dynamic {
  Mesh mesh{"dynamic"};
};

// Ribbon geometry of a line facing `camPos`.
void BuildLine(const LineRenderer& lr, Vec3 camPos, Mesh& out) {
  out.vertices.clear(); out.normals.clear(); out.uvs.clear(); out.colors.clear(); out.indices.clear();
  int n = lr.positionCount();
  if (n < 2) return;
  float total = 0.0f;
  std::vector<Vec3> p(n);
  for (int i = 0; i < n; ++i) p[i] = lr.WorldPoint(i);
  std::vector<float> along(n, 0.0f);
  for (int i = 1; i < n; ++i) along[i] = along[i - 1] + Length(p[i] - p[i - 1]);
  total = std::max(along[n - 1], 1e-6f);
  for (int i = 0; i < n; ++i) {
    Vec3 tangent = Normalized(p[std::min(i + 1, n - 1)] - p[std::max(i - 1, 0)]);
    Vec3 toCam = Normalized(camPos - p[i]);
    Vec3 side = Normalized(glm::cross(tangent, toCam));
    if (glm::dot(side, side) < 0.5f) side = Vec3(1, 0, 0);
    float t = along[i] / total;
    float w = LerpUnclamped(lr.startWidth, lr.endWidth, t) * 0.5f;
    Color c = lr.startColor + (lr.endColor - lr.startColor) * t;
    out.vertices.push_back(p[i] - side * w);
    out.vertices.push_back(p[i] + side * w);
    out.normals.push_back(toCam);
    out.normals.push_back(toCam);
    out.uvs.push_back(Vec2(t, 0.0f));
    out.uvs.push_back(Vec2(t, 1.0f));
    out.colors.push_back(c);
    out.colors.push_back(c);
  }
  for (int i = 0; i + 1 < n; ++i) {
    uint32_t a = 2 * i;
    out.indices.insert(out.indices.end(), {a, a + 1, a + 3, a, a + 3, a + 2});
  }
  out.MarkChanged();
}

void BuildParticles(const ParticleSystem& ps, Vec3 camPos, Vec3 camUp, Mesh& out) {
  out.vertices.clear(); out.normals.clear(); out.uvs.clear(); out.colors.clear(); out.indices.clear();
  const auto& parts = ps.particles();
  // Back to front so blending composes correctly.
  std::vector<std::pair<float, size_t>> order;
  order.reserve(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    Vec3 d = ps.WorldPosition(parts[i]) - camPos;
    order.push_back({-glm::dot(d, d), i});
  }
  std::sort(order.begin(), order.end());
  for (auto [key, i] : order) {
    const auto& pt = parts[i];
    float life = Clamp01(pt.age / pt.lifetime);
    float size = pt.size * LerpUnclamped(1.0f, ps.endSizeFactor, life);
    Color c = ps.startColor;
    c.a *= LerpUnclamped(1.0f, ps.endAlphaFactor, life);
    Vec3 pos = ps.WorldPosition(pt);
    Vec3 toCam = Normalized(camPos - pos);
    Vec3 right, up;
    if (ps.renderMode == ParticleRenderMode::StretchedBillboard) {
      Vec3 vel = ps.worldSpace ? pt.velocity : ps.transform().TransformDirection(pt.velocity);
      float speed = Length(vel);
      Vec3 dir = speed > 1e-5f ? vel / speed : Vec3(0, 1, 0);
      right = Normalized(glm::cross(dir, toCam));
      if (glm::dot(right, right) < 0.5f) right = Vec3(1, 0, 0);
      float len = size * ps.lengthScale + speed * ps.velocityScale;
      up = dir * len;
      // Stretched particles trail behind their position.
      pos -= up * 0.5f;
      right *= size * 0.5f;
      up *= 0.5f;
    } else {
      right = Normalized(glm::cross(camUp, toCam)) * (size * 0.5f);
      up = Normalized(glm::cross(toCam, right)) * (size * 0.5f);
    }
    uint32_t s = static_cast<uint32_t>(out.vertices.size());
    out.vertices.insert(out.vertices.end(), {pos - right - up, pos + right - up, pos + right + up, pos - right + up});
    for (int k = 0; k < 4; ++k) { out.normals.push_back(toCam); out.colors.push_back(c); }
    out.uvs.insert(out.uvs.end(), {Vec2(0, 0), Vec2(1, 0), Vec2(1, 1), Vec2(0, 1)});
    out.indices.insert(out.indices.end(), {s, s + 1, s + 2, s, s + 2, s + 3});
  }
  out.MarkChanged();
}

void UploadDynamic(const Mesh& m) {
  const size_t n = m.vertices.size();
  std::vector<float> data(n * 12);
  for (size_t i = 0; i < n; ++i) {
    float* d = &data[i * 12];
    std::memcpy(d, &m.vertices[i], 12);
    std::memcpy(d + 3, &m.normals[i], 12);
    std::memcpy(d + 6, &m.uvs[i], 8);
    std::memcpy(d + 8, &m.colors[i], 16);
  }
  glBindVertexArray(g_dynVao);
  glBindBuffer(GL_ARRAY_BUFFER, g_dynVbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * 4), data.data(), GL_STREAM_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g_dynEbo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.indices.size() * 4), m.indices.data(), GL_STREAM_DRAW);
}

// ---------------------------------------------------------------- frame state

struct LightSet {
  int count = 0;
  std::array<Vec4, 8> pos;
  std::array<Vec3, 8> color;
};

struct PassState {
  const Program* program = nullptr;
  const Material* material = nullptr;
  const Color* baseOverride = nullptr;
  const Color* emissionOverride = nullptr;
  Color tint{-1.0f};
  GLuint vao = 0;
  int cull = -1;  // 0 none, 1 cw-front, 2 ccw-front
  int lightsKey = -1;
  bool blend = false;
};

struct CameraFrame {
  Mat4 viewProj;
  Vec3 camPos;
  Vec3 camUp;
  bool shadows = false;
  Mat4 shadowVP{1.0f};
  Vec4 shadowSphere{0.0f};
  float shadowOffset = 0.0f;
  std::vector<Light*> points;
};

void SetFrameUniforms(const Program& p, const CameraFrame& f) {
  glUseProgram(p.id);
  glUniformMatrix4fv(p.viewProj, 1, GL_FALSE, glm::value_ptr(f.viewProj));
  glUniform3fv(p.camPos, 1, glm::value_ptr(f.camPos));
  Vec3 toSun = -RenderSettings::SunDirection();
  Vec3 sunCol = RenderSettings::SunRadiance();
  glUniform3fv(p.sunDir, 1, glm::value_ptr(toSun));
  glUniform3fv(p.sunColor, 1, glm::value_ptr(sunCol));
  float ai = RenderSettings::ambientIntensity;
  Vec3 a = ToLinear(Vec3(RenderSettings::ambientSkyColor)) * ai;
  Vec3 b = ToLinear(Vec3(RenderSettings::ambientEquatorColor)) * ai;
  Vec3 c = ToLinear(Vec3(RenderSettings::ambientGroundColor)) * ai;
  glUniform3fv(p.ambSky, 1, glm::value_ptr(a));
  glUniform3fv(p.ambEquator, 1, glm::value_ptr(b));
  glUniform3fv(p.ambGround, 1, glm::value_ptr(c));
  glUniform4f(p.fog, RenderSettings::fogStartDistance, RenderSettings::fogEndDistance, RenderSettings::fog ? 1.0f : 0.0f, 0.0f);
  Vec3 fc = ToLinear(Vec3(RenderSettings::fogColor));
  glUniform3fv(p.fogColor, 1, glm::value_ptr(fc));
  glUniformMatrix4fv(p.shadowVP, 1, GL_FALSE, glm::value_ptr(f.shadowVP));
  float strength = 0.85f;
  if (Light* s = RenderSettings::sun.get()) strength = s->shadowStrength;
  else for (Light* l : Light::All()) if (l->type == LightType::Directional && l->isActiveAndEnabled()) { strength = l->shadowStrength; break; }
  glUniform4f(p.shadow, f.shadows ? 1.0f : 0.0f, strength, 1.0f / static_cast<float>(g_shadowSize), f.shadowOffset);
  glUniform4fv(p.shadowSphere, 1, glm::value_ptr(f.shadowSphere));
  glUniform1i(p.pointCount, 0);
}

void ChooseLights(const CameraFrame& f, const Bounds& b, int layer, LightSet& out) {
  out.count = 0;
  std::array<std::pair<float, Light*>, 32> cand;
  int nc = 0;
  for (Light* l : f.points) {
    if (!((l->cullingMask >> layer) & 1)) continue;
    Vec3 lp = l->transform().position();
    Vec3 q = glm::clamp(lp, b.min(), b.max());
    float d2 = glm::dot(q - lp, q - lp);
    if (d2 > l->range * l->range) continue;
    if (nc < 32) cand[nc++] = {d2, l};
  }
  std::sort(cand.begin(), cand.begin() + nc, [](auto& x, auto& y) { return x.first < y.first; });
  for (int i = 0; i < nc && out.count < 8; ++i) {
    Light* l = cand[i].second;
    out.pos[out.count] = Vec4(l->transform().position(), std::max(l->range, 1e-3f));
    out.color[out.count] = ToLinear(Vec3(l->color)) * l->intensity;
    ++out.count;
  }
}

void DrawItemNow(const DrawItem& it, const Program& p, PassState& st, const CameraFrame* f, bool depthOnly) {
  const Material& m = *it.material;
  if (st.program != &p) {
    glUseProgram(p.id);
    st.program = &p;
    st.material = nullptr;
  }
  // Material state.
  if (st.material != &m || st.baseOverride != it.baseOverride || st.emissionOverride != it.emissionOverride ||
      st.tint != it.tint) {
    Color base = it.baseOverride ? *it.baseOverride : m.baseColor;
    base *= it.tint;
    Vec3 lb = ToLinear(Vec3(base));
    glUniform4f(p.baseColor, lb.x, lb.y, lb.z, base.a);
    Vec3 em = ToLinear(Vec3(it.emissionOverride ? *it.emissionOverride : m.emissionColor));
    glUniform3fv(p.emission, 1, glm::value_ptr(em));
    glUniform1f(p.cutoff, m.alphaClip ? m.alphaCutoff : -1.0f);
    glUniform1f(p.smoothness, m.smoothness);
    glUniform1i(p.transparent, m.transparent() ? 1 : 0);
    glUniform4f(p.texST, m.textureScale.x, m.textureScale.y, m.textureOffset.x, m.textureOffset.y);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, TextureHandle(m.baseMap.get()));
    st.material = &m;
    st.baseOverride = it.baseOverride;
    st.emissionOverride = it.emissionOverride;
    st.tint = it.tint;
  }
  glUniform1i(p.receiveShadows, it.receiveShadows ? 1 : 0);
  if (!depthOnly && f) {
    LightSet ls;
    ChooseLights(*f, it.bounds, it.layer, ls);
    glUniform1i(p.pointCount, ls.count);
    if (ls.count) {
      glUniform4fv(p.pointPos, ls.count, glm::value_ptr(ls.pos[0]));
      glUniform3fv(p.pointColor, ls.count, glm::value_ptr(ls.color[0]));
    }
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
  const void* offset = nullptr;
  if (it.dynamic) {
    // Lines and particles go through the streaming buffers.
    UploadDynamic(*it.mesh);
    vao = g_dynVao;
    st.vao = 0;  // UploadDynamic bound it; make sure it is counted as bound below
    count = static_cast<GLsizei>(it.mesh->indices.size());
  } else {
    GpuMesh* g = Upload(*it.mesh);
    vao = g->vao;
    uint32_t start = std::min<uint32_t>(it.sub.indexStart, static_cast<uint32_t>(g->indexCount));
    count = static_cast<GLsizei>(std::min<uint32_t>(it.sub.indexCount, g->indexCount - start));
    offset = reinterpret_cast<const void*>(static_cast<uintptr_t>(start) * 4);
  }
  if (it.skin) {
    std::vector<Mat4> bones;
    it.skin->ComputeSkinMatrices(bones);
    if (bones.empty()) bones.push_back(it.skin->transform().localToWorld());
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, g_boneTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 4, static_cast<GLsizei>(bones.size()), 0, GL_RGBA, GL_FLOAT, bones.data());
    glActiveTexture(GL_TEXTURE0);
  }
  if (vao != st.vao) {
    glBindVertexArray(vao);
    st.vao = vao;
  }
  if (count <= 0) return;
  glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, offset);
  RenderStats& s = RenderStats::current();
  ++s.drawCalls;
  s.triangles += count / 3;
  if (it.batch) ++s.batches;
  if (depthOnly) ++s.shadowCasters;
}

// Gathers what a view sees. `shadowView`: casters for the shadow map.
// `reach` (shadow view only): casters whose shadow cannot land in the view are left out.
void Gather(const Frustum& fr, int mask, Vec3 camPos, Vec3 camUp, bool shadowView, std::vector<DrawItem>& opaque,
            std::vector<DrawItem>& transparent, std::vector<std::unique_ptr<Dynamic>>& dyn,
            const ShadowReach* reach = nullptr, const FogCull* fog = nullptr) {
  RenderStats& st = RenderStats::current();
  for (Renderer* r : Renderers()) {
    if (r->batched() || !r->isActiveAndEnabled() || r->materials.empty()) continue;
    if (!((mask >> r->object().layer()) & 1)) continue;
    if (shadowView && !r->shadowCasting) continue;
    Bounds b = r->worldBounds();
    if (!fr.Visible(b) || (reach && !reach->Reaches(b))) { ++st.culled; continue; }
    if (fog && fog->Hides(b)) { ++st.fogged; continue; }
    DrawItem base;
    base.owner = r;
    base.bounds = b;
    base.layer = r->object().layer();
    base.baseOverride = r->baseColorOverride() ? &*r->baseColorOverride() : nullptr;
    base.emissionOverride = r->emissionOverride() ? &*r->emissionOverride() : nullptr;
    base.shadowCasting = r->shadowCasting;
    base.receiveShadows = r->receiveShadows;
    base.distance = Length(b.center - camPos);
    Mesh* mesh = nullptr;
    if (auto* mr = dynamic_cast<MeshRenderer*>(r)) {
      MeshPtr mp = mr->mesh();
      if (!mp || mp->indices.empty()) continue;
      mesh = mp.get();
      base.model = r->transform().localToWorld();
      base.identity = false;
    } else if (auto* sk = dynamic_cast<SkinnedMeshRenderer*>(r)) {
      if (!sk->sharedMesh || sk->sharedMesh->indices.empty()) continue;
      mesh = sk->sharedMesh.get();
      bool skinned = !mesh->boneWeights.empty() && mesh->boneWeights.size() == mesh->vertices.size() &&
                     mesh->boneIndices.size() == mesh->vertices.size();
      if (skinned) base.skin = sk;
      else { base.model = r->transform().localToWorld(); base.identity = false; }
    } else if (auto* lr = dynamic_cast<LineRenderer*>(r)) {
      auto d = std::make_unique<Dynamic>();
      BuildLine(*lr, camPos, d->mesh);
      if (d->mesh.indices.empty()) continue;
      mesh = &d->mesh;
      dyn.push_back(std::move(d));
    } else if (auto* ps = dynamic_cast<ParticleSystem*>(r)) {
      if (ps->particleCount() == 0) continue;
      auto d = std::make_unique<Dynamic>();
      BuildParticles(*ps, camPos, camUp, d->mesh);
      mesh = &d->mesh;
      base.tint = Color(1.0f);
      dyn.push_back(std::move(d));
    } else {
      continue;
    }
    base.mesh = mesh;
    base.dynamic = !dyn.empty() && mesh == &dyn.back()->mesh;
    int subs = mesh->subMeshCount();
    for (int s = 0; s < subs; ++s) {
      Material* m = r->materials[std::min<size_t>(s, r->materials.size() - 1)].get();
      if (!m) continue;
      if (shadowView && m->transparent()) continue;
      DrawItem it = base;
      it.sub = mesh->subMesh(s);
      it.material = m;
      (m->transparent() ? transparent : opaque).push_back(it);
    }
  }
  for (auto& b : Batches())
    for (BatchChunk& c : b->chunks) {
      if (c.mesh->indices.empty() || !c.material) continue;
      if (!((mask >> c.layer) & 1)) continue;
      if (shadowView && (!c.shadowCasting || c.material->transparent())) continue;
      if (!fr.Visible(c.bounds) || (reach && !reach->Reaches(c.bounds))) { ++st.culled; continue; }
      if (fog && fog->Hides(c.bounds)) { ++st.fogged; continue; }
      DrawItem it;
      it.mesh = c.mesh.get();
      it.sub = {0, static_cast<uint32_t>(c.mesh->indices.size())};
      it.material = c.material.get();
      it.baseOverride = c.hasBaseOverride ? &c.baseOverride : nullptr;
      it.emissionOverride = c.hasEmissionOverride ? &c.emissionOverride : nullptr;
      it.shadowCasting = c.shadowCasting;
      it.receiveShadows = c.receiveShadows;
      it.batch = true;
      it.layer = c.layer;
      it.bounds = c.bounds;
      it.distance = Length(c.bounds.center - camPos);
      (c.material->transparent() ? transparent : opaque).push_back(it);
    }
}

void DrawList(std::vector<DrawItem>& items, const Program& p, const Program& pSkin, PassState& st,
              const CameraFrame* f, bool depthOnly) {
  for (DrawItem& it : items) {
    const Program& prog = it.skin ? pSkin : p;
    DrawItemNow(it, prog, st, f, depthOnly);
  }
}

// Fits the sun's shadow map around the part of the view within shadowDistance.
bool FitShadow(const Camera& cam, CameraFrame& f) {
  Vec3 dir = RenderSettings::SunDirection();
  if (dir.y > -0.02f) return false;  // sun at or below the horizon
  float n = cam.nearClipPlane;
  float far = std::min(cam.farClipPlane, RenderSettings::shadowDistance);
  if (far <= n) return false;
  // The bounding sphere of the view slice: stable as the camera turns.
  Vec3 centre;
  float radius;
  Vec3 fwd = cam.transform().forward();
  if (cam.orthographic) {
    float h = cam.orthographicSize, w = h * cam.aspect();
    centre = f.camPos + fwd * ((n + far) * 0.5f);
    radius = fm::Sqrt(w * w + h * h + (far - n) * (far - n) * 0.25f);
  } else {
    float th = fm::Tan(cam.fieldOfView * 0.5f * kDeg2Rad);
    float tw = th * cam.aspect();
    float k = tw * tw + th * th;
    // Centre along the axis at distance z that is equidistant from the near and far corners.
    float z = std::min(far, (far + n) * 0.5f * (1.0f + k));
    centre = f.camPos + fwd * z;
    float dn = fm::Sqrt((z - n) * (z - n) + n * n * k);
    float df = fm::Sqrt((far - z) * (far - z) + far * far * k);
    radius = std::max(dn, df);
  }
  radius = std::max(radius, 1.0f);
  Vec3 up = std::abs(dir.y) > 0.99f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
  // Light view built like a camera's (engine pose, z flipped), so clockwise
  // faces stay front faces in the shadow pass too.
  Mat4 view = glm::scale(Mat4(1.0f), Vec3(1.0f, 1.0f, -1.0f)) * glm::mat4_cast(glm::inverse(LookRotation(dir, up)));
  // Snap the centre to whole texels in light space so edges do not crawl.
  float texel = 2.0f * radius / static_cast<float>(g_shadowSize);
  Vec3 lc = Vec3(view * Vec4(centre, 1.0f));
  lc.x = std::floor(lc.x / texel) * texel;
  lc.y = std::floor(lc.y / texel) * texel;
  const float back = 150.0f;  // casters up to this far towards the sun
  Mat4 proj = glm::ortho(lc.x - radius, lc.x + radius, lc.y - radius, lc.y + radius, -lc.z - radius - back, -lc.z + radius);
  f.shadowVP = proj * view;
  f.shadowSphere = Vec4(f.camPos, far);
  f.shadowOffset = texel * 1.2f;
  return true;
}

// The receiver volume for the shadow pass: the camera's frustum with its far
// plane pulled in to the shadow distance, a floor at the lowest point of what
// the main pass draws that takes shadows, all widened by a margin for the
// filter taps and the normal offset.
ShadowReach MakeShadowReach(const Camera& cam, const CameraFrame& f, const std::vector<DrawItem>& opaque,
                            const std::vector<DrawItem>& transparent) {
  ShadowReach sr;
  sr.dir = RenderSettings::SunDirection();
  const float margin = 1.0f;
  float far = std::min(cam.farClipPlane, RenderSettings::shadowDistance);
  Frustum vf(f.viewProj);
  for (int i = 0; i < 5; ++i) {  // sides and near; the far plane is replaced below
    Vec4 p = vf.planes[i];
    float len = Length(Vec3(p));
    if (len < 1e-12f) continue;
    p /= len;
    p.w += margin;
    sr.planes[sr.count++] = p;
  }
  Vec3 fwd = cam.transform().forward();
  sr.planes[sr.count++] = Vec4(-fwd, glm::dot(fwd, f.camPos) + far + margin);
  // Receivers lie in the frustum slice and on something drawn: both bound them from below.
  float sliceMin = std::numeric_limits<float>::max();
  for (float z : {cam.nearClipPlane, far})
    for (float x : {0.0f, 1.0f})
      for (float y : {0.0f, 1.0f}) sliceMin = std::min(sliceMin, cam.ViewportToWorldPoint(Vec3(x, y, z)).y);
  float drawnMin = std::numeric_limits<float>::max();
  for (const auto* list : {&opaque, &transparent})
    for (const DrawItem& it : *list)
      if (it.receiveShadows) drawnMin = std::min(drawnMin, it.bounds.center.y - it.bounds.extents.y);
  sr.floorY = std::max(sliceMin, drawnMin) - margin;
  sr.planes[sr.count++] = Vec4(0.0f, 1.0f, 0.0f, -sr.floorY);
  return sr;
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
    glBindFramebuffer(GL_FRAMEBUFFER, g_sceneFbo);
    w = g_sceneW;
    h = g_sceneH;
  }
}

void DrawSky(const Camera& cam, const CameraFrame& f) {
  glUseProgram(g_skyProg);
  Mat4 inv = glm::inverse(f.viewProj);
  auto L = [](const char* n) { return glGetUniformLocation(g_skyProg, n); };
  glUniformMatrix4fv(L("uInvViewProj"), 1, GL_FALSE, glm::value_ptr(inv));
  glUniform3fv(L("uCamPos"), 1, glm::value_ptr(f.camPos));
  Vec3 z = ToLinear(Vec3(RenderSettings::skyZenithColor)), h = ToLinear(Vec3(RenderSettings::skyHorizonColor)),
       g = ToLinear(Vec3(RenderSettings::skyGroundColor));
  glUniform3fv(L("uZenith"), 1, glm::value_ptr(z));
  glUniform3fv(L("uHorizon"), 1, glm::value_ptr(h));
  glUniform3fv(L("uGround"), 1, glm::value_ptr(g));
  Vec3 toSun = -RenderSettings::SunDirection();
  Vec3 sc = RenderSettings::SunRadiance();
  glUniform3fv(L("uSunDir"), 1, glm::value_ptr(toSun));
  glUniform3fv(L("uSunColor"), 1, glm::value_ptr(sc));
  glUniform1f(L("uSunCos"), fm::Cos(RenderSettings::sunDiscSize * kDeg2Rad));
  glUniform4f(L("uFog"), 0, 0, RenderSettings::fog ? 1.0f : 0.0f, 0);
  Vec3 fc = ToLinear(Vec3(RenderSettings::fogColor));
  glUniform3fv(L("uFogColor"), 1, glm::value_ptr(fc));
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  glBindVertexArray(g_emptyVao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  ++RenderStats::current().drawCalls;
  glDepthMask(GL_TRUE);
  glEnable(GL_DEPTH_TEST);
  (void)cam;
}

}  // namespace

// ---------------------------------------------------------------- back-end entry points

namespace render_internal {

bool BackendActive() { return g_active; }
int BackendScreenWidth() { return std::max(1, platform::Window::width()); }
int BackendScreenHeight() { return std::max(1, platform::Window::height()); }

void BackendRenderCamera(Camera& cam) {
  if (!g_active || !cam.alive()) return;
  RunPreRenderHooks(cam);
  RenderStats& stats = RenderStats::current();
  ++stats.cameras;
  MaintainBatches();

  CameraFrame f;
  f.viewProj = cam.viewProjection();
  f.camPos = cam.transform().position();
  f.camUp = cam.transform().up();
  for (Light* l : Light::All())
    if (l->type == LightType::Point && l->isActiveAndEnabled() && l->intensity > 0.0f) f.points.push_back(l);

  std::vector<std::unique_ptr<Dynamic>> dyn;
  // What the camera sees, gathered first: it bounds where shadows can fall.
  std::vector<DrawItem> opaque, transparent;
  Frustum fr(f.viewProj);
  FogCull fog = MakeFogCull(cam, f.camPos);
  Gather(fr, cam.cullingMask, f.camPos, f.camUp, false, opaque, transparent, dyn, nullptr, &fog);
  // Shadow pass.
  bool sunShadows = false;
  {
    Light* sun = RenderSettings::sun.get();
    if (!sun || !sun->isActiveAndEnabled()) {
      sun = nullptr;
      for (Light* l : Light::All())
        if (l->type == LightType::Directional && l->isActiveAndEnabled()) { sun = l; break; }
    }
    // The built-in sun (no directional light in the scene) casts shadows.
    sunShadows = sun ? sun->shadows : true;
  }
  if (cam.renderShadows && sunShadows && FitShadow(cam, f)) {
    EnsureShadowMap();
    std::vector<DrawItem> casters, none;
    Frustum lf(f.shadowVP);
    ShadowReach reach = MakeShadowReach(cam, f, opaque, transparent);
    Gather(lf, cam.cullingMask, f.camPos, f.camUp, true, casters, none, dyn, &reach);
    glBindFramebuffer(GL_FRAMEBUFFER, g_shadowFbo);
    glViewport(0, 0, g_shadowSize, g_shadowSize);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 2.0f);
    std::sort(casters.begin(), casters.end(), [](const DrawItem& a, const DrawItem& b) {
      return a.material->id() != b.material->id() ? a.material->id() < b.material->id() : a.mesh < b.mesh;
    });
    PassState ps;
    glUseProgram(g_depth.id);
    glUniformMatrix4fv(g_depth.viewProj, 1, GL_FALSE, glm::value_ptr(f.shadowVP));
    glUseProgram(g_depthSkinned.id);
    glUniformMatrix4fv(g_depthSkinned.viewProj, 1, GL_FALSE, glm::value_ptr(f.shadowVP));
    DrawList(casters, g_depth, g_depthSkinned, ps, nullptr, true);
    glDisable(GL_POLYGON_OFFSET_FILL);
    f.shadows = true;
  }

  // Main pass.
  int tw = 1, th = 1;
  BindTarget(cam, tw, th);
  int vx = static_cast<int>(cam.rect.x * tw), vy = static_cast<int>(cam.rect.y * th);
  glViewport(vx, vy, cam.pixelWidth(), cam.pixelHeight());
  glEnable(GL_SCISSOR_TEST);
  glScissor(vx, vy, cam.pixelWidth(), cam.pixelHeight());
  glDepthMask(GL_TRUE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_BLEND);
  switch (cam.clearFlags) {
    case CameraClear::Skybox:
      glClear(GL_DEPTH_BUFFER_BIT);
      DrawSky(cam, f);
      break;
    case CameraClear::SolidColor: {
      Color c = cam.backgroundColor;
      glClearColor(c.r, c.g, c.b, c.a);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      break;
    }
    case CameraClear::DepthOnly: glClear(GL_DEPTH_BUFFER_BIT); break;
    case CameraClear::Nothing: break;
  }
  std::sort(opaque.begin(), opaque.end(), [](const DrawItem& a, const DrawItem& b) {
    if ((a.skin != nullptr) != (b.skin != nullptr)) return a.skin == nullptr;
    if (a.material->id() != b.material->id()) return a.material->id() < b.material->id();
    if (a.baseOverride != b.baseOverride) return a.baseOverride < b.baseOverride;
    return a.mesh < b.mesh;
  });
  std::stable_sort(transparent.begin(), transparent.end(), [](const DrawItem& a, const DrawItem& b) {
    if (a.material->renderQueueOffset != b.material->renderQueueOffset)
      return a.material->renderQueueOffset < b.material->renderQueueOffset;
    return a.distance > b.distance;
  });
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, f.shadows ? g_shadowTex : 0);
  glActiveTexture(GL_TEXTURE0);
  SetFrameUniforms(g_lit, f);
  SetFrameUniforms(g_litSkinned, f);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  PassState ps;
  DrawList(opaque, g_lit, g_litSkinned, ps, &f, false);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  DrawList(transparent, g_lit, g_litSkinned, ps, &f, false);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  glBindVertexArray(0);
  if (!f.shadows) {
    // Keep the unused shadow sampler unit pointing at a complete texture.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
  }
  if (cam.targetTexture) cam.targetTexture->NoteDrawn();
  cam.NoteRendered();
  RunPostRenderHooks(cam);
}

void BackendDrawOverlay(OverlayContext& ctx) {
  if (!g_active) return;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  int sw = ctx.width(), sh = ctx.height();
  glViewport(0, 0, sw, sh);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(g_overlayProg);
  glUniform2f(glGetUniformLocation(g_overlayProg, "uScreen"), static_cast<float>(sw), static_cast<float>(sh));
  GLint encLoc = glGetUniformLocation(g_overlayProg, "uEncode");
  glUniform1i(glGetUniformLocation(g_overlayProg, "uTex"), 0);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(g_ovVao);
  glBindBuffer(GL_ARRAY_BUFFER, g_ovVbo);
  // Consecutive quads with the same texture and clip go in one draw.
  auto& quads = ctx.quads();
  std::vector<float> verts;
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
      for (int k : order) {
        verts.insert(verts.end(), {q.pos[k].x, q.pos[k].y, q.uv[k].x, q.uv[k].y, q.color.r, q.color.g, q.color.b, q.color.a});
      }
      ++j;
    }
    GLuint tex;
    bool encode = false;
    if (first.renderTexture) {
      GpuRT* rt = RenderTarget(*first.renderTexture);
      tex = rt->tex;
    } else {
      Texture* t = first.texture ? first.texture.get() : Texture::White().get();
      tex = TextureHandle(t);
      encode = t->srgb;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, sw, sh);
    glUseProgram(g_overlayProg);
    glBindVertexArray(g_ovVao);
    glBindBuffer(GL_ARRAY_BUFFER, g_ovVbo);
    glBindTexture(GL_TEXTURE_2D, tex);
    glUniform1i(encLoc, encode ? 1 : 0);
    if (first.hasClip) {
      glEnable(GL_SCISSOR_TEST);
      int x0 = static_cast<int>(std::floor(first.clip.x)), y0 = static_cast<int>(std::floor(first.clip.y));
      int x1 = static_cast<int>(std::ceil(first.clip.x + first.clip.w)), y1 = static_cast<int>(std::ceil(first.clip.y + first.clip.h));
      glScissor(x0, sh - y1, std::max(0, x1 - x0), std::max(0, y1 - y0));
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * 4), verts.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(verts.size() / 8));
    RenderStats::current().drawCalls++;
    RenderStats::current().triangles += static_cast<int64_t>(verts.size() / 24);
    i = j;
  }
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glBindVertexArray(0);
}

bool BackendReadScreen(std::vector<unsigned char>& rgba, int& w, int& h) {
  if (!g_active) return false;
  w = BackendScreenWidth();
  h = BackendScreenHeight();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  std::vector<unsigned char> raw(static_cast<size_t>(w) * h * 4);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  rgba.resize(raw.size());
  const size_t row = static_cast<size_t>(w) * 4;
  for (int y = 0; y < h; ++y) std::memcpy(&rgba[y * row], &raw[(h - 1 - y) * row], row);
  // The frame is opaque whatever alpha the blending left.
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return true;
}

bool BackendReadRenderTexture(const RenderTexture& rtc, std::vector<uint8_t>& rgba) {
  if (!g_active) return false;
  auto* g = static_cast<GpuRT*>(rtc.gpu.get());
  if (!g || g->generation != g_generation || !g->drawn) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, g->fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  rgba.resize(static_cast<size_t>(g->w) * g->h * 4);
  glReadPixels(0, 0, g->w, g->h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return true;
}

}  // namespace render_internal

// ---------------------------------------------------------------- the frame

namespace {

class RenderHooks : public FrameHooks {
public:
  void OnFrameBegin() override { platform::Events::Pump(); }
  void OnDraw() override { Render::DrawFrame(); }
  void OnFrameEnd() override {
    if (g_active) platform::Window::Swap();
    FinishStatsFrame();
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
};
RenderHooks g_hooks;

bool InitGL(std::string& err) {
  int ver = epoxy_gl_version();
  if (g_gles ? ver < 30 : ver < 33) {
    err = "the context offers version " + std::to_string(ver / 10) + "." + std::to_string(ver % 10);
    return false;
  }
  if (!MakeProgram(g_lit, "", err) || !MakeProgram(g_litSkinned, "#define SKINNED\n", err) ||
      !MakeProgram(g_depth, "#define DEPTH_ONLY\n", err) ||
      !MakeProgram(g_depthSkinned, "#define DEPTH_ONLY\n#define SKINNED\n", err))
    return false;
  g_skyProg = Link("", kSkyVS, kSkyFS, err);
  if (!g_skyProg) return false;
  g_overlayProg = Link("", kOverlayVS, kOverlayFS, err);
  if (!g_overlayProg) return false;
  glGenVertexArrays(1, &g_emptyVao);
  // Streaming buffers for lines and particles: position, normal, uv, colour.
  glGenVertexArrays(1, &g_dynVao);
  glGenBuffers(1, &g_dynVbo);
  glGenBuffers(1, &g_dynEbo);
  glBindVertexArray(g_dynVao);
  glBindBuffer(GL_ARRAY_BUFFER, g_dynVbo);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g_dynEbo);
  const GLsizei stride = 48;
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(12));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(24));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(32));
  glGenVertexArrays(1, &g_ovVao);
  glGenBuffers(1, &g_ovVbo);
  glBindVertexArray(g_ovVao);
  glBindBuffer(GL_ARRAY_BUFFER, g_ovVbo);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(0));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(8));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(16));
  glBindVertexArray(0);
  glGenTextures(1, &g_boneTex);
  glBindTexture(GL_TEXTURE_2D, g_boneTex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  g_anisoSupported = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                     epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
  if (g_anisoSupported) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &g_maxAniso);
  glEnable(GL_DEPTH_TEST);
  glFrontFace(GL_CW);
  glCullFace(GL_BACK);
  // Software rasterisers shade every sample of a multisampled frame on one
  // thread, which makes a village frame take minutes instead of a second:
  // they draw without multisampling unless TAVRO_MSAA asks for it.
  if (const char* e = std::getenv("TAVRO_MSAA"); e && *e) {
    g_config.msaaSamples = std::atoi(e);
  } else if (g_config.msaaSamples > 1) {
    const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "SwiftShader"}) {
      if (renderer.find(soft) == std::string::npos) continue;
      Log::Info("[Render] software GL (" + renderer + "): multisampling off; TAVRO_MSAA=4 turns it on");
      g_config.msaaSamples = 1;
      break;
    }
  }
  EnsureSceneTarget();
  EnsureShadowMap();
  g_describe = std::string(g_gles ? "GLES " : "GL ") + reinterpret_cast<const char*>(glGetString(GL_VERSION)) + " (" +
               reinterpret_cast<const char*>(glGetString(GL_RENDERER)) + ")";
  return true;
}

void ReleaseGL() {
  GLuint progs[] = {g_lit.id, g_litSkinned.id, g_depth.id, g_depthSkinned.id, g_skyProg, g_overlayProg};
  for (GLuint p : progs) if (p) glDeleteProgram(p);
  g_lit = g_litSkinned = g_depth = g_depthSkinned = Program{};
  g_skyProg = g_overlayProg = 0;
  GLuint vaos[] = {g_emptyVao, g_dynVao, g_ovVao};
  glDeleteVertexArrays(3, vaos);
  GLuint bufs[] = {g_dynVbo, g_dynEbo, g_ovVbo};
  glDeleteBuffers(3, bufs);
  g_emptyVao = g_dynVao = g_ovVao = g_dynVbo = g_dynEbo = g_ovVbo = 0;
  if (g_boneTex) glDeleteTextures(1, &g_boneTex);
  if (g_shadowTex) glDeleteTextures(1, &g_shadowTex);
  if (g_shadowFbo) glDeleteFramebuffers(1, &g_shadowFbo);
  if (g_sceneFbo) glDeleteFramebuffers(1, &g_sceneFbo);
  if (g_sceneColor) glDeleteRenderbuffers(1, &g_sceneColor);
  if (g_sceneDepth) glDeleteRenderbuffers(1, &g_sceneDepth);
  g_boneTex = g_shadowTex = g_shadowFbo = g_sceneFbo = g_sceneColor = g_sceneDepth = 0;
  g_sceneW = g_sceneH = 0;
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
  if (!platform::Window::Open(wc, err)) return false;
  g_gles = gles;
  ++g_generation;
  g_active = true;  // GPU objects made from here on belong to this context
  if (!InitGL(err)) {
    ReleaseGL();
    g_active = false;
    platform::Window::Close();
    return false;
  }
  return true;
}

}  // namespace

bool Render::Install(const RenderConfig& config) {
  if (config.mode == RunMode::Headless) return true;
  Shutdown();
  g_config = config;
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
  render_internal::g_headlessWidth = platform::Window::width();
  render_internal::g_headlessHeight = platform::Window::height();
  Engine::AddHooks(&g_hooks, -1000);
  return true;
}

void Render::Shutdown() {
  if (!g_active) return;
  Engine::RemoveHooks(&g_hooks);
  ReleaseGL();
  g_active = false;
  ++g_generation;  // every GPU copy made so far is stale; none is deleted through GL
  platform::Window::Close();
  g_describe.clear();
}

bool Render::active() { return g_active; }
bool Render::isGLES() { return g_active && g_gles; }
std::string Render::describe() { return g_describe; }
int Render::msaaSamples() { return g_active ? g_samples : 1; }

void Render::Finish() {
  if (g_active) glFinish();
}

void Render::DrawFrame() {
  if (!g_active) return;
  MaintainBatches();
  EnsureSceneTarget();
  glBindFramebuffer(GL_FRAMEBUFFER, g_sceneFbo);
  glViewport(0, 0, g_sceneW, g_sceneH);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  std::vector<Camera*> cams;
  for (Camera* c : Camera::All())
    if (c->isActiveAndEnabled()) cams.push_back(c);
  std::stable_sort(cams.begin(), cams.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
  for (Camera* c : cams) {
    Ref<Camera> keep(c);  // a hook may destroy it
    if (keep) BackendRenderCamera(*c);
  }
  // Resolve the multisampled frame into the window.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, g_sceneFbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  int w = BackendScreenWidth(), h = BackendScreenHeight();
  glBlitFramebuffer(0, 0, g_sceneW, g_sceneH, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  Overlay::DrawAll();
  // A driver that rejects something says so in the log (a few times, not every frame).
  static int reported = 0;
  for (GLenum e = glGetError(); e != GL_NO_ERROR && reported < 5; e = glGetError(), ++reported) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "[Render] GL error 0x%04x this frame", e);
    Log::Warning(buf);
  }
}

}  // namespace eng
