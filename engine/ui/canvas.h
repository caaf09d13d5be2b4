#pragma once
// Screen-space overlay canvases. A canvas is the root of a tree of UI objects
// (objects with a RectTransform); it covers the whole screen and is drawn after
// every 3D camera, lower sort orders first. A CanvasScaler on the same object
// picks the canvas's scale factor from the screen size.
#include "engine/core/component.h"
#include "engine/core/math.h"

namespace eng {

class Canvas : public Component {
public:
  Canvas();
  ~Canvas() override;

  int sortingOrder = 0;  // draw order among canvases: higher draws later (on top)

  // Screen pixels per canvas unit: the scaler's factor, or 1 without a scaler.
  float scaleFactor() const;
  // The canvas's size in canvas units (the screen size divided by scaleFactor).
  Vec2 size() const;

  // The size of the screen every canvas covers, pixels. The UI drawing hook
  // keeps it equal to the drawing target; headless it stays as set (default
  // 1920 x 1080).
  static Vec2 screenSize();
  static void SetScreenSize(Vec2 pixels);

  void OnEnable() override;
  void OnDisable() override;
};

// Scales a canvas with the screen size against a reference resolution,
// blending the width and height ratios in log space:
//   factor = 2 ^ lerp(log2(w / refW), log2(h / refH), matchWidthOrHeight).
class CanvasScaler : public Component {
public:
  Vec2 referenceResolution{1920.0f, 1080.0f};  // pixels the layout was made for
  float matchWidthOrHeight = 0.5f;             // 0 follows the width, 1 the height

  // The factor for a screen of this size (1 for a zero or negative size).
  float FactorFor(Vec2 screen) const;
};

}  // namespace eng
