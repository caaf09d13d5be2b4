#include "engine/render/render_settings.h"

#include <algorithm>

#include "engine/render/internal.h"
#include "engine/render/light.h"
#include "engine/core/scene_object.h"

namespace eng {
using namespace render_internal;

namespace {
// The built-in sun: 50 degrees above the south-west horizon, so it shines
// towards the north-east and down.
Vec3 DefaultSunDirection() {
  // A turn of yaw about +y then pitch down: forward = Euler(50, 45, 0) * +z.
  return Normalized(Euler(50.0f, 45.0f, 0.0f) * Vec3(0, 0, 1));
}
const Color kDefaultSunColor{1.0f, 0.94f, 0.84f, 1.0f};
constexpr float kDefaultSunIntensity = 1.25f;

Light* CurrentSun() {
  if (Light* s = RenderSettings::sun.get(); s && s->isActiveAndEnabled()) return s;
  for (Light* l : Light::All())
    if (l->type == LightType::Directional && l->isActiveAndEnabled()) return l;
  return nullptr;
}
}  // namespace

Vec3 RenderSettings::SunDirection() {
  if (Light* s = CurrentSun()) return Normalized(s->transform().forward());
  return DefaultSunDirection();
}

Vec3 RenderSettings::SunRadiance() {
  if (Light* s = CurrentSun()) return ToLinear(Vec3(s->color)) * s->intensity;
  return ToLinear(Vec3(kDefaultSunColor)) * kDefaultSunIntensity;
}

void RenderSettings::RefreshEnvironment() {
  // The ambient from a direction is the sky seen around it: straight up sees
  // mostly the zenith with some horizon haze; sideways sees half horizon, a
  // quarter zenith and a quarter ground; downwards sees the sunlit ground. The
  // sun's light bounced off the ground warms the lower two.
  Vec3 zen = ToLinear(Vec3(skyZenithColor));
  Vec3 hor = ToLinear(Vec3(skyHorizonColor));
  Vec3 gnd = ToLinear(Vec3(skyGroundColor));
  Vec3 sun = SunRadiance();
  float sunUp = std::max(0.0f, -SunDirection().y);
  Vec3 bounce = gnd * sun * sunUp * 0.35f;
  Vec3 sky = zen * 0.7f + hor * 0.3f;
  Vec3 equator = hor * 0.5f + zen * 0.25f + gnd * 0.25f + bounce * 0.3f;
  Vec3 ground = gnd * 0.6f + hor * 0.15f + bounce;
  auto enc = [](Vec3 l) {
    Color c(1.0f);
    for (int i = 0; i < 3; ++i) {
      float v = std::clamp(l[i], 0.0f, 1.0f);
      c[i] = v <= 0.0031308f ? v * 12.92f : 1.055f * fm::Pow(v, 1.0f / 2.4f) - 0.055f;
    }
    return c;
  };
  ambientSkyColor = enc(sky);
  ambientEquatorColor = enc(equator);
  ambientGroundColor = enc(ground);
}

void RenderSettings::Reset() {
  fog = true;
  fogColor = {0.86f, 0.82f, 0.72f, 1.0f};
  fogStartDistance = 60.0f;
  fogEndDistance = 350.0f;
  ambientSkyColor = {0.62f, 0.68f, 0.76f, 1.0f};
  ambientEquatorColor = {0.66f, 0.63f, 0.58f, 1.0f};
  ambientGroundColor = {0.40f, 0.35f, 0.29f, 1.0f};
  ambientIntensity = 0.55f;
  skyZenithColor = {0.52f, 0.66f, 0.84f, 1.0f};
  skyHorizonColor = {0.86f, 0.82f, 0.72f, 1.0f};
  skyGroundColor = {0.52f, 0.47f, 0.40f, 1.0f};
  sunDiscSize = 0.9f;
  sun = nullptr;
  shadowDistance = 50.0f;
}

}  // namespace eng
