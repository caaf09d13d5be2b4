#pragma once
// Cameras look along their object's +z with +y up. A camera either draws every
// frame (enabled) or only when Render() is called (disabled); it draws into
// the screen or into its target render texture.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/render/texture.h"

namespace eng {

// A half line: origin and unit direction (world).
struct Ray {
  Vec3 origin{0.0f};                  // start point, world
  Vec3 direction{0.0f, 0.0f, 1.0f};   // unit direction
  Vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

enum class CameraClear {
  Skybox,      // the sky gradient with the sun
  SolidColor,  // backgroundColor
  DepthOnly,   // keeps the colour, clears depth
  Nothing,     // keeps both
};

class Camera;
// Called with the camera about to draw / just drawn.
using CameraHook = std::function<void(Camera&)>;

class Camera : public Component {
public:
  Camera();
  ~Camera() override;

  bool orthographic = false;          // parallel projection
  float fieldOfView = 60.0f;          // perspective: vertical field of view, degrees
  float orthographicSize = 5.0f;      // orthographic: half the visible height, m
  float nearClipPlane = 0.3f;         // m
  float farClipPlane = 1000.0f;       // m
  RenderTexturePtr targetTexture;     // null: the screen
  int cullingMask = -1;               // layers drawn (bit n = layer n; -1 every layer)
  CameraClear clearFlags = CameraClear::Skybox;
  Color backgroundColor{0.19f, 0.30f, 0.47f, 1.0f};  // sRGB clear colour for SolidColor
  float depth = 0.0f;                 // enabled cameras draw in ascending depth
  bool renderShadows = true;          // false: the sun casts no shadow in this camera
  bool allowMSAA = true;              // multisampling where the target allows it
  // false: textures are sampled without anisotropic filtering in this
  // camera's draws, whatever they ask (a view from straight above needs none;
  // the software rasteriser can take seconds a draw over thin slivers with it).
  bool anisotropicFiltering = true;
  Vec4 rect{0, 0, 1, 1};              // viewport in 0..1 of the target: x, y (bottom-left), w, h
  // Smallest thing drawn, pixels (0: everything). A renderer whose world
  // bounds span fewer pixels than this both across and up the target is left
  // out, and so is one whose bounds' outline is under a tenth of a pixel thick
  // (a flat thing seen edge on); a static batch chunk draws only the stretch
  // between the first and the last of its members in view and not left out,
  // and nothing when there is none. For views where small things cannot show
  // (maps from high above); the shadow map's casters are not affected.
  float minDrawPixels = 0.0f;
  // One picture drawn over several Render() calls, to spread its draws over
  // frames: call k of drawParts (drawPart = k) clears the target only when k
  // is 0 and draws its share of the opaque draws in their order; the last
  // part also draws the opaque lines and the transparent draws. The camera
  // should keep its place and view between the parts; 1: the whole picture.
  int drawPart = 0;
  int drawParts = 1;

  // Hooks around this camera's own draws.
  CameraHook onPreRender;
  CameraHook onPostRender;

  // Hooks around every camera's draws, called before the camera's own hooks
  // (pre) and after them (post). Returns an id for RemoveHook.
  static int AddPreRenderHook(CameraHook hook);
  static int AddPostRenderHook(CameraHook hook);
  static void RemoveHook(int id);

  // Draws this camera now into its target (any time in a frame; the drawing
  // phase calls it for enabled cameras). Does nothing headless.
  void Render();

  // The camera everything else looks through: the enabled, active camera that
  // draws to the screen with the lowest depth (ties: the earliest created).
  // Null when there is none.
  static Camera* main();
  // Every camera of the current scenes, in creation order.
  static const std::vector<Camera*>& All();

  // Target size in pixels (the screen's or the render texture's, times rect).
  int pixelWidth() const;
  int pixelHeight() const;
  float aspect() const;

  // World to view: right-handed GL eye space (the engine's z is flipped here).
  Mat4 worldToCameraMatrix() const;
  // GL clip-space projection for the current aspect.
  Mat4 projectionMatrix() const;
  Mat4 viewProjection() const { return projectionMatrix() * worldToCameraMatrix(); }

  // x, y in 0..1 of the viewport (0, 0 bottom-left), z = distance in front of
  // the camera along its forward, m (negative behind).
  Vec3 WorldToViewportPoint(Vec3 world) const;
  // x, y in pixels from the bottom-left, z as above.
  Vec3 WorldToScreenPoint(Vec3 world) const;
  // The world point at viewport (x, y) and z metres in front of the camera.
  Vec3 ViewportToWorldPoint(Vec3 viewport) const;
  // The ray from the camera through screen pixel (x, y) from the bottom-left,
  // starting on the near plane.
  Ray ScreenPointToRay(Vec2 screen) const;
  Ray ViewportPointToRay(Vec2 viewport) const;

  // How many times this camera has drawn.
  uint64_t renderCount() const { return renderCount_; }
  // --- renderer-owned ---
  void NoteRendered() { ++renderCount_; }
  uint64_t serial() const { return serial_; }

private:
  uint64_t renderCount_ = 0;
  uint64_t serial_ = 0;
};

}  // namespace eng
