#include "engine/render/frame_builder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
#include "engine/render/internal.h"
#include "engine/render/quality.h"
#include "engine/render/light.h"
#include "engine/render/line_renderer.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particles.h"
#include "engine/render/render_settings.h"
#include "engine/render/sky.h"
#include "engine/render/stats.h"

namespace eng::render_internal {
namespace {

// ---------------------------------------------------------------- culling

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
    return glm::abs(glm::mix(sky::Gradient(zenith, horizon, ground, dy), fog, sky::Haze(dy)) - fog);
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
    Vec3 glow = sunColor * sky::Glow(c);
    auto fine = [&](float dy) { return WithinALevel(SkyOffset(dy) + glow * (1.0f - sky::Haze(dy))); };
    if (dyLo <= 0.0f && dyHi >= 0.0f && !fine(0.0f)) return false;
    for (int i = 0; i <= 8; ++i)
      if (!fine(dyLo + (dyHi - dyLo) * static_cast<float>(i) / 8.0f)) return false;
    return true;
  }
};

FogCull MakeFogCull(const Camera& cam, Vec3 camPos) {
  FogCull fc;
  fc.camPos = camPos;
  fc.end = RenderSettings::fogEndDistance * CurrentQuality().fogScale;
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


// A camera's smallest drawn size: a box whose corners, projected into the
// target, span fewer pixels than that both across and up is left out, and so
// is one whose outline is thinner than kSliverPixels on average (a flat thing
// seen edge on, which covers next to no pixel centres). A box reaching behind
// the camera's plane is always kept.
struct SizeCull {
  static constexpr float kSliverPixels = 0.1f;
  Mat4 viewProj{1.0f};
  float halfWidth = 0.0f, halfHeight = 0.0f;  // pixels per unit of normalised device x and y
  float minPixels = 0.0f;
  // Worked out by Prepare: whether the projection is parallel (clip w is 1
  // everywhere), and then how many pixels across and up a box spans per
  // metre of its half-extent along x, y and z.
  bool parallel = false;
  Vec3 acrossPerExtent{0.0f}, upPerExtent{0.0f};

  void Prepare() {
    const Mat4& m = viewProj;
    parallel = m[0][3] == 0.0f && m[1][3] == 0.0f && m[2][3] == 0.0f && m[3][3] == 1.0f;
    acrossPerExtent = 2.0f * halfWidth * glm::abs(Vec3(m[0][0], m[1][0], m[2][0]));
    upPerExtent = 2.0f * halfHeight * glm::abs(Vec3(m[0][1], m[1][1], m[2][1]));
  }

  // A quick answer for parallel projections: true only where Hides is true
  // for every box of half-extents up to `extents` lying inside `within`. Such
  // a box spans exactly 2 halfWidth (|m00| ex + |m01| ey + |m02| ez) pixels
  // across (and likewise up); Hides finds that from rounded corners, a few
  // parts in ten million of their size off, so this keeps a margin well
  // beyond that.
  bool SurelySmall(Vec3 extents, const Bounds& within) const {
    if (!parallel) return false;
    const Mat4& m = viewProj;
    const Vec3 far = glm::max(glm::abs(within.min()), glm::abs(within.max()));
    const float size = halfWidth * (glm::dot(glm::abs(Vec3(m[0][0], m[1][0], m[2][0])), far) + std::abs(m[3][0])) +
                       halfHeight * (glm::dot(glm::abs(Vec3(m[0][1], m[1][1], m[2][1])), far) + std::abs(m[3][1]));
    const float margin = 1e-3f + 1e-5f * size;
    return glm::dot(acrossPerExtent, extents) < minPixels - margin && glm::dot(upPerExtent, extents) < minPixels - margin;
  }

  bool Hides(const Bounds& b) const {
    std::array<Vec2, 8> p;
    Vec2 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
    for (int i = 0; i < 8; ++i) {
      const Vec3 corner = b.center + b.extents * Vec3(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f);
      const Vec4 clip = viewProj * Vec4(corner, 1.0f);
      if (clip.w <= 1e-6f) return false;
      p[i] = Vec2(clip.x / clip.w * halfWidth, clip.y / clip.w * halfHeight);
      lo = glm::min(lo, p[i]);
      hi = glm::max(hi, p[i]);
    }
    if (hi.x - lo.x < minPixels && hi.y - lo.y < minPixels) return true;
    // The longest distance between two corners: the root of the longest
    // square, which is the longest of the roots (the root keeps order).
    float span2 = 0.0f;
    for (int i = 0; i < 8; ++i)
      for (int j = i + 1; j < 8; ++j) {
        const Vec2 d = p[i] - p[j];
        span2 = std::max(span2, glm::dot(d, d));
      }
    return OutlineArea(p) < kSliverPixels * std::sqrt(span2);
  }

  // Area of the convex outline of eight points (monotone chain, shoelace).
  static float OutlineArea(std::array<Vec2, 8> p) {
    std::sort(p.begin(), p.end(), [](Vec2 a, Vec2 c) { return a.x != c.x ? a.x < c.x : a.y < c.y; });
    auto cross = [](Vec2 o, Vec2 a, Vec2 c) { return (a.x - o.x) * (c.y - o.y) - (a.y - o.y) * (c.x - o.x); };
    std::array<Vec2, 16> hull;
    int k = 0;
    for (int i = 0; i < 8; ++i) {  // lower chain
      while (k >= 2 && cross(hull[k - 2], hull[k - 1], p[i]) <= 0.0f) --k;
      hull[k++] = p[i];
    }
    for (int i = 6, lower = k + 1; i >= 0; --i) {  // upper chain
      while (k >= lower && cross(hull[k - 2], hull[k - 1], p[i]) <= 0.0f) --k;
      hull[k++] = p[i];
    }
    float twice = 0.0f;
    for (int i = 0; i + 1 < k; ++i) twice += hull[i].x * hull[i + 1].y - hull[i + 1].x * hull[i].y;
    return 0.5f * std::abs(twice);
  }
};

// The stretch [start, end) of a chunk's triangle list that holds every member
// in view and not too small: members lie one after another, so the stretch
// draws no more often than the whole chunk. Empty (start == end) when none counts.
// Members are in list order, so only the first and the last that count are
// looked for, from either end: the ones between are never tested. A block
// of members out of view or all too small is passed over whole.
// Without a smallest size (`size` null) every member in view counts.
std::pair<uint32_t, uint32_t> DrawnStretch(const BatchChunk& c, const Frustum& fr, const SizeCull* size) {
  auto counts = [&](const BatchChunk::Member& m) {
    if (m.indexCount == 0 || !fr.Visible(m.bounds)) return false;
    const Renderer* r = m.renderer.get();
    return r && r->isActiveAndEnabled() &&
           (!size || (!size->SurelySmall(m.bounds.extents, m.bounds) && !size->Hides(m.bounds)));
  };
  constexpr size_t kBlock = BatchChunk::kMemberBlock;
  const std::vector<BatchChunk::Member>& ms = c.members;
  const bool blocks = c.memberBlocks.size() == (ms.size() + kBlock - 1) / kBlock;
  // A block out of view, or of members all too small, counts for nothing.
  auto blockUnseen = [&](size_t i) {
    if (!blocks) return false;
    const BatchChunk::MemberBlock& b = c.memberBlocks[i / kBlock];
    return !fr.Visible(b.box) || (size && size->SurelySmall(b.largest, b.box));
  };
  size_t first = 0;
  while (first < ms.size()) {
    if (first % kBlock == 0 && blockUnseen(first)) {
      first += kBlock;
      continue;
    }
    if (counts(ms[first])) break;
    ++first;
  }
  if (first >= ms.size()) return {0u, 0u};
  size_t last = ms.size() - 1;
  while (last > first) {
    const size_t blockStart = last - last % kBlock;
    if (blockStart > first && blockUnseen(last)) {
      last = blockStart - 1;
      continue;
    }
    if (counts(ms[last])) break;
    --last;
  }
  return {ms[first].indexStart, ms[last].indexStart + ms[last].indexCount};
}

// ---------------------------------------------------------------- lines and particles

// Without multisampling a ribbon thinner than a pixel misses pixel centres
// and breaks into dashes: it is drawn at least this wide on screen, with its
// alpha scaled by how much thinner it really is.
constexpr float kLineMinPixels = 1.25f;

// Ribbon geometry of a line facing the plan's camera.
void BuildLine(const LineRenderer& lr, const CameraPlan& plan, Mesh& out) {
  const Vec3 camPos = plan.camPos;
  out.vertices.clear(); out.normals.clear(); out.uvs.clear(); out.colors.clear(); out.indices.clear();
  int n = lr.positionCount();
  if (n < 2) return;
  float total = 0.0f;
  static std::vector<Vec3> p;  // scratch kept between lines (frames are planned on one thread)
  static std::vector<float> along;
  p.resize(n);
  for (int i = 0; i < n; ++i) p[i] = lr.WorldPoint(i);
  along.assign(n, 0.0f);
  for (int i = 1; i < n; ++i) along[i] = along[i - 1] + Length(p[i] - p[i - 1]);
  total = std::max(along[n - 1], 1e-6f);
  for (int i = 0; i < n; ++i) {
    Vec3 tangent = Normalized(p[std::min(i + 1, n - 1)] - p[std::max(i - 1, 0)]);
    Vec3 toCam = Normalized(camPos - p[i]);
    Vec3 side = Normalized(glm::cross(tangent, toCam));
    if (glm::dot(side, side) < 0.5f) side = Vec3(1, 0, 0);
    float t = along[i] / total;
    float w = LerpUnclamped(lr.startWidth, lr.endWidth, t);
    Color c = lr.startColor + (lr.endColor - lr.startColor) * t;
    const float least = kLineMinPixels * (plan.pixelFlat + plan.pixelPerMetre * Length(camPos - p[i]));
    if (w < least) {
      c.a *= std::max(w, 0.0f) / least;
      w = least;
    }
    w *= 0.5f;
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
  static std::vector<std::pair<float, size_t>> order;  // scratch kept between systems
  order.clear();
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

// A dynamic mesh of this plan: a spare one of an earlier plan, emptied, or a new one.
Mesh& NewDynamicMesh(CameraPlan& plan) {
  if (plan.spareMeshes.empty()) {
    plan.dynamicMeshes.push_back(std::make_unique<Mesh>("dynamic"));
  } else {
    plan.dynamicMeshes.push_back(std::move(plan.spareMeshes.back()));
    plan.spareMeshes.pop_back();
  }
  return *plan.dynamicMeshes.back();
}

// Line ribbons kept between plans: each is built again only when what it is
// made from differs from when it was last built (the same inputs give the
// same ribbon whichever line they came from, so a renderer gone and another
// at its address can never be shown a wrong one).
uint64_t g_planCount = 0;    // plans made, for dropping what has not been drawn for a while
uint64_t g_ribbonStamp = 0;  // the last stamp given to a ribbon built

struct CachedRibbon {
  std::vector<Vec3> positions;
  bool world = true;
  uint64_t version = 0;  // the line's transform's, when its points are local
  float startWidth = 0.0f, endWidth = 0.0f;
  Color startColor{0.0f}, endColor{0.0f};
  Vec3 camPos{0.0f};
  float pixelFlat = 0.0f, pixelPerMetre = 0.0f;
  std::unique_ptr<Mesh> mesh;
  uint64_t stamp = 0;
  uint64_t used = 0;  // g_planCount when last drawn
  bool Matches(const LineRenderer& lr, const CameraPlan& plan) const {
    return world == lr.useWorldSpace && (world || version == lr.transform().version()) &&
           startWidth == lr.startWidth && endWidth == lr.endWidth && startColor == lr.startColor &&
           endColor == lr.endColor && camPos == plan.camPos && pixelFlat == plan.pixelFlat &&
           pixelPerMetre == plan.pixelPerMetre && positions == lr.positions;
  }
};
// By line and camera: the main camera's and a map camera's of one line are
// kept side by side.
struct RibbonKey {
  const Renderer* line;
  const Camera* camera;
  bool operator==(const RibbonKey&) const = default;
};
struct RibbonKeyHash {
  size_t operator()(const RibbonKey& k) const {
    return std::hash<const void*>()(k.line) ^ (std::hash<const void*>()(k.camera) * 31u);
  }
};
std::unordered_map<RibbonKey, CachedRibbon, RibbonKeyHash>& Ribbons() {
  static auto& ribbons = *new std::unordered_map<RibbonKey, CachedRibbon, RibbonKeyHash>;
  return ribbons;
}

// Several opaque ribbons of one material merged into one mesh, kept while the
// same ribbons (by stamp, in the same order) merge again. `members` names the
// ribbons' own meshes, so when the same ribbons come back rebuilt (new stamps)
// they are merged again into their old mesh, whose lists already fit.
struct MergedRibbons {
  std::vector<uint64_t> stamps;
  std::vector<const Mesh*> members;
  std::unique_ptr<Mesh> mesh;
  uint64_t used = 0;
};
std::vector<MergedRibbons>& Merged() {
  static auto& merged = *new std::vector<MergedRibbons>;
  return merged;
}

constexpr uint64_t kKeepPlans = 300;  // plans a kept ribbon may go undrawn before it is dropped

void DropStaleRibbons() {
  if (g_planCount % 64 != 0) return;
  std::erase_if(Ribbons(), [](const auto& kv) { return kv.second.used + kKeepPlans < g_planCount; });
  std::erase_if(Merged(), [](const MergedRibbons& m) { return m.used + kKeepPlans < g_planCount; });
}

}  // namespace

void ForgetRibbons(const Renderer* line) {
  auto& ribbons = Ribbons();
  if (ribbons.empty()) return;
  std::vector<uint64_t> stamps;
  std::erase_if(ribbons, [&](const auto& kv) {
    if (kv.first.line != line) return false;
    stamps.push_back(kv.second.stamp);
    return true;
  });
  if (stamps.empty()) return;
  std::erase_if(Merged(), [&](const MergedRibbons& m) {
    return std::any_of(m.stamps.begin(), m.stamps.end(),
                       [&](uint64_t s) { return std::find(stamps.begin(), stamps.end(), s) != stamps.end(); });
  });
}

size_t KeptRibbonMeshes() { return Ribbons().size() + Merged().size(); }

namespace {

// The ribbon of `lr` facing the plan's camera, built only when its inputs changed.
const CachedRibbon& RibbonFor(const LineRenderer& lr, const Camera& cam, const CameraPlan& plan) {
  CachedRibbon& c = Ribbons()[{&lr, &cam}];
  c.used = g_planCount;
  if (c.mesh && c.Matches(lr, plan)) return c;
  if (!c.mesh) c.mesh = std::make_unique<Mesh>("dynamic");
  BuildLine(lr, plan, *c.mesh);
  c.positions = lr.positions;
  c.world = lr.useWorldSpace;
  c.version = lr.useWorldSpace ? 0 : lr.transform().version();
  c.startWidth = lr.startWidth;
  c.endWidth = lr.endWidth;
  c.startColor = lr.startColor;
  c.endColor = lr.endColor;
  c.camPos = plan.camPos;
  c.pixelFlat = plan.pixelFlat;
  c.pixelPerMetre = plan.pixelPerMetre;
  c.stamp = ++g_ribbonStamp;
  return c;
}

// ---------------------------------------------------------------- shadow fit

// Fits the sun's shadow map around the part of the view within shadowDistance.
bool FitShadow(const Camera& cam, int shadowMapSize, CameraPlan& f) {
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
  float texel = 2.0f * radius / static_cast<float>(shadowMapSize);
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
ShadowReach MakeShadowReach(const Camera& cam, const CameraPlan& f) {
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
  for (const auto* list : {&f.opaque, &f.transparent})
    for (const DrawItem& it : *list)
      if (it.receiveShadows) drawnMin = std::min(drawnMin, it.bounds.center.y - it.bounds.extents.y);
  sr.floorY = std::max(sliceMin, drawnMin) - margin;
  sr.planes[sr.count++] = Vec4(0.0f, 1.0f, 0.0f, -sr.floorY);
  return sr;
}


// ---------------------------------------------------------------- gathering

// What one gather fills: the plan's lists and geometry (line ribbons are
// kept apart, see RibbonFor: the shadow pass finds the main pass's, both
// facing the same camera).
// When a 12-segment stand-in draws a curve of radius r (m) within half a
// pixel of the true one: its outline is off by r (1 - cos 15 degrees).
struct LodScale {
  bool orthographic = false;
  float pixelsPerMetre = 0.0f;  // at 1 m (perspective) or anywhere (orthographic)
  Vec3 camPos{0.0f};
  bool Coarse(const Bounds& b, float radius) const {
    const float error = radius * 0.0341f * pixelsPerMetre;
    if (orthographic) return error <= 0.5f;
    const Vec3 q = glm::clamp(camPos, b.min(), b.max());
    return error <= 0.5f * Length(q - camPos);
  }
};

// An unbatched renderer that may draw in this plan, looked at once for both
// of its gathers (the view's and the shadow map's): its bounds when first
// needed, and the skin matrices it put in the plan.
struct Drawable {
  Renderer* renderer = nullptr;
  bool boundsKnown = false;
  Bounds bounds;
  int64_t bonesStart = -1;  // in plan.bones, once computed
  uint32_t bonesCount = 0;
  const eng::Bounds& WorldBounds() {
    if (!boundsKnown) {
      bounds = renderer->worldBounds();
      boundsKnown = true;
    }
    return bounds;
  }
};

// The enabled, unbatched renderers with materials, in the renderers' order.
std::vector<Drawable>& Drawables() {
  static std::vector<Drawable> list;  // scratch kept between plans
  return list;
}

void ListDrawables() {
  std::vector<Drawable>& list = Drawables();
  list.clear();
  for (Renderer* r : UnbatchedRenderers())
    if (r->isActiveAndEnabled() && !r->materials.empty()) list.emplace_back().renderer = r;
}

struct GatherTarget {
  CameraPlan& plan;
  std::vector<DrawItem>& opaque;
  std::vector<DrawItem>& transparent;
  const Camera& camera;
  LodScale lod;
  uint32_t seq = 0;
};

// Gathers what a view sees. `shadowView`: casters for the shadow map.
// `reach` (shadow view only): casters whose shadow cannot land in the view are left out.
// `size` (a view only): what projects smaller than the camera's smallest size is left out.
void Gather(const Frustum& fr, int mask, bool shadowView, GatherTarget&& out, const ShadowReach* reach = nullptr,
            const FogCull* fog = nullptr, const SizeCull* size = nullptr) {
  CameraPlan& plan = out.plan;
  const Vec3 camPos = plan.camPos, camUp = plan.camUp;
  RenderStats& st = RenderStats::current();
  for (Drawable& d : Drawables()) {
    Renderer* r = d.renderer;
    if (!((mask >> r->object().layer()) & 1)) continue;
    if (shadowView && !r->shadowCasting) continue;
    const Bounds b = d.WorldBounds();
    // Lines are drawn at least kLineMinPixels wide, however thin: never too small.
    auto small = [&] {
      return size && dynamic_cast<LineRenderer*>(r) == nullptr && (size->SurelySmall(b.extents, b) || size->Hides(b));
    };
    if (!fr.Visible(b) || (reach && !reach->Reaches(b)) || small()) { ++st.culled; continue; }
    if (fog && fog->Hides(b)) { ++st.fogged; continue; }
    DrawItem base;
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
      if (skinned) {
        // Posed once a plan: the shadow map's draw takes the view's matrices.
        if (d.bonesStart < 0) {
          static std::vector<Mat4> bones;  // scratch kept between renderers
          bones.clear();
          sk->ComputeSkinMatrices(bones);
          if (bones.empty()) bones.push_back(sk->transform().localToWorld());
          d.bonesStart = static_cast<int64_t>(plan.bones.size());
          d.bonesCount = static_cast<uint32_t>(bones.size());
          plan.bones.insert(plan.bones.end(), bones.begin(), bones.end());
        }
        base.skinned = true;
        base.bonesStart = static_cast<uint32_t>(d.bonesStart);
        base.bonesCount = d.bonesCount;
      } else {
        base.model = r->transform().localToWorld();
        base.identity = false;
      }
    } else if (auto* lr = dynamic_cast<LineRenderer*>(r)) {
      const CachedRibbon& ribbon = RibbonFor(*lr, out.camera, plan);
      if (ribbon.mesh->indices.empty()) continue;
      mesh = ribbon.mesh.get();
      base.dynamic = true;
      base.ribbon = true;
      base.ribbonStamp = ribbon.stamp;
    } else if (auto* ps = dynamic_cast<ParticleSystem*>(r)) {
      if (ps->particleCount() == 0) continue;
      Mesh& m = NewDynamicMesh(plan);
      BuildParticles(*ps, camPos, camUp, m);
      mesh = &m;
      base.tint = Color(1.0f);
      base.dynamic = true;
    } else {
      continue;
    }
    base.mesh = mesh;
    int subs = mesh->subMeshCount();
    for (int s = 0; s < subs; ++s) {
      Material* m = r->materials[std::min<size_t>(s, r->materials.size() - 1)].get();
      if (!m) continue;
      if (shadowView && m->transparent()) continue;
      DrawItem it = base;
      it.sub = mesh->subMesh(s);
      it.material = m;
      it.seq = out.seq++;
      (m->transparent() ? out.transparent : out.opaque).push_back(it);
    }
  }
  for (auto& b : Batches())
    for (BatchChunk& c : b->chunks) {
      if (c.drawnIndices == 0 || !c.material) continue;
      if (!((mask >> c.layer) & 1)) continue;
      // The shadow map takes the shadow-only chunks and chunks that still cast themselves.
      if (!shadowView && c.shadowOnly) continue;
      if (c.lod && (shadowView ? c.lod == 1 : (c.lod == 2) != out.lod.Coarse(c.lodBounds, c.lodRadius))) continue;
      if (shadowView && !c.shadowOnly && (!c.shadowCasting || c.material->transparent())) continue;
      if (!fr.Visible(c.bounds) || (reach && !reach->Reaches(c.bounds))) { ++st.culled; continue; }
      if (fog && fog->Hides(c.bounds)) { ++st.fogged; continue; }
      // Members wholly outside the view draw no pixel: only the stretch
      // from the first to the last in view is drawn. (Not for the curves'
      // stand-ins, whose sides may stand a little outside the bounds.)
      std::pair<uint32_t, uint32_t> stretch{0u, std::numeric_limits<uint32_t>::max()};
      if (size || (c.lod == 0 && c.members.size() > 1)) {
        stretch = DrawnStretch(c, fr, size);
        if (stretch.first == stretch.second) { ++st.culled; continue; }
      }
      DrawItem it;
      it.mesh = c.mesh.get();
      it.material = c.material.get();
      it.baseOverride = c.hasBaseOverride ? &c.baseOverride : nullptr;
      it.emissionOverride = c.hasEmissionOverride ? &c.emissionOverride : nullptr;
      it.shadowCasting = c.shadowCasting;
      it.receiveShadows = c.receiveShadows;
      it.batch = true;
      it.positionsOnly = c.shadowOnly;
      it.uvBaked = c.uvBaked;
      it.colours = c.colours.get();
      it.layer = c.layer;
      it.bounds = c.bounds;
      it.distance = Length(c.bounds.center - camPos);
      auto& list = c.material->transparent() ? out.transparent : out.opaque;
      for (const BatchChunk::Run& run : c.runs) {
        const uint32_t start = std::max(run.start, stretch.first);
        const uint32_t end = std::min(run.start + run.count, stretch.second);
        if (start >= end) continue;
        it.sub = {start, end - start};
        it.seq = out.seq++;
        list.push_back(it);
      }
    }
}

// ---------------------------------------------------------------- lights

// A point light as the plan's draws take it, worked out once per plan.
struct PointLight {
  Vec3 position{0.0f};
  float range = 0.0f;   // as set, m
  int cullingMask = -1;
  Vec4 pos{0.0f};       // position, range (at least 1 mm)
  Vec3 color{0.0f};     // linear colour times intensity
};

void ChooseLights(const std::vector<PointLight>& points, const Bounds& b, int layer, LightSet& out) {
  out.count = 0;
  std::array<std::pair<float, const PointLight*>, 32> cand;
  int nc = 0;
  for (const PointLight& l : points) {
    if (!((l.cullingMask >> layer) & 1)) continue;
    Vec3 lp = l.position;
    Vec3 q = glm::clamp(lp, b.min(), b.max());
    float d2 = glm::dot(q - lp, q - lp);
    if (d2 > l.range * l.range) continue;
    if (nc < 32) cand[nc++] = {d2, &l};
  }
  std::sort(cand.begin(), cand.begin() + nc, [](auto& x, auto& y) { return x.first < y.first; });
  for (int i = 0; i < nc && out.count < LightSet::kMax; ++i) {
    const PointLight& l = *cand[i].second;
    out.pos[out.count] = l.pos;
    out.color[out.count] = l.color;
    ++out.count;
  }
}

FrameLighting MakeLighting() {
  FrameLighting L;
  L.toSun = -RenderSettings::SunDirection();
  L.sunColor = RenderSettings::SunRadiance();
  float ai = RenderSettings::ambientIntensity;
  L.ambSky = ToLinear(Vec3(RenderSettings::ambientSkyColor)) * ai;
  L.ambEquator = ToLinear(Vec3(RenderSettings::ambientEquatorColor)) * ai;
  L.ambGround = ToLinear(Vec3(RenderSettings::ambientGroundColor)) * ai;
  const float fogScale = CurrentQuality().fogScale;
  L.fog = Vec4(RenderSettings::fogStartDistance * fogScale, RenderSettings::fogEndDistance * fogScale,
               RenderSettings::fog ? 1.0f : 0.0f, 0.0f);
  L.fogColor = ToLinear(Vec3(RenderSettings::fogColor));
  if (Light* s = RenderSettings::sun.get()) L.shadowStrength = s->shadowStrength;
  else
    for (Light* l : Light::All())
      if (l->type == LightType::Directional && l->isActiveAndEnabled()) { L.shadowStrength = l->shadowStrength; break; }
  L.zenith = ToLinear(Vec3(RenderSettings::skyZenithColor));
  L.horizon = ToLinear(Vec3(RenderSettings::skyHorizonColor));
  L.ground = ToLinear(Vec3(RenderSettings::skyGroundColor));
  L.sunCos = fm::Cos(RenderSettings::sunDiscSize * kDeg2Rad);
  return L;
}

// Whether the sun casts the shadow map: the scene's sun, else its first
// directional light, else the built-in sun (which does).
bool SunCastsShadows() {
  Light* sun = RenderSettings::sun.get();
  if (!sun || !sun->isActiveAndEnabled()) {
    sun = nullptr;
    for (Light* l : Light::All())
      if (l->type == LightType::Directional && l->isActiveAndEnabled()) { sun = l; break; }
  }
  return sun ? sun->shadows : true;
}

// ---------------------------------------------------------------- merging draws

bool Has(const LightSet& set, const Vec4& pos, const Vec3& color) {
  for (int i = 0; i < set.count; ++i)
    if (set.pos[i] == pos && set.color[i] == color) return true;
  return false;
}

// A point light whose range ends short of a box adds exactly nothing to
// anything inside it (the shader's falloff is zero past the range).
bool OutOfReach(const Vec4& light, const Bounds& b) {
  const Vec3 p(light);
  const Vec3 q = glm::clamp(p, b.min(), b.max());
  return glm::dot(q - p, q - p) > light.w * light.w;
}

// Draws merged into one share one light set: the union of theirs, as long as
// it fits and every light in it either lit a draw already or cannot reach it.
struct LightUnion {
  LightSet set;
  bool Admit(const LightSet& add, const Bounds& addBounds, const std::vector<const DrawItem*>& members) {
    LightSet next = set;
    for (int i = 0; i < add.count; ++i) {
      if (Has(next, add.pos[i], add.color[i])) continue;
      if (next.count == LightSet::kMax) return false;
      for (const DrawItem* m : members)
        if (!OutOfReach(add.pos[i], m->bounds)) return false;
      next.pos[next.count] = add.pos[i];
      next.color[next.count] = add.color[i];
      ++next.count;
    }
    for (int i = 0; i < next.count; ++i)
      if (!Has(add, next.pos[i], next.color[i]) && !OutOfReach(next.pos[i], addBounds)) return false;
    set = next;
    return true;
  }
};

bool Mirrored(const DrawItem& it) { return !it.identity && glm::determinant(Mat3(it.model)) < 0.0f; }

// Whether `it` may share a draw with `head` (same material already): the same
// mesh range drawn with the same state, differing only in where it stands and
// in its colours (instancing), or both opaque line ribbons (one merged ribbon
// mesh). The lights are checked apart.
bool Joins(const DrawItem& head, const DrawItem& it) {
  if (head.receiveShadows != it.receiveShadows || head.tint != it.tint) return false;
  if (head.ribbon || it.ribbon) return head.ribbon && it.ribbon;
  return head.mesh == it.mesh && head.sub.indexStart == it.sub.indexStart && head.sub.indexCount == it.sub.indexCount &&
         Mirrored(head) == Mirrored(it);
}

bool Mergeable(const DrawItem& it) {
  if (it.batch || it.skinned || it.material->transparent()) return false;
  return it.ribbon || !it.dynamic;
}

// The ribbons of items[g...] in one mesh, one after another: the kept one when
// the same ribbons merged last time, else built again into the least recently
// used of the kept ones that no plan has drawn for a while, or a new one.
const Mesh& MergedRibbon(const std::vector<DrawItem>& items, const std::vector<size_t>& g) {
  static std::vector<uint64_t> stamps;  // scratch
  static std::vector<const Mesh*> members;  // scratch
  stamps.clear();
  members.clear();
  for (size_t k : g) {
    stamps.push_back(items[k].ribbonStamp);
    members.push_back(items[k].mesh);
  }
  std::vector<MergedRibbons>& kept = Merged();
  for (MergedRibbons& m : kept)
    if (m.stamps == stamps) {
      m.used = g_planCount;
      return *m.mesh;
    }
  MergedRibbons* slot = nullptr;
  for (MergedRibbons& m : kept)
    if (m.members == members) {
      slot = &m;
      break;
    }
  if (!slot)
    for (MergedRibbons& m : kept)
      if (m.used + kKeepPlans < g_planCount && (!slot || m.used < slot->used)) slot = &m;
  if (!slot) {
    slot = &kept.emplace_back();
    slot->mesh = std::make_unique<Mesh>("ribbons");
  }
  slot->members = members;
  slot->stamps = stamps;
  slot->used = g_planCount;
  Mesh& merged = *slot->mesh;
  merged.vertices.clear(); merged.normals.clear(); merged.uvs.clear(); merged.colors.clear(); merged.indices.clear();
  for (size_t k : g) {
    const Mesh& m = *items[k].mesh;
    const uint32_t base = static_cast<uint32_t>(merged.vertices.size());
    merged.vertices.insert(merged.vertices.end(), m.vertices.begin(), m.vertices.end());
    merged.normals.insert(merged.normals.end(), m.normals.begin(), m.normals.end());
    merged.uvs.insert(merged.uvs.end(), m.uvs.begin(), m.uvs.end());
    merged.colors.insert(merged.colors.end(), m.colors.begin(), m.colors.end());
    for (uint32_t idx : m.indices) merged.indices.push_back(base + idx);
  }
  merged.MarkChanged();
  return merged;
}

// Draws of one material that can share one GL call are put together where the
// first of them stood: same-mesh draws become one instanced draw, line ribbons
// one merged mesh. Opaque draws only, so no blending order changes; within one
// material the order of opaque draws only matters where depths tie exactly.
void MergeDraws(std::vector<DrawItem>& items, CameraPlan& plan) {
  // Scratch kept between plans (frames are planned on one thread): `out`
  // takes the items' old list at the end, so both keep their capacity, and
  // groups are reused with their member lists (only the first `used` count).
  static std::vector<DrawItem> out;
  out.clear();
  out.reserve(items.size());
  struct Group {
    std::vector<size_t> members;
    std::vector<const DrawItem*> drawn;
    LightUnion lights;
  };
  static std::vector<Group> groupPool;
  size_t used = 0;
  auto newGroup = [&]() -> Group& {
    if (used == groupPool.size()) groupPool.emplace_back();
    Group& g = groupPool[used++];
    g.members.clear();
    g.drawn.clear();
    g.lights = LightUnion{};
    return g;
  };
  const LightSet none;
  auto lightsOf = [&](const DrawItem& it) -> const LightSet& { return it.lights >= 0 ? plan.lightSets[it.lights] : none; };
  for (size_t i = 0; i < items.size();) {
    size_t j = i;
    while (j < items.size() && items[j].material == items[i].material) ++j;
    used = 0;
    for (size_t k = i; k < j; ++k) {
      const DrawItem& it = items[k];
      bool joined = false;
      if (Mergeable(it))
        for (size_t gi = 0; gi < used; ++gi) {
          Group& g = groupPool[gi];
          if (Mergeable(items[g.members[0]]) && Joins(items[g.members[0]], it) &&
              g.lights.Admit(lightsOf(it), it.bounds, g.drawn)) {
            g.members.push_back(k);
            g.drawn.push_back(&it);
            joined = true;
            break;
          }
        }
      if (!joined) {
        Group& g = newGroup();
        g.members.push_back(k);
        g.drawn.push_back(&it);
        g.lights.set = lightsOf(it);
      }
    }
    for (size_t gi = 0; gi < used; ++gi) {
      const Group& group = groupPool[gi];
      const std::vector<size_t>& g = group.members;
      DrawItem head = items[g[0]];
      if (g.size() > 1 && head.lights >= 0) {
        head.lights = static_cast<int>(plan.lightSets.size());
        plan.lightSets.push_back(group.lights.set);
      }
      if (g.size() == 1) {
        out.push_back(head);
      } else if (head.ribbon) {
        for (size_t k : g) head.bounds.Encapsulate(items[k].bounds);
        const Mesh& merged = MergedRibbon(items, g);
        head.mesh = const_cast<Mesh*>(&merged);
        head.sub = {0, static_cast<uint32_t>(merged.indices.size())};
        head.ribbonStamp = 0;
        out.push_back(head);
      } else {
        head.instanceStart = static_cast<uint32_t>(plan.instances.size());
        head.instanceCount = static_cast<uint32_t>(g.size());
        for (size_t k : g) {
          const DrawItem& it = items[k];
          Instance& in = plan.instances.emplace_back();
          in.model = it.model;
          in.normalMat = glm::transpose(glm::inverse(Mat3(it.model)));
          LinearColours(it, in.baseColor, in.emission);
          head.bounds.Encapsulate(it.bounds);
        }
        out.push_back(head);
      }
    }
    i = j;
  }
  items.swap(out);
}

// Sorts draws by `less` as std::sort would sort them (the same comparisons
// of the same items, so the same order), moving positions in the list
// instead of the draws themselves, which are large; each draw is then copied
// once into its place.
template <class Less>
void SortDraws(std::vector<DrawItem>& items, Less less) {
  static std::vector<uint32_t> order;  // scratch kept between plans (frames are planned on one thread)
  static std::vector<DrawItem> sorted;
  order.resize(items.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return less(items[a], items[b]); });
  sorted.clear();
  for (uint32_t i : order) sorted.push_back(items[i]);
  items.swap(sorted);
}

}  // namespace

void LinearColours(const DrawItem& it, Vec4& base, Vec3& emission) {
  const Material& m = *it.material;
  Color c = it.baseOverride ? *it.baseOverride : m.baseColor;
  c *= it.tint;
  base = Vec4(LinearOf(Vec3(c)), c.a);
  emission = LinearOf(Vec3(it.emissionOverride ? *it.emissionOverride : m.emissionColor));
}

Vec3 LinearOf(Vec3 c) {
  // A frame turns the same few colours into linear light for many draws
  // (materials, overrides, lights), each channel a power: the last results
  // are kept by the channel's bits, which give the same value every time.
  struct Entry {
    uint32_t bits = 0;
    float linear = 0.0f;
    bool set = false;
  };
  static std::array<Entry, 1024> kept;  // frames are planned and drawn on one thread
  Vec3 out;
  for (int i = 0; i < 3; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &c[i], sizeof bits);
    Entry& e = kept[(bits ^ (bits >> 10) ^ (bits >> 20)) & (kept.size() - 1)];
    if (!e.set || e.bits != bits) e = {bits, ToLinear(Vec3(c[i])).x, true};
    out[i] = e.linear;
  }
  return out;
}

