#pragma once
// A polyline drawn as a ribbon that turns to face the camera, with a width that
// runs from startWidth at the first point to endWidth at the last.
#include <vector>

#include "engine/render/renderer.h"

namespace eng {

class LineRenderer : public Renderer {
public:
  LineRenderer() { shadowCasting = false; }
  ~LineRenderer() override;

  std::vector<Vec3> positions;      // the points, world or local (see useWorldSpace)
  float startWidth = 0.1f;          // ribbon width at the first point, m
  float endWidth = 0.1f;            // ribbon width at the last point, m
  Color startColor{1.0f};           // sRGB tint at the first point (times the material colour)
  Color endColor{1.0f};             // sRGB tint at the last point
  bool useWorldSpace = true;        // false: positions are in the object's local frame

  void SetPositions(std::vector<Vec3> p) { positions = std::move(p); }
  void SetPosition(int i, Vec3 p);
  int positionCount() const { return static_cast<int>(positions.size()); }
  // Sets both widths / both colours.
  void SetWidth(float w) { startWidth = endWidth = w; }
  void SetColor(Color c) { startColor = endColor = c; }
  // A point in world space.
  Vec3 WorldPoint(int i) const;

  Bounds worldBounds() const override;
};

}  // namespace eng
