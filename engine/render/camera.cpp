/*
 * Turns a camera's pose and lens fields into matrices, converts points between world, viewport and
 * screen, and holds the render hooks. Conversions both ways rest on viewProjection(), so a change
 * to either matrix moves projecting and picking together. Viewport coordinates are the middle
 * step: the screen versions only apply or undo rect and the target's size. Drawing itself is left
 * to the backend.
 */
#include "engine/render/camera.h"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/nested_scratch.h"
#include "engine/core/scene_object.h"
#include "engine/render/internal.h"
#include "engine/render/screen.h"

namespace eng {
using namespace render_internal;

namespace {
struct HookEntry {
  int id;
  CameraHook fn;
};
std::vector<HookEntry>& PreHooks() { static std::vector<HookEntry> v; return v; }
std::vector<HookEntry>& PostHooks() { static std::vector<HookEntry> v; return v; }
// One counter serves both hook lists, so an id names a single hook and RemoveHook can sweep both
// lists without knowing which holds it.
int g_nextHookId = 1;
uint64_t g_cameraSerial = 0;
}  // namespace

namespace {
// Runs a copy of `hooks` (a hook may add or remove hooks).
void RunHooks(const std::vector<HookEntry>& hooks, Camera& cam) {
  static NestedScratch<std::vector<HookEntry>> copies;
  NestedScratch<std::vector<HookEntry>>::Lease lease(copies);
  std::vector<HookEntry>& list = *lease;
  // A hook removed during this pass still runs in it, and one added to the list waits for the
  // next.
  list.assign(hooks.begin(), hooks.end());
  for (auto& h : list) h.fn(cam);
}
}  // namespace

namespace render_internal {
// Runs the global and the camera's own hooks around a draw.
void RunPreRenderHooks(Camera& cam) {
  RunHooks(PreHooks(), cam);
  if (cam.onPreRender) cam.onPreRender(cam);
}
void RunPostRenderHooks(Camera& cam) {
  if (cam.onPostRender) cam.onPostRender(cam);
  RunHooks(PostHooks(), cam);
}
}  // namespace render_internal

Camera::Camera() : serial_(++g_cameraSerial) { Cameras().push_back(this); }
Camera::~Camera() { Unlist(Cameras(), this); }

int Camera::AddPreRenderHook(CameraHook hook) {
  PreHooks().push_back({g_nextHookId, std::move(hook)});
  return g_nextHookId++;
}
int Camera::AddPostRenderHook(CameraHook hook) {
  PostHooks().push_back({g_nextHookId, std::move(hook)});
  return g_nextHookId++;
}
void Camera::RemoveHook(int id) {
  std::erase_if(PreHooks(), [&](const HookEntry& e) { return e.id == id; });
  std::erase_if(PostHooks(), [&](const HookEntry& e) { return e.id == id; });
}

void Camera::Render() {
  if (!BackendActive()) return;
  BackendRenderCamera(*this);
}

Camera* Camera::main() {
  Camera* best = nullptr;
  for (Camera* c : Cameras()) {
    if (c->targetTexture || !c->isActiveAndEnabled()) continue;
    // The strict comparison keeps the earlier camera on a tie: depths 1, 0, 0 pick the second.
    if (!best || c->depth < best->depth) best = c;
  }
  return best;
}

const std::vector<Camera*>& Camera::All() { return Cameras(); }

int Camera::pixelWidth() const {
  int w = targetTexture ? targetTexture->width() : render_internal::SceneWidth();
  // Rounds to the nearest pixel (333 wide at rect.z 0.5 gives 167); the floor of 1 keeps aspect()
  // from dividing by zero.
  return std::max(1, static_cast<int>(w * rect.z + 0.5f));
}
int Camera::pixelHeight() const {
  int h = targetTexture ? targetTexture->height() : render_internal::SceneHeight();
  return std::max(1, static_cast<int>(h * rect.w + 0.5f));
}
float Camera::aspect() const { return static_cast<float>(pixelWidth()) / static_cast<float>(pixelHeight()); }

Mat4 Camera::worldToCameraMatrix() const {
  // Camera pose without scale, inverted, then z flipped: the engine's camera
  // looks along +z in a left-handed frame, GL's eye looks along -z.
  Mat4 pose = glm::translate(Mat4(1.0f), transform().position()) * glm::mat4_cast(transform().rotation());
  Mat4 flip = glm::scale(Mat4(1.0f), Vec3(1.0f, 1.0f, -1.0f));
  // The flip comes last, in camera space: a point 5 m ahead goes from z = 5 to z = -5.
  return flip * glm::inverse(pose);
}

Mat4 Camera::projectionMatrix() const {
  float n = std::max(nearClipPlane, 1e-4f);
  // Keeps the depth range from being empty or reversed: near 0.3 with far 0.1 gives a far plane at
  // 0.301.
  float f = std::max(farClipPlane, n + 1e-3f);
  if (orthographic) {
    float h = orthographicSize, w = h * aspect();
    return glm::ortho(-w, w, -h, h, n, f);
  }
  return glm::perspective(fieldOfView * kDeg2Rad, aspect(), n, f);
}

Vec3 Camera::WorldToViewportPoint(Vec3 world) const {
  Vec4 clip = viewProjection() * Vec4(world, 1.0f);
  float dist = glm::dot(world - transform().position(), transform().forward());
  // In perspective w is the distance along forward, so it nears zero level with the camera, where
  // the centre is returned instead of dividing. Behind the camera w is negative and x, y come out
  // mirrored, so check the sign of z.
  if (std::abs(clip.w) < 1e-8f) return Vec3(0.5f, 0.5f, dist);
  Vec3 ndc = Vec3(clip) / clip.w;
  return Vec3(ndc.x * 0.5f + 0.5f, ndc.y * 0.5f + 0.5f, dist);
}

Vec3 Camera::WorldToScreenPoint(Vec3 world) const {
  Vec3 v = WorldToViewportPoint(world);
  int w = targetTexture ? targetTexture->width() : render_internal::SceneWidth();
  int h = targetTexture ? targetTexture->height() : render_internal::SceneHeight();
  return Vec3((rect.x + v.x * rect.z) * w, (rect.y + v.y * rect.w) * h, v.z);
}

Vec3 Camera::ViewportToWorldPoint(Vec3 vp) const {
  Ray r = ViewportPointToRay(Vec2(vp));
  // Distance along forward, not along the ray.
  float along = glm::dot(r.direction, transform().forward());
  Vec3 onNear = r.origin;
  float nearAlong = glm::dot(onNear - transform().position(), transform().forward());
  if (along <= 1e-6f) return onNear;
  // With near 0.3, z 10 and a ray whose forward part is 0.8, the step is 9.7 / 0.8 = 12.125 m.
  return onNear + r.direction * ((vp.z - nearAlong) / along);
}

Ray Camera::ViewportPointToRay(Vec2 vp) const {
  Mat4 inv = glm::inverse(viewProjection());
  Vec4 a = inv * Vec4(vp.x * 2 - 1, vp.y * 2 - 1, -1, 1);
  Vec4 b = inv * Vec4(vp.x * 2 - 1, vp.y * 2 - 1, 1, 1);
  // The inverse projection leaves w other than 1 in perspective, so both points need the divide
  // before they are subtracted.
  Vec3 pa = Vec3(a) / a.w, pb = Vec3(b) / b.w;
  return Ray{pa, Normalized(pb - pa)};
}

Ray Camera::ScreenPointToRay(Vec2 s) const {
  int w = targetTexture ? targetTexture->width() : render_internal::SceneWidth();
  int h = targetTexture ? targetTexture->height() : render_internal::SceneHeight();
  // Undoes WorldToScreenPoint: x 1200 of 1600 with rect.x and rect.z 0.5 gives (0.75 - 0.5) / 0.5
  // = 0.5. Needs a rect of nonzero width and height.
  Vec2 vp((s.x / w - rect.x) / rect.z, (s.y / h - rect.y) / rect.w);
  return ViewportPointToRay(vp);
}

}  // namespace eng
