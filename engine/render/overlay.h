#pragma once
// Screen-space 2D drawing after every 3D camera: registered drawers run each
// frame in ascending order and emit quads. Positions are screen pixels with
// (0, 0) the top-left corner and y down. Colours are sRGB RGBA (straight
// alpha) and blend over the frame as sRGB values, as UI art expects.
#include <functional>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/texture.h"

namespace eng {

// A clip rectangle in screen pixels (top-left origin).
struct OverlayRect {
  float x = 0, y = 0, w = 0, h = 0;  // top-left corner and size, pixels
};

// One quad: four corners (any order around the quad; drawn as triangles 0-1-2
// and 0-2-3, both faces), each with its uv, one colour, one texture.
struct OverlayQuad {
  Vec2 pos[4];             // corners, screen pixels
  Vec2 uv[4];              // texture coordinates (v up, as in Texture)
  Color color{1.0f};       // sRGB tint times the texture
  TexturePtr texture;      // null: white (unless renderTexture is set)
  RenderTexturePtr renderTexture;  // drawn instead of texture when set
  bool hasClip = false;    // clip to `clip`
  OverlayRect clip;        // pixels
  // An axis-aligned rectangle (x, y top-left, w x h) with uv rect (u0, v0)-(u1, v1)
  // where v1 is at the top edge.
  static OverlayQuad Rect(float x, float y, float w, float h, Color color = Color(1.0f),
                          Vec4 uvRect = Vec4(0, 0, 1, 1));
};

// Collects the quads of one frame; drawn in submission order.
class OverlayContext {
public:
  void Draw(const OverlayQuad& q) { quads_.push_back(q); }
  int width() const { return width_; }    // screen pixels
  int height() const { return height_; }  // screen pixels

  // renderer-owned
  OverlayContext(int w, int h) : width_(w), height_(h) {}
  // Starts a new frame of w x h pixels: the quads emptied, their list's capacity kept.
  void Begin(int w, int h) {
    width_ = w;
    height_ = h;
    quads_.clear();
  }
  std::vector<OverlayQuad>& quads() { return quads_; }

private:
  int width_, height_;
  std::vector<OverlayQuad> quads_;
};

using OverlayDrawer = std::function<void(OverlayContext&)>;

class Overlay {
public:
  // Drawers run every frame after the 3D cameras, lower order first (ties: the
  // order of adding). Returns an id for RemoveDrawer.
  static int AddDrawer(int order, OverlayDrawer drawer);
  static void RemoveDrawer(int id);
  // Runs the drawers and draws their quads now (the renderer does this each frame).
  static void DrawAll();
  // Runs the drawers into a context without drawing (headless tests of UI).
  static void Collect(OverlayContext& ctx);
};

}  // namespace eng
