#pragma once
// The UI module: canvases, layout, images, text and masks, plus the hook that
// draws every canvas after the 3D cameras and the pointer hit test.
#include <cstdint>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/texture.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"

namespace eng {

// One textured quad of the UI, ready to draw.
struct UiQuad {
  std::array<Vec2, 4> corners;         // screen pixels, bottom-left origin: lower-left, upper-left, upper-right, lower-right
  Vec4 uv{0.0f, 0.0f, 1.0f, 1.0f};     // u0, v0, u1, v1 at the lower-left and upper-right corners
  Color color{1.0f};                   // tint (straight alpha)
  TexturePtr texture;                  // nullptr with no render texture: solid colour
  RenderTexturePtr renderTexture;      // used when texture is null
  bool coverage = false;               // texture holds glyph coverage in its alpha (text)
  bool clipped = false;                // scissor applies
  Vec4 clip{0.0f};                     // x0, y0, x1, y1 screen pixels (exclusive upper bounds)
};

class Ui {
public:
  // Registers the drawing hook (after the 3D cameras). Idempotent; the first
  // Canvas calls it too. Headless runs lay out but never touch GL.
  static void Install();

  // Every quad of every enabled canvas, in drawing order (canvases by sort
  // order, each in tree order, effects beneath their graphic).
  static std::vector<UiQuad> BuildDrawList();
  // The same into `out` (cleared first, its capacity kept): the drawing hook
  // reuses one list so a steady frame allocates nothing.
  static void BuildDrawList(std::vector<UiQuad>& out);

  // The raycast targets under a screen point, topmost first (inactive objects,
  // disabled graphics and clipped-away parts do not count).
  static std::vector<Graphic*> RaycastAll(Vec2 screen);
  // The topmost one, or nullptr.
  static Graphic* Raycast(Vec2 screen);

  // Draw statistics of the last frame.
  static int lastQuadCount();
};

}  // namespace eng
