#include "engine/render/sky.h"

#include <charconv>

namespace eng::sky {
namespace {

// "#define NAME value\n" with the shortest text that reads back as `value`
// in single precision, always with a point (GLSL ES has no int to float).
std::string Define(const char* name, float value) {
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  std::string text(buf, end);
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
