#pragma once
// Scene-wide lighting and atmosphere. Colours are sRGB. Reset() restores the
// hazy-afternoon defaults; scenes change what they need.
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace eng {

class Light;

class RenderSettings {
public:
  // --- fog (linear in distance from the camera) ---
  static inline bool fog = true;                            // on or off
  static inline Color fogColor{0.86f, 0.82f, 0.72f, 1.0f};  // the haze colour at full fog (the horizon)
  static inline float fogStartDistance = 60.0f;             // m: no fog nearer
  static inline float fogEndDistance = 350.0f;              // m: full fog beyond

  // --- hemispheric ambient light ---
  static inline Color ambientSkyColor{0.62f, 0.68f, 0.76f, 1.0f};      // from straight up
  static inline Color ambientEquatorColor{0.66f, 0.63f, 0.58f, 1.0f};  // from the horizon
  static inline Color ambientGroundColor{0.40f, 0.35f, 0.29f, 1.0f};   // from straight down
  static inline float ambientIntensity = 0.55f;                         // multiplier of the three

  // --- sky ---
  static inline Color skyZenithColor{0.52f, 0.66f, 0.84f, 1.0f};   // straight up (pale, washed out)
  static inline Color skyHorizonColor{0.86f, 0.82f, 0.72f, 1.0f};  // at the horizon (hazy)
  static inline Color skyGroundColor{0.52f, 0.47f, 0.40f, 1.0f};   // below the horizon
  static inline float sunDiscSize = 0.9f;                           // angular radius of the disc, degrees

  // --- the sun ---
  // The directional light that lights the scene and casts the shadow map. When
  // null, the first enabled directional light is used; with none, a built-in sun
  // (about 50 degrees high from the south-west, warm white) lights the scene.
  static inline Ref<Light> sun;
  static inline float shadowDistance = 50.0f;  // m from the camera the shadow map covers (fading out towards it)

  // Recomputes the three ambient colours from the sky colours and the sun
  // (as if the sky were integrated over each direction).
  static void RefreshEnvironment();
  // Back to the defaults above.
  static void Reset();
  // The sun's direction of travel (from the sun towards the ground), unit.
  static Vec3 SunDirection();
  // The sun's linear colour times intensity.
  static Vec3 SunRadiance();
};

}  // namespace eng
