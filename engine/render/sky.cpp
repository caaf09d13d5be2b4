#include "engine/render/sky.h"

#include <cstdio>
#include <cstdlib>

namespace eng::sky {
namespace {

// "#define NAME value\n" with the shortest text that reads back as `value`
// in single precision, always with a point (GLSL ES has no int to float).
std::string Define(const char* name, float value) {
  // The fewest significant digits that read back as the same float (the
  // browser build's C++ library has no to_chars for floating point).
  char buf[32];
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(value));
    if (std::strtof(buf, nullptr) == value) break;
  }
  std::string text(buf);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return std::string("#define ") + name + " " + text + "\n";
}

}  // namespace

std::string ShaderDefines() {
  return Define("SKY_UP_POWER", static_cast<float>(kUpPower)) + Define("SKY_DOWN_SCALE", kDownScale) +
         Define("SKY_DOWN_POWER", static_cast<float>(kDownPower)) +
         Define("SKY_GLOW_TIGHT_POWER", static_cast<float>(kGlowTightPower)) +
         Define("SKY_GLOW_TIGHT", static_cast<float>(kGlowTight)) +
         Define("SKY_GLOW_WIDE_POWER", static_cast<float>(kGlowWidePower)) +
         Define("SKY_GLOW_WIDE", static_cast<float>(kGlowWide)) +
         Define("SKY_HAZE_FALLOFF", static_cast<float>(kHazeFalloff)) + Define("SKY_HAZE", kHazeStrength);
}

}  // namespace eng::sky
