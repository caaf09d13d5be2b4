#pragma once
// The rectangle layout of a UI object, relative to its parent's rectangle (or
// the canvas's for a canvas's direct children).
//
// Units are canvas units (screen pixels divided by the canvas's scale factor),
// x right and y up. The anchors are fractions of the parent's rectangle; the
// rectangle's size is the anchors' span of the parent plus `sizeDelta`, and its
// pivot sits `anchoredPosition` away from the point of the anchor box that the
// pivot fractions pick. Rotation and scale turn and grow the rectangle (and its
// children) about the pivot.
#include <array>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace eng {

// An axis-aligned rectangle: the corner with the smallest x and y, and the size.
struct UiRect {
  Vec2 min{0.0f};   // lower-left corner
  Vec2 size{0.0f};  // width and height (may be negative for an inverted layout)
  Vec2 max() const { return min + size; }
  Vec2 center() const { return min + size * 0.5f; }
  bool Contains(Vec2 p) const;  // inclusive of the edges, any sign of size
};

// A 2D affine map: p' = m * p + t (m column-major: m[0] is the x column).
struct UiAffine {
  glm::mat2 m{1.0f};  // rotation and scale
  Vec2 t{0.0f};       // translation
  Vec2 Apply(Vec2 p) const { return m * p + t; }
  UiAffine operator*(const UiAffine& o) const { return {m * o.m, m * o.t + t}; }
  UiAffine Inverse() const;
};

class Canvas;

class RectTransform : public Component {
public:
  Vec2 anchorMin{0.5f, 0.5f};         // lower-left anchor, fraction of the parent rectangle
  Vec2 anchorMax{0.5f, 0.5f};         // upper-right anchor, fraction of the parent rectangle
  Vec2 pivot{0.5f, 0.5f};             // the point turned and scaled about, fraction of this rectangle
  Vec2 anchoredPosition{0.0f};        // pivot offset from the anchor reference point, canvas units
  Vec2 sizeDelta{100.0f, 100.0f};     // size beyond the anchors' span, canvas units
  float rotation = 0.0f;              // degrees, counter-clockwise on screen, about the pivot
  Vec2 scale{1.0f, 1.0f};             // factor, about the pivot

  // Sets both anchors and the pivot to the same point (a fixed-size box there).
  void SetAnchor(Vec2 anchorAndPivot);
  // Anchors at the corners of the parent with these inset offsets (fill: zeros).
  void SetFill(Vec2 offsetMin = Vec2(0.0f), Vec2 offsetMax = Vec2(0.0f));
  // Offsets of the lower-left and upper-right corners from their anchors, canvas units.
  Vec2 offsetMin() const;
  Vec2 offsetMax() const;
  void SetOffsetMin(Vec2 v);
  void SetOffsetMax(Vec2 v);

  // This rectangle in its own space: the pivot at (0, 0), canvas units.
  UiRect rect() const;
  // The parent's rectangle in the parent's own space (the canvas's for a root).
  UiRect parentRect() const;
  // Pivot position in the parent's own space (what a local position is).
  Vec2 localPosition() const;
  // Moves the pivot to a point of the parent's own space by changing anchoredPosition.
  void SetLocalPosition(Vec2 p);

  // Own space to canvas space (canvas units, origin at the canvas's lower-left).
  UiAffine localToCanvas() const;
  // Own space to screen pixels (bottom-left origin).
  UiAffine localToScreen() const;
  // The four corners in screen pixels: lower-left, upper-left, upper-right, lower-right.
  std::array<Vec2, 4> ScreenCorners() const;
  // True when the screen point (pixels, bottom-left origin) lies inside the
  // turned rectangle.
  bool ContainsScreenPoint(Vec2 screen) const;
  // A screen point in this rectangle's own space (pivot at the origin).
  Vec2 ScreenToLocal(Vec2 screen) const;

  // The canvas this rectangle is drawn on (nullptr when none above it).
  Canvas* canvas() const;
  // The parent object's rectangle (nullptr for a canvas root or none).
  RectTransform* parentRectTransform() const;

  // --- UI internals: one step of the layout, given the parent's own rectangle ---
  UiRect RectIn(const UiRect& parentRect) const;           // this rectangle, own space
  UiAffine LocalToParent(const UiRect& parentRect) const;  // own space to the parent's own space
};

}  // namespace eng