// ---------------------------------------------------------------- the plan

void PlanCamera(const Camera& cam, int shadowMapSize, CameraPlan& plan) {
  // Everything set as new, the lists emptied with their capacity kept and
  // last plan's dynamic meshes kept aside to be filled again.
  {
    std::vector<DrawItem> casters = std::move(plan.casters), opaque = std::move(plan.opaque),
                          transparent = std::move(plan.transparent);
    std::vector<LightSet> lightSets = std::move(plan.lightSets);
    std::vector<Mat4> bones = std::move(plan.bones);
    std::vector<Instance> instances = std::move(plan.instances);
    std::vector<std::unique_ptr<Mesh>> dynamicMeshes = std::move(plan.dynamicMeshes),
                                       spareMeshes = std::move(plan.spareMeshes);
    plan = CameraPlan{};
    casters.clear();
    opaque.clear();
    transparent.clear();
    lightSets.clear();
    bones.clear();
    instances.clear();
    for (auto& m : dynamicMeshes) {
      m->vertices.clear(); m->normals.clear(); m->uvs.clear(); m->colors.clear(); m->indices.clear();
      spareMeshes.push_back(std::move(m));
    }
    dynamicMeshes.clear();
    plan.casters = std::move(casters);
    plan.opaque = std::move(opaque);
    plan.transparent = std::move(transparent);
    plan.lightSets = std::move(lightSets);
    plan.bones = std::move(bones);
    plan.instances = std::move(instances);
    plan.dynamicMeshes = std::move(dynamicMeshes);
    plan.spareMeshes = std::move(spareMeshes);
  }
  ++g_planCount;
  DropStaleRibbons();
  plan.viewProj = cam.viewProjection();
  plan.camPos = cam.transform().position();
  plan.camUp = cam.transform().up();
  const float rows = static_cast<float>(std::max(cam.pixelHeight(), 1));
  if (cam.orthographic) plan.pixelFlat = 2.0f * cam.orthographicSize / rows;
  else plan.pixelPerMetre = 2.0f * std::tan(glm::radians(cam.fieldOfView) * 0.5f) / rows;
  plan.lighting = MakeLighting();
  static std::vector<PointLight> points;  // scratch kept between plans
  points.clear();
  for (Light* l : Light::All())
    if (l->type == LightType::Point && l->isActiveAndEnabled() && l->intensity > 0.0f) {
      const Vec3 at = l->transform().position();
      points.push_back({at, l->range, l->cullingMask, Vec4(at, std::max(l->range, 1e-3f)),
                        LinearOf(Vec3(l->color)) * l->intensity});
    }

  LodScale lod;
  lod.orthographic = cam.orthographic;
  lod.camPos = plan.camPos;
  const float h = static_cast<float>(std::max(1, cam.pixelHeight()));
  lod.pixelsPerMetre = cam.orthographic ? h / (2.0f * std::max(cam.orthographicSize, 1e-3f))
                                        : h / (2.0f * fm::Tan(cam.fieldOfView * 0.5f * kDeg2Rad));
  ListDrawables();
  // What the camera sees, gathered first: it bounds where shadows can fall.
  Frustum fr(plan.viewProj);
  FogCull fog = MakeFogCull(cam, plan.camPos);
  SizeCull size{.viewProj = plan.viewProj,
                .halfWidth = 0.5f * static_cast<float>(std::max(cam.pixelWidth(), 1)),
                .halfHeight = 0.5f * static_cast<float>(std::max(cam.pixelHeight(), 1)),
                .minPixels = cam.minDrawPixels};
  size.Prepare();
  Gather(fr, cam.cullingMask, false, {plan, plan.opaque, plan.transparent, cam, lod}, nullptr, &fog,
         cam.minDrawPixels > 0.0f ? &size : nullptr);

  if (shadowMapSize > 0 && cam.renderShadows && SunCastsShadows() && FitShadow(cam, shadowMapSize, plan)) {
    static std::vector<DrawItem> none;  // the shadow view gathers no transparent draws
    Frustum lf(plan.shadowVP);
    ShadowReach reach = MakeShadowReach(cam, plan);
    Gather(lf, cam.cullingMask, true, {plan, plan.casters, none, cam, lod}, &reach);
    SortDraws(plan.casters, [](const DrawItem& a, const DrawItem& b) {
      return a.material->id() != b.material->id() ? a.material->id() < b.material->id() : a.seq < b.seq;
    });
    MergeDraws(plan.casters, plan);
    plan.shadowPass = true;
  }

  SortDraws(plan.opaque, [](const DrawItem& a, const DrawItem& b) {
    if (a.skinned != b.skinned) return !a.skinned;
    if (a.material->id() != b.material->id()) return a.material->id() < b.material->id();
    return a.seq < b.seq;
  });
  // Ties keep the gathering order (seq), as a stable sort would, without its buffer.
  SortDraws(plan.transparent, [](const DrawItem& a, const DrawItem& b) {
    if (a.material->renderQueueOffset != b.material->renderQueueOffset)
      return a.material->renderQueueOffset < b.material->renderQueueOffset;
    if (a.distance != b.distance) return a.distance > b.distance;
    return a.seq < b.seq;
  });
  for (auto* list : {&plan.opaque, &plan.transparent})
    for (DrawItem& it : *list) {
      it.lights = static_cast<int>(plan.lightSets.size());
      ChooseLights(points, it.bounds, it.layer, plan.lightSets.emplace_back());
    }
  MergeDraws(plan.opaque, plan);
}

}  // namespace eng::render_internal
