#pragma once
// The sky behind everything: a gradient from the horizon's colour up to the
// zenith's and down to the ground's, a soft glow round the sun, and the fog's
// haze over the horizon. The numbers and the formula are here once: the sky
// shader gets the numbers as #defines (ShaderDefines) and writes the same
// lines in GLSL; the frame planner's fog cull computes the sky with the
// functions below to know whether what stands in front of it is lost in fog.
// Colours are linear; dy is the height of a unit direction (-1 down, 1 up).
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/math.h"

namespace eng::sky {

constexpr double kUpPower = 0.6;          // the curve of the gradient from horizon to zenith
constexpr float kDownScale = 4.0f;        // below the horizon the ground's colour is full at dy = -1/4
constexpr double kDownPower = 0.7;        // the curve of that gradient
constexpr double kGlowTightPower = 48.0;  // the bright glow close round the sun: cos^48 ...
constexpr double kGlowTight = 0.25;       // ... times this
constexpr double kGlowWidePower = 6.0;    // the wide faint glow: cos^6 ...
constexpr double kGlowWide = 0.06;        // ... times this
constexpr double kHazeFalloff = 14.0;     // the haze thins with height as exp(-|dy| * 14) ...
constexpr float kHazeStrength = 0.8f;     // ... from this share of the fog's colour at the horizon

// The gradient's colour at height dy.
inline Vec3 Gradient(Vec3 zenith, Vec3 horizon, Vec3 ground, float dy) {
  return dy >= 0.0f ? glm::mix(horizon, zenith, static_cast<float>(std::pow(dy, kUpPower)))
                    : glm::mix(horizon, ground, static_cast<float>(std::pow(std::min(-dy * kDownScale, 1.0f), kDownPower)));
}
// How strongly the sun's colour glows at a direction whose cosine to the sun is `c`.
inline float Glow(float c) {
  const float cp = std::max(c, 0.0f);
  return static_cast<float>(std::pow(cp, kGlowTightPower) * kGlowTight + std::pow(cp, kGlowWidePower) * kGlowWide);
}
// The share of the fog's colour over the sky at height dy (when there is fog).
inline float Haze(float dy) { return kHazeStrength * static_cast<float>(std::exp(-std::abs(dy) * kHazeFalloff)); }

// The numbers above as GLSL #define lines (SKY_UP_POWER ... SKY_HAZE), each a
// float literal that reads back as the same single-precision value.
std::string ShaderDefines();

}  // namespace eng::sky
