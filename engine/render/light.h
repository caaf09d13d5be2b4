#pragma once
// Lights: the sun (directional, shines along the object's +z, may cast the
// shadow map) and point lights (fall off smoothly to zero at `range`).
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace eng {

enum class LightType {
  Directional,  // parallel rays along transform().forward()
  Point,        // from the object's position out to `range`
};

class Light : public Component {
public:
  Light() = default;
  ~Light() override;

  LightType type = LightType::Point;  // kind of light
  Color color{1.0f};                  // sRGB colour
  float intensity = 1.0f;             // multiplier of colour
  float range = 10.0f;                // point lights: reach, m
  bool shadows = false;               // directional only: casts the shadow map
  float shadowStrength = 0.85f;       // 0..1: how much of the sun a shadow takes away
  int cullingMask = -1;               // layers this light lights (bit n = layer n)

  // Every enabled light of the current scenes, in creation order.
  static const std::vector<Light*>& All();

  void OnEnable() override;
  void OnDisable() override;

private:
  bool registered_ = false;
};

}  // namespace eng
